/*
 * Builds a fixed-size dialog with placeholder captions and fills them from the version strings
 * kept in an ELF section of the program file. When the program shows the dialog, showEvent centres
 * it and calls FormShow, which reads the section, parses it and looks up each string by name. A
 * section that is missing, empty or unparsable, or a string that is absent, leaves the label
 * concerned as it was.
 */
#include "client/gui/about_box.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <optional>
#include <string>

#include "client/gui/bevel_panel.h"
#include "client/gui/cp932_text.h"
#include "client/gui/elf_section_reader.h"
#include "client/gui/gui_fonts.h"
#include "client/gui/pixel_art_icons.h"
#include "client/gui/version_resource.h"
#include "client/gui/window_placement.h"

namespace quenlow::gui {
namespace {

// Plain text keeps Qt from taking markup-like characters in a string as rich text. No layout
// manages these labels, so each must be sized to its text by hand.
QLabel* AutoSizedLabel(QWidget* parent, const QString& text, QPoint at) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->move(at);
  label->adjustSize();
  return label;
}

// Without the new size, a text longer than the placeholder would be cut off at the old width.
void SetAutoSizedText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  UseDialogFrame(*this);
  setWindowTitle(QStringLiteral("バージョン情報"));
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  // Closing this box does not count as closing the application's last window, so it does not make
  // Qt quit.
  setAttribute(Qt::WA_QuitOnClose, false);

  Panel1 = new BevelPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(8, 8, 331, 161);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(28, 18, 32, 32);
  ProgramIcon->setScaledContents(true);
  ProgramIcon->setPixmap(ProgramIconPixmap(32));

  ProductName = AutoSizedLabel(Panel1, QStringLiteral("Product Name"), {88, 16});
  ProductName->setObjectName(QStringLiteral("ProductName"));
  Version = AutoSizedLabel(Panel1, QStringLiteral("Version"), {88, 40});
  Version->setObjectName(QStringLiteral("Version"));
  Copyright = AutoSizedLabel(Panel1, QStringLiteral("Copyright"), {8, 80});
  Copyright->setObjectName(QStringLiteral("Copyright"));

  // Has a fixed area and wraps inside it, so FormShow sets its text without resizing the label.
  Comments = new QLabel(QStringLiteral("Comments"), Panel1);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setGeometry(8, 104, 314, 48);
  Comments->setTextFormat(Qt::PlainText);
  Comments->setWordWrap(true);
  Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(136, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Skipping them keeps the box where the user moved it and avoids reading the file
  // again.
  if (event->spontaneous()) return;
  CenterOnScreen(*this);
  FormShow();
}

void TAboutBox::FormShow() {
  const std::optional<std::string> block = ReadElfSection(program_file_, kVersionSectionName);
  if (!block || block->empty()) return;
  const std::optional<VersionResource> resource = VersionResource::Parse(*block);
  // Asks for one string by its path, the table's prefix, a backslash and the name, as in
  // "...\FileVersion". A missing string comes back as an empty QString, which the callers treat
  // like an empty value and skip.
  if (!resource) return;
  // The Japanese string table only; a table of another language or code page is not read.
  const auto query = [&resource](std::string_view name) -> QString {
    std::string sub_block(kStringFileInfoJapanese);
    sub_block += '\\';
    sub_block += name;
    const std::optional<std::string> value = resource->QueryValue(sub_block);
    return value ? FromCp932(*value) : QString();
  };
  if (const QString value = query("ProductName"); !value.isEmpty()) {
    SetAutoSizedText(ProductName, value);
  }
  if (const QString value = query("FileVersion"); !value.isEmpty()) {
    SetAutoSizedText(Version, QStringLiteral("Version : ") + value);
  }
  if (const QString value = query("LegalCopyright"); !value.isEmpty()) {
    SetAutoSizedText(Copyright, QStringLiteral("Copyright : ") + value);
  }
  if (const QString value = query("Comments"); !value.isEmpty()) {
    Comments->setText(QStringLiteral("Comments : \n     ") + value);
  }
}

}  // namespace quenlow::gui
