// Window frames and placement shared by the four windows.
#pragma once

class QLabel;
class QRect;
class QWidget;

namespace quenlow::gui {

// A fixed-size dialog frame with a title bar and a close box only.
void UseDialogFrame(QWidget& window);
// Places a label at `designed` and sizes it to its text, never smaller than designed: labels
// size themselves to their text on the design platform, and the IPA fonts are a little wider
// than the fonts the sizes were taken with.
void PlaceAutoSizedLabel(QLabel& label, const QRect& designed);
// Moves `window` so that its frame is centred on the available area of its screen.
void CenterOnScreen(QWidget& window);
// Moves `window` up (or left) as far as needed for its frame to stay on the available area of its
// screen, never past the area's top (or left) edge; a window that fits stays where it is.
void KeepOnScreen(QWidget& window);

}  // namespace quenlow::gui
