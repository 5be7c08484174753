// What the windows share: the pipe client, the settings, the seams for boxes and dialogs, and
// the program's lifetime. All of it lives in main() (or a test) and outlives the windows.
#pragma once

#include "client/core/pipe_client.h"

namespace quenlow::gui {

class DialogRunner;
class MessageBoxService;
class ProgramLifetime;
class SettingsAccess;

struct ClientServices {
  client::PipeClient& pipe;
  SettingsAccess& settings;
  MessageBoxService& boxes;
  DialogRunner& dialogs;
  ProgramLifetime& lifetime;
};

}  // namespace quenlow::gui
