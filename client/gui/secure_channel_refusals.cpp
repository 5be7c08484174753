/*
 * Turns the error code of a refused call into a box and an outcome for the calling window. Answer
 * first sorts out other failures and refusals met while a box is open; the private Show keeps the
 * flag for that second test. Of the three refusals, just the unknown identity can end in kTrusted.
 */
#include "client/gui/secure_channel_refusals.h"

#include "client/core/secure_channel.h"
#include "client/gui/message_box_service.h"
#include "client/gui/user_messages.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::gui {

bool SecureChannelRefusals::IsRefusal(int error_code) {
  return error_code == pipe::kErrorServerIdentityUnknown ||
         error_code == pipe::kErrorServerIdentityChanged ||
         error_code == pipe::kErrorClientNotApproved;
}

MessageAnswer SecureChannelRefusals::Show(QWidget* owner, const MessageBoxRequest& request) {
  box_open_ = true;
  const MessageAnswer answer = boxes_.Show(owner, request);
  box_open_ = false;
  return answer;
}

SecureChannelRefusals::Outcome SecureChannelRefusals::Answer(QWidget* owner,
                                                             const std::string& server_cp932,
                                                             const RefusalFacts& facts) {
  if (!IsRefusal(facts.error_code)) return Outcome::kNotARefusal;
  if (box_open_) return Outcome::kAlreadyOpen;
  switch (facts.error_code) {
    case pipe::kErrorServerIdentityUnknown: {
      const MessageAnswer answer =
          Show(owner, ConfirmServerIdentityBox(server_cp932, facts.server_fingerprint));
      if (answer != MessageAnswer::kOk) return Outcome::kRefused;
      // A Yes counts only once the pin is stored; if storing fails, the user sees why and the step
      // stops as after a No.
      if (const Status pinned = client::PinIdentity(server_cp932, facts.server_fingerprint);
          !pinned) {
        Show(owner, RegistryFailureBox(&pinned.error()));
        return Outcome::kRefused;
      }
      return Outcome::kTrusted;
    }
    case pipe::kErrorServerIdentityChanged:
      Show(owner, ServerIdentityChangedBox(server_cp932, facts.server_fingerprint));
      return Outcome::kRefused;
    // After the IsRefusal test only kErrorClientNotApproved gets here; a code added there needs
    // its own case.
    default:
      Show(owner, ClientNotApprovedBox(server_cp932, facts.own_fingerprint));
      return Outcome::kRefused;
  }
}

}  // namespace quenlow::gui
