// Window frames and placement shared by the four windows.
#pragma once

class QWidget;

namespace quenlow::gui {

// A fixed-size dialog frame with a title bar and a close box only.
void UseDialogFrame(QWidget& window);
// Moves `window` so that its frame is centred on the available area of its screen.
void CenterOnScreen(QWidget& window);

}  // namespace quenlow::gui
