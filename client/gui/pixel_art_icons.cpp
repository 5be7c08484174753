/*
 * Turns pictures written as rows of characters into pixmaps and icons. FromPixelArt walks a square
 * picture, passes each character through an optional recolouring and looks its colour up in
 * PaletteColor. The tray's picture of a line that is down is made from the same rows as the
 * program icon through WithoutLink, so the two cannot differ in shape. Pixmaps need the
 * application object, so it must exist before these functions are called.
 */
#include "client/gui/pixel_art_icons.h"

#include <QColor>
#include <QImage>
#include <array>
#include <string_view>

namespace quenlow::gui {
namespace {

// One character per pixel; '.' is transparent.
QColor PaletteColor(char key) {
  // Letter case counts: 'b' is the dark blue 0x000080, 'B' the brighter 0x0060D0. A character
  // without a case becomes transparent like '.', so a slip in a picture shows as a hole, not as an
  // error.
  switch (key) {
    case 'k':
      return QColor(0x00, 0x00, 0x00);
    case 'g':
      return QColor(0x80, 0x80, 0x80);
    case 'l':
      return QColor(0xC0, 0xC0, 0xC0);
    case 'w':
      return QColor(0xFF, 0xFF, 0xFF);
    case 'b':
      return QColor(0x00, 0x00, 0x80);
    case 'B':
      return QColor(0x00, 0x60, 0xD0);
    case 'c':
      return QColor(0x40, 0xA0, 0xE0);
    case 'r':
      return QColor(0xA0, 0x00, 0x00);
    case 'R':
      return QColor(0xE0, 0x30, 0x30);
    case 'y':
      return QColor(0xFF, 0xD0, 0x00);
    case 's':
      return QColor(0xFF, 0xDC, 0xB4);
    case 'S':
      return QColor(0xD8, 0xA0, 0x70);
    default:
      return QColor(0, 0, 0, 0);
  }
}

// The program icon with the link gone and the screen dark: no line is up.
char WithoutLink(char key) {
  // Works on keys, not colours: 'y' becomes '.', which the palette turns transparent, and the
  // screen's 'c' and 'B' both become the grey 'g'. The red telephone and the white glint on the
  // screen keep their keys. It relies on 'y' standing for nothing but the link in the program
  // icons.
  switch (key) {
    case 'y':
      return '.';
    case 'c':
    case 'B':
      return 'g';
    case 'b':
      return 'k';
    default:
      return key;
  }
}

template <std::size_t kSize>
QPixmap FromPixelArt(const std::array<std::string_view, kSize>& rows, char (*recolour)(char) = {}) {
  // A new QImage holds undefined pixels, so the loops must set each one, transparent ones
  // included.
  QImage image(static_cast<int>(kSize), static_cast<int>(kSize), QImage::Format_ARGB32);
  for (std::size_t y = 0; y < kSize; ++y) {
    for (std::size_t x = 0; x < kSize; ++x) {
      // A row shorter than kSize is filled up with transparent pixels; characters beyond kSize are
      // not read.
      char key = x < rows[y].size() ? rows[y][x] : '.';
      if (recolour != nullptr) key = recolour(key);
      image.setPixelColor(static_cast<int>(x), static_cast<int>(y), PaletteColor(key));
    }
  }
  return QPixmap::fromImage(image);
}

// A computer, a telephone, and the line between them.
constexpr std::array<std::string_view, 32> kProgramIcon32 = {
    "................................", "................................",
    ".kkkkkkkkkkkkkkkkkkkkkk.........", ".kllllllllllllllllllllgk........",
    ".klggggggggggggggggggwlgk.......", ".klgbbbbbbbbbbbbbbbbbwlgk.......",
    ".klgbBBBBBBBBBBBBBBBbwlgk.......", ".klgbBccccccccccccBBbwlgk.......",
    ".klgbBcwwcccccccccBBbwlgk.......", ".klgbBcwccccccccccBBbwlgk.......",
    ".klgbBccccccccccccBBbwlgk.......", ".klgbBccccccccccccBBbwlgk.......",
    ".klgbBccccccccccccBBbwlgk.......", ".klgbBBBBBBBBBBBBBBBbwlgk.......",
    ".klgbbbbbbbbbbbbbbbbbwlgk.......", ".klwwwwwwwwwwwwwwwwwwwlgk.......",
    ".kllllllllllllllllllllgk....yy..", ".kgggggggggggggggggggggk...yy...",
    "..kkkkkkkkkllllkkkkkkkk...yy....", "..........kllllk.........yyyyy..",
    "......kkkkkkkkkkkkkk.......yy...", ".....kllllllllllllllk.....yy....",
    ".....kggggggggggggggk....yy.....", "......kkkkkkkkkkkkkk.kkkkkkkkkk.",
    "....................kRRRRRRRRRRk", "...................kRRkkkkkkkkRR",
    "...................kRk.kRRRRk.kR", "...................kk.kRRRRRRk.k",
    ".....................kRRwwwwRRk.", "....................kRRwkkkkwRRk",
    "....................kRRRwwwwRRRk", "....................kkkkkkkkkkkk",
};

// Drawn separately, not shrunk from the large picture, so that its outlines stay whole at this
// size.
constexpr std::array<std::string_view, 16> kProgramIcon16 = {
    "kkkkkkkkkkkk....", "kllllllllllgk...", "klbbbbbbbbwlk...", "klbccccccbwlk...",
    "klbcwccccbwlk...", "klbccccccbwlk...", "klbbbbbbbbwlk..y", "kllllllllllgk.y.",
    ".kkkkllkkkkk.yyy", "...kkkkkk.....y.", ".......kkkkkkkk.", "......kRRRRRRRRk",
    "......kRkkkkkkRk", ".......kkRRRRkk.", ".......kRRwwRRk.", ".......kkkkkkkk.",
};

// A hand held out palm up, in a blue sleeve with a white cuff.
constexpr std::array<std::string_view, 16> kShareMark16 = {
    "................", "................", "................", "................",
    "................", "........kk......", ".......kssk.....", ".......kssk.....",
    "kkkk...ksskkkkk.", "kBBwk.kssssssssk", "kBBwkksssskkkkk.", "kBBwksssssssssk.",
    "kBBwksssssskkk..", "kBBwkkSsssssk...", "kkkk..kkkkkk....", "................",
};

}  // namespace

QPixmap ProgramIconPixmap(int size) {
  if (size == 16) return FromPixelArt(kProgramIcon16);
  QPixmap icon32 = FromPixelArt(kProgramIcon32);
  if (size == 32) return icon32;
  // Fast transformation takes the nearest pixel without blending, so the palette's colours stay
  // pure: at size 64 each pixel becomes a 2 x 2 block.
  return icon32.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addPixmap(ProgramIconPixmap(32));
  icon.addPixmap(ProgramIconPixmap(16));
  return icon;
}

QPixmap ShareMarkPixmap() { return FromPixelArt(kShareMark16); }

QIcon TrayIcon(bool link_up) {
  if (link_up) return ProgramIcon();
  QIcon icon;
  // Both sizes are recoloured, or the tray could show the link at one size and not at the other.
  icon.addPixmap(FromPixelArt(kProgramIcon32, WithoutLink));
  icon.addPixmap(FromPixelArt(kProgramIcon16, WithoutLink));
  return icon;
}

// Taken from the palette by the link's own key, so a change of that colour reaches the pictures
// and the callers alike.
QColor LinkColour() { return PaletteColor('y'); }

}  // namespace quenlow::gui
