// What every window does when the secure channel refused a transaction or a dial start: the box
// of a changed identity or of a client the server has not approved, and, for a server whose
// identity is not known yet, the question whether to trust it (No is the default), which pins it
// on Yes so that the step the refusal interrupted can go on.
#pragma once

#include <string>

#include "client/gui/message_box_service.h"

class QWidget;

namespace quenlow::gui {

// What the secure channel told about a refused call.
struct RefusalFacts {
  int error_code = 0;
  std::string server_fingerprint;  // the fingerprint the server presented
  std::string own_fingerprint;     // this client's, for the administrator's approval
};

class SecureChannelRefusals {
 public:
  enum class Outcome {
    kNotARefusal,  // some other failure: the caller says it as before
    kTrusted,      // the user compared the fingerprint and said Yes; it is pinned now
    kRefused,      // said in its box, or the user said No: the step stops
    kAlreadyOpen,  // a box of a refusal is open already: nothing more is shown
  };

  explicit SecureChannelRefusals(MessageBoxService& boxes) : boxes_(boxes) {}
  SecureChannelRefusals(const SecureChannelRefusals&) = delete;
  SecureChannelRefusals& operator=(const SecureChannelRefusals&) = delete;

  static bool IsRefusal(int error_code);
  // Says the refusal of a call to `server_cp932` in a box over `owner`. A box's modal loop goes
  // on serving the windows' timers, so a poll may meet the same refusal while a box of one is
  // open: it gets kAlreadyOpen instead of a second box.
  Outcome Answer(QWidget* owner, const std::string& server_cp932, const RefusalFacts& facts);
  bool box_open() const { return box_open_; }

 private:
  MessageAnswer Show(QWidget* owner, const MessageBoxRequest& request);

  MessageBoxService& boxes_;
  bool box_open_ = false;
};

}  // namespace quenlow::gui
