// Keys typed (and clicks made) as a person types them: through the X server's XTEST extension
// (xdotool), so that the window manager's focus, not the test, decides which window gets them.
#pragma once

#include <string>
#include <vector>

namespace quenlow::gui::testing {

// Presses each key in turn, as xdotool names them ("Return", "Escape", "alt+s"); true when
// xdotool sent them all.
bool PressKeys(const std::vector<std::string>& keys);
// Clicks a mouse button (1 left, 3 right) at (x, y) on the screen, in Qt's (scaled) pixels.
bool ClickAt(int x, int y, int button = 1);
// Types `text` character by character (a tab is the Tab key, a line break Return).
bool TypeText(const std::string& text);

}  // namespace quenlow::gui::testing
