// Handlers are run through RunGuarded: an exception that escapes the handler's body (a settings
// value of the wrong type, for one) is shown in the exception box and ends that handler only,
// as the design platform's top-level handler does. Nothing is thrown into Qt's event loop.
#pragma once

#include <exception>

#include "client/gui/message_box_service.h"
#include "client/gui/user_messages.h"

namespace quenlow::gui {

template <typename Body>
void RunGuarded(MessageBoxService& boxes, QWidget* parent, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    boxes.Show(parent, ExceptionBox(error));
  }
}

}  // namespace quenlow::gui
