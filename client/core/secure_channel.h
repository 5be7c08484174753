// The client's side of the secure channel: its own key pair and certificate (made at first use,
// beside the password key), the server identities pinned per server name in the user's settings,
// and the pipe's ClientSecurity built from both.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/pipe/message_pipe.h"
#include "platform/tls/identity.h"
#include "platform/tls/tls_context.h"

namespace quenlow::client {

// client-key.pem (0600) and client-cert.pem beside user.key (UserKeyPath's folder).
std::filesystem::path ClientKeyPath();
std::filesystem::path ClientCertificatePath();

// The pinned identities: one string value per server, the name as the user gave it in lower
// case (UTF-8), the fingerprint ("SHA256:...") as its data; under HKCU, apart from the settings
// key whose subkeys are the entries.
inline constexpr std::string_view kServerIdentitiesKeyPath =
    "Software\\OrrindaleSoftware\\QuenlowServerIdentities";
// The fingerprint pinned for `server_cp932`; "" when none. Registry errors as they come.
Result<std::string> ReadPinnedIdentity(std::string_view server_cp932);
Status PinIdentity(std::string_view server_cp932, std::string_view fingerprint);
// Nothing to forget is no error.
Status ForgetPinnedIdentity(std::string_view server_cp932);

// The pinned identities could not be read or written (a damaged settings file, a full disk): the
// fault is the local settings file's, not the server's or the network's, and the call sent
// nothing. ClientChannel::PinnedIdentitiesError has the facts. Not an errno but far above them
// all, with the number Windows gives a registry file it could not read or write
// (ERROR_REGISTRY_IO_FAILED).
inline constexpr int kErrorPinnedIdentities = 1016;

// How a program decides about a server it has not pinned yet.
enum class FirstContact {
  kRefuse,  // fail with kErrorServerIdentityUnknown; the program asks its user and pins
  kPin,     // pin what the server presents (quenlowctl --accept-new)
};

// The comparison with the pin, as ClientSecurity::check_server wants it: 0 when the server's
// fingerprint is the pinned one (or was pinned now), kErrorServerIdentityUnknown,
// kErrorServerIdentityChanged, or kErrorPinnedIdentities with the facts in `failure` when the
// pins cannot be read or written.
int CheckServerIdentity(std::string_view server_cp932, const std::string& fingerprint,
                        FirstContact first_contact, Error& failure);

// The client's identity and TLS context, and the ClientSecurity that uses them. One per program
// run: its sessions make the next exchange with the same server cheap. The key pair is loaded,
// or made at first use, only when an exchange needs TLS (or the fingerprint is asked for).
// Safe to use from several threads.
class ClientChannel {
 public:
  ClientChannel(bool tls_on_loopback, FirstContact first_contact);
  ClientChannel(const ClientChannel&) = delete;
  ClientChannel& operator=(const ClientChannel&) = delete;

  const pipe::ClientSecurity& security() const { return security_; }
  // Loads or makes the identity and the context; null when that failed (IdentityError says
  // why, and is then the same on every later call).
  tls::ClientContext* Context();
  Error IdentityError();
  // "" until Context has succeeded.
  std::string OwnFingerprint();
  // Why the pins could not be used, after a call failed with kErrorPinnedIdentities.
  Error PinnedIdentitiesError();
  // Both may change between exchanges, from any thread (QuenlowC's server dialog, its
  // confirmation box).
  void set_tls_on_loopback(bool on);
  void set_first_contact(FirstContact first_contact);

 private:
  std::mutex mutex_;
  bool tried_ = false;                           // guarded by mutex_
  Error identity_error_;                         // guarded by mutex_
  std::unique_ptr<tls::Identity> identity_;      // guarded by mutex_
  std::unique_ptr<tls::ClientContext> context_;  // guarded by mutex_; kept once made
  Error pins_error_;                             // guarded by mutex_; the last one
  std::atomic<FirstContact> first_contact_;
  pipe::ClientSecurity security_;
};

}  // namespace quenlow::client
