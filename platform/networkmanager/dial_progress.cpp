/*
 * Turns the events of one activation into RAS states and at most one outcome. Device,
 * active-connection, VPN and secrets events each name a target rung or a failure. AdvanceTo walks
 * there and collects the states passed, while Fail ends the dial with an error code. Both set or
 * check finished_, so the first outcome wins and later events yield empty steps. Only an activated
 * active connection reaches Connected. The secrets events also leave flags behind that change how
 * a later failure reason is translated.
 */
#include "platform/networkmanager/dial_progress.h"

#include "platform/networkmanager/nm_dbus_names.h"
#include "platform/ras/ras_api.h"

namespace quenlow::networkmanager {
namespace {

// Indexed by Rung, so the entries must stay in the order of that enum. The state numbers do not
// rise along the ladder (AuthNotify 6, Authenticated 14, AuthProject 10), which is why progress is
// compared by rung and never by state.
constexpr std::uint32_t kRungStates[] = {
    0, 1, 2, 3, 4, ras::kStateAuthenticate, 6, 14, 10, 18, ras::kStateConnected,
};

}  // namespace

std::uint32_t DialProgress::current_state() const { return kRungStates[rung_]; }

// The first call also reports OpenPort, because rung_ starts there and the loop reports only rungs
// it moves onto. A target at or below rung_ adds nothing. From ConnectDevice to Connected the step
// holds 3, 4, 14, 10, 18, 0x2000. From AllDevicesConnected to AuthNotify it holds only 6, since
// Authenticate is reported only when it is itself the target.
DialStep DialProgress::AdvanceTo(Rung target) {
  DialStep step;
  if (finished_) return step;
  if (!started_) {
    started_ = true;
    step.states.push_back(kRungStates[kOpenPort]);
  }
  while (rung_ < target) {
    rung_ = static_cast<Rung>(rung_ + 1);
    const bool auth_rung = rung_ == kAuthenticate || rung_ == kAuthNotify;
    if (auth_rung && rung_ != target) continue;
    step.states.push_back(kRungStates[rung_]);
  }
  if (rung_ == kConnected) {
    step.connected = true;
    finished_ = true;
  }
  return step;
}

// Leaves rung_ alone, so current_state() still tells how far the dial got when the error is
// reported.
DialStep DialProgress::Fail(std::uint32_t error) {
  DialStep step;
  if (finished_) return step;
  finished_ = true;
  step.error = error;
  return step;
}

DialStep DialProgress::Accepted() { return AdvanceTo(kOpenPort); }

DialStep DialProgress::ActivationStarted() { return AdvanceTo(kPortOpened); }

// An activated device gets only as far as Projected; Connected waits for the active connection, so
// a dial is not declared up on the device's word alone.
DialStep DialProgress::OnDeviceState(std::uint32_t state, std::uint32_t reason) {
  switch (state) {
    case nm::kDevicePrepare:
      return AdvanceTo(kConnectDevice);
    case nm::kDeviceConfig:
      return AdvanceTo(kAllDevicesConnected);
    case nm::kDeviceNeedAuth:
      // Recorded even when the ladder does not move, because ErrorForDeviceReason needs to know
      // that authentication took place.
      auth_started_ = true;
      return AdvanceTo(kAuthenticate);
    case nm::kDeviceIpConfig:
    case nm::kDeviceIpCheck:
      return AdvanceTo(kAuthProject);
    case nm::kDeviceSecondaries:
    case nm::kDeviceActivated:
      return AdvanceTo(kProjected);
    case nm::kDeviceFailed:
      return Fail(ErrorForDeviceReason(reason));
    default:
      // Disconnected, deactivating and the states below "prepare" belong to whatever the
      // device did before this activation; the active connection reports how ours ends.
      return {};
  }
}

DialStep DialProgress::OnActiveState(std::uint32_t state, std::uint32_t reason) {
  switch (state) {
    case nm::kActiveActivating:
      return AdvanceTo(kPortOpened);
    case nm::kActiveActivated:
      return AdvanceTo(kConnected);
    case nm::kActiveDeactivated:
      return Fail(ErrorForActiveReason(reason));
    default:
      return {};
  }
}

// VPN failures share the reason table of the active connection. "Connect" usually follows "need
// auth" here, and its rung is then already passed, so it adds no state.
DialStep DialProgress::OnVpnState(std::uint32_t state, std::uint32_t reason) {
  switch (state) {
    case nm::kVpnPrepare:
      return AdvanceTo(kConnectDevice);
    case nm::kVpnNeedAuth:
      auth_started_ = true;
      return AdvanceTo(kAuthenticate);
    case nm::kVpnConnect:
      return AdvanceTo(kAllDevicesConnected);
    case nm::kVpnIpConfigGet:
      return AdvanceTo(kAuthProject);
    case nm::kVpnActivated:
      return AdvanceTo(kProjected);
    case nm::kVpnFailed:
    case nm::kVpnDisconnected:
      return Fail(ErrorForActiveReason(reason));
    default:
      return {};
  }
}

DialStep DialProgress::OnSecretsRequested() {
  auth_started_ = true;
  return AdvanceTo(kAuthenticate);
}

DialStep DialProgress::OnSecretsSent() { return AdvanceTo(kAuthNotify); }

// Reports nothing by itself: the dial ends with the failure event that follows, and the flag turns
// that event's reason into an authentication failure.
void DialProgress::OnSecretsRejected() { secrets_rejected_ = true; }

DialStep DialProgress::OnManagerVanished() { return Fail(ras::kErrorPortDisconnected); }

DialStep DialProgress::OnWatchdogExpired() { return Fail(ras::kErrorNoResponses); }

std::uint32_t DialProgress::ErrorForDeviceReason(std::uint32_t reason) const {
  if (secrets_rejected_) return ras::kErrorAuthenticationFailure;
  // True from the first authentication event until the dial passes the Authenticated rung. A PPP
  // failure at AuthNotify therefore counts as refused credentials, while the same failure at
  // AuthProject, or with no authentication event at all, is a hardware failure.
  const bool in_authentication = auth_started_ && rung_ < kAuthenticated;
  switch (reason) {
    case nm::kDeviceReasonNoSecrets:
      return ras::kErrorAuthenticationFailure;
    case nm::kDeviceReasonSupplicantDisconnect:
      return in_authentication ? ras::kErrorAuthenticationFailure : ras::kErrorFromDevice;
    case nm::kDeviceReasonPppFailed:
      // pppd ending during authentication is the peer refusing the credentials; before it,
      // PPP itself could not run.
      return in_authentication ? ras::kErrorAuthenticationFailure : ras::kErrorHardwareFailure;
    case nm::kDeviceReasonPppStartFailed:
      return ras::kErrorHardwareFailure;
    case nm::kDeviceReasonPppDisconnect:
    case nm::kDeviceReasonCarrier:
      return ras::kErrorPortDisconnected;
    case nm::kDeviceReasonModemBusy:
      return ras::kErrorLineBusy;
    case nm::kDeviceReasonModemNoDialTone:
      return ras::kErrorNoDialtone;
    case nm::kDeviceReasonModemNoCarrier:
      return ras::kErrorNoCarrier;
    case nm::kDeviceReasonModemDialTimeout:
      return ras::kErrorNoAnswer;
    case nm::kDeviceReasonIpConfigUnavailable:
    case nm::kDeviceReasonIpConfigExpired:
    case nm::kDeviceReasonDhcpStartFailed:
    case nm::kDeviceReasonDhcpError:
    case nm::kDeviceReasonDhcpFailed:
    case nm::kDeviceReasonIpMethodUnsupported:
      return ras::kErrorPppNoProtocolsConfigured;
    case nm::kDeviceReasonRemoved:
    case nm::kDeviceReasonModemNotFound:
    case nm::kDeviceReasonFirmwareMissing:
    case nm::kDeviceReasonModemManagerUnavailable:
      return ras::kErrorDeviceDoesNotExist;
    case nm::kDeviceReasonConnectionRemoved:
      return ras::kErrorCannotFindPhonebookEntry;
    case nm::kDeviceReasonUserRequested:
    case nm::kDeviceReasonNewActivation:
      return ras::kErrorUserDisconnection;
    default:
      // Modem, GSM and SIM failures, supplicant and Bluetooth errors and whatever NetworkManager
      // adds later: the device reported an error.
      return ras::kErrorFromDevice;
  }
}

// Used for deactivated active connections and for failed VPNs. When the device has already
// reported a failure, that more specific error stands, because Fail ignores the second one.
std::uint32_t DialProgress::ErrorForActiveReason(std::uint32_t reason) const {
  if (secrets_rejected_) return ras::kErrorAuthenticationFailure;
  switch (reason) {
    case nm::kActiveReasonUnknown:
    case nm::kActiveReasonNone:
    case nm::kActiveReasonDeviceDisconnected:
      return ras::kErrorPortDisconnected;
    case nm::kActiveReasonUserDisconnected:
      return ras::kErrorUserDisconnection;
    case nm::kActiveReasonIpConfigInvalid:
      return ras::kErrorPppNoProtocolsConfigured;
    case nm::kActiveReasonConnectTimeout:
    case nm::kActiveReasonServiceStartTimeout:
      return ras::kErrorNoResponses;
    case nm::kActiveReasonNoSecrets:
    case nm::kActiveReasonLoginFailed:
      return ras::kErrorAuthenticationFailure;
    case nm::kActiveReasonConnectionRemoved:
      return ras::kErrorCannotFindPhonebookEntry;
    case nm::kActiveReasonDeviceRemoved:
      return ras::kErrorDeviceDoesNotExist;
    default:
      return ras::kErrorFromDevice;
  }
}

}  // namespace quenlow::networkmanager
