// What the windows share: the pipe client, the queue their transactions run through, the
// settings, the seams for boxes and dialogs, and the program's lifetime. All of it lives in
// main() (or a test) and outlives the windows.
#pragma once

#include "client/core/pipe_client.h"
#include "client/core/secure_channel.h"

namespace quenlow::gui {

class DialogRunner;
class MessageBoxService;
class ProgramLifetime;
class SecureChannelRefusals;
class SettingsAccess;
class TransactionQueue;

struct ClientServices {
  // The connection settings and the dial exchange; the windows' other transactions run through
  // `transactions`, on a client of its own.
  client::PipeClient& pipe;
  TransactionQueue& transactions;
  SettingsAccess& settings;
  MessageBoxService& boxes;
  DialogRunner& dialogs;
  ProgramLifetime& lifetime;
  // The secure channel both pipe clients use: the TLS setting and the pinned identities.
  client::ClientChannel& channel;
  // The secure channel's refusals said, and the question at first contact asked, one at a time.
  SecureChannelRefusals& refusals;
};

}  // namespace quenlow::gui
