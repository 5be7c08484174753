// The pictures the client draws itself: the program icon (32 x 32 and 16 x 16) and the hand
// that marks the shared phonebook entry (16 x 16). They are pixel art held in code, so the
// pixels are the same on every machine; data/icons holds the same pictures as PNG files for the
// desktop entry.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quenlow::gui {

// The program icon at 32 x 32 or 16 x 16 pixels (any other size is scaled from 32 x 32).
QPixmap ProgramIconPixmap(int size);
// Both sizes, for the windows' and the application's icon.
QIcon ProgramIcon();
// The 16 x 16 hand of the shared entry.
QPixmap ShareMarkPixmap();
// The tray's picture: the program icon while the watched entry's line is up; without the link
// between computer and telephone, and with a dark screen, while it is not.
QIcon TrayIcon(bool link_up);
// The colour of the link, which only the picture of a line that is up shows.
QColor LinkColour();

}  // namespace quenlow::gui
