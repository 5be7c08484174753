// Turns what NetworkManager reports about one activation into the RAS dial states and the RAS
// error code of a failure. Pure logic, fed by the bus thread one event at a time.
//
// The states only ever move forward through this ladder; an event that maps to a rung already
// passed (NetworkManager goes back to "prepare" after secrets arrived, for instance) adds
// nothing. Rungs skipped by a jump are filled in, except the two authentication rungs, which
// only an authentication event produces: a profile that needs no secrets never claims to
// authenticate.
//
//   OpenPort 0 -> PortOpened 1 -> ConnectDevice 2 -> DeviceConnected 3 -> AllDevicesConnected 4
//   -> Authenticate 5 -> AuthNotify 6 -> Authenticated 14 -> AuthProject 10 -> Projected 18
//   -> Connected 0x2000
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlow::networkmanager {

// What one event adds to the dial: the states to report in order, then possibly an outcome.
struct DialStep {
  std::vector<std::uint32_t> states;
  std::uint32_t error = 0;  // non-zero: the dial failed with this RAS error code
  bool connected = false;   // the dial succeeded (the last state is Connected)

  bool finished() const { return connected || error != 0; }
};

class DialProgress {
 public:
  // The dial was accepted, before NetworkManager is asked to activate anything.
  DialStep Accepted();
  // NetworkManager accepted the activation request.
  DialStep ActivationStarted();

  DialStep OnDeviceState(std::uint32_t state, std::uint32_t reason);
  DialStep OnActiveState(std::uint32_t state, std::uint32_t reason);
  DialStep OnVpnState(std::uint32_t state, std::uint32_t reason);

  // The secret agent was asked for this dial's credentials, and then answered.
  DialStep OnSecretsRequested();
  DialStep OnSecretsSent();
  // NetworkManager asked again for new credentials, which means it rejected the ones sent.
  void OnSecretsRejected();

  // NetworkManager left the bus during the dial.
  DialStep OnManagerVanished();
  // Nothing happened for longer than the watchdog allows.
  DialStep OnWatchdogExpired();

  bool finished() const { return finished_; }
  // The RAS state last reported (OpenPort before anything was reported).
  std::uint32_t current_state() const;

 private:
  enum Rung : std::size_t {
    kOpenPort,
    kPortOpened,
    kConnectDevice,
    kDeviceConnected,
    kAllDevicesConnected,
    kAuthenticate,
    kAuthNotify,
    kAuthenticated,
    kAuthProject,
    kProjected,
    kConnected,
    kRungCount,
  };

  DialStep AdvanceTo(Rung target);
  DialStep Fail(std::uint32_t error);
  std::uint32_t ErrorForDeviceReason(std::uint32_t reason) const;
  std::uint32_t ErrorForActiveReason(std::uint32_t reason) const;

  bool started_ = false;  // at least one state was reported
  Rung rung_ = kOpenPort;
  bool auth_started_ = false;
  bool secrets_rejected_ = false;
  bool finished_ = false;
};

}  // namespace quenlow::networkmanager
