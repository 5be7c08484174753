/*
 * Gives the pipe layer what it needs for TLS: the client's own identity, and a verdict on a server
 * from the fingerprint pinned for its name. The ClientChannel constructor sets two callbacks in
 * security_: one builds the TLS context on demand through Context, the other runs
 * CheckServerIdentity, which compares the server with its pin or, on first contact, refuses it or
 * stores the pin. The callbacks return only a null context or an error number; the details are
 * kept under mutex_ in identity_error_ and pins_error_ until a caller asks.
 */
#include "client/core/secure_channel.h"

#include <cerrno>

#include "client/core/protected_secret.h"
#include "common/codepage.h"
#include "platform/registry/registry.h"

namespace quenlow::client {
namespace {

// Server names are host names: one server under any letter case; "." is this machine, as the
// pipe name says it.
std::string PinName(std::string_view server_cp932) {
  // Reading, pinning and forgetting all build the value name here, so "Host-A" and "host-a" share
  // one pin, and "." shares that of "localhost". Only ASCII letters are folded; the bytes of other
  // UTF-8 characters lie above 0x7F and pass unchanged.
  std::string name = server_cp932 == "." ? "localhost" : codepage::Cp932ToUtf8(server_cp932);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

std::filesystem::path ClientKeyPath() { return UserKeyPath().parent_path() / "client-key.pem"; }

std::filesystem::path ClientCertificatePath() {
  return UserKeyPath().parent_path() / "client-cert.pem";
}

Result<std::string> ReadPinnedIdentity(std::string_view server_cp932) {
  registry::RegistryKey key;
  if (Status opened = registry::RegistryKey::Open(registry::Root::kCurrentUser,
                                                  kServerIdentitiesKeyPath, false, key);
      !opened) {
    // A missing key reads as "no pin", like a missing value below. The key is opened with create
    // false, so a mere lookup does not make it.
    if (opened.code() == ErrorCode::kKeyNotFound) return std::string();
    return opened.error();
  }
  std::string fingerprint;
  if (Status read = key.ReadString(PinName(server_cp932), fingerprint); !read) {
    if (read.code() == ErrorCode::kValueNotFound) return std::string();
    return read.error();
  }
  return fingerprint;
}

Status PinIdentity(std::string_view server_cp932, std::string_view fingerprint) {
  registry::RegistryKey key;
  if (Status opened = registry::RegistryKey::Open(registry::Root::kCurrentUser,
                                                  kServerIdentitiesKeyPath, true, key);
      !opened) {
    return opened;
  }
  return key.WriteString(PinName(server_cp932), fingerprint);
}

Status ForgetPinnedIdentity(std::string_view server_cp932) {
  registry::RegistryKey key;
  if (Status opened = registry::RegistryKey::Open(registry::Root::kCurrentUser,
                                                  kServerIdentitiesKeyPath, false, key);
      !opened) {
    return opened.code() == ErrorCode::kKeyNotFound ? Status() : opened;
  }
  Status deleted = key.DeleteValue(PinName(server_cp932));
  return deleted.code() == ErrorCode::kValueNotFound ? Status() : deleted;
}

int CheckServerIdentity(std::string_view server_cp932, const std::string& fingerprint,
                        FirstContact first_contact, Error& failure) {
  const Result<std::string> pinned = ReadPinnedIdentity(server_cp932);
  if (!pinned) {
    failure = pinned.error();
    return kErrorPinnedIdentities;
  }
  // An empty fingerprint stands for "no pin", so a value stored empty also counts as first
  // contact.
  if (pinned->empty()) {
    if (first_contact == FirstContact::kRefuse) return pipe::kErrorServerIdentityUnknown;
    // The pin must be written before the server is accepted; a failed write therefore refuses it,
    // even under kPin.
    if (Status pinned_now = PinIdentity(server_cp932, fingerprint); !pinned_now) {
      failure = pinned_now.error();
      return kErrorPinnedIdentities;
    }
    return 0;
  }
  // Once a pin exists, first_contact no longer matters: kPin does not replace a fingerprint that
  // differs.
  return *pinned == fingerprint ? 0 : pipe::kErrorServerIdentityChanged;
}

ClientChannel::ClientChannel(bool tls_on_loopback, FirstContact first_contact)
    : first_contact_(first_contact) {
  // Both callbacks capture this, so security_ must not be used once the channel is destroyed.
  security_.context = [this] { return Context(); };
  security_.tls_on_loopback.store(tls_on_loopback, std::memory_order_relaxed);
  security_.check_server = [this](const std::string& server_name, const std::string& fingerprint) {
    Error failure;
    const int checked = CheckServerIdentity(
        server_name, fingerprint, first_contact_.load(std::memory_order_relaxed), failure);
    // The lock is taken only after the registry work, so a slow settings file does not hold up
    // threads waiting for mutex_.
    if (checked == kErrorPinnedIdentities) {
      const std::lock_guard lock(mutex_);
      pins_error_ = std::move(failure);
    }
    return checked;
  };
}

void ClientChannel::set_tls_on_loopback(bool on) {
  security_.tls_on_loopback.store(on, std::memory_order_relaxed);
}

void ClientChannel::set_first_contact(FirstContact first_contact) {
  first_contact_.store(first_contact, std::memory_order_relaxed);
}

tls::ClientContext* ClientChannel::Context() {
  const std::lock_guard lock(mutex_);
  if (tried_) return context_.get();
  // Set before the work starts, so a failure is final for this object: later calls return the null
  // context_ without trying again.
  tried_ = true;
  const std::filesystem::path key_path = ClientKeyPath();
  const std::filesystem::path certificate_path = ClientCertificatePath();
  Result<tls::Identity> identity =
      tls::Identity::LoadOrCreate(key_path, certificate_path, "Quenlow client");
  if (!identity) {
    identity_error_ = identity.error();
    return nullptr;
  }
  // The context is created from a raw pointer, so the identity first gets a fixed place on the
  // heap. identity_ is declared before context_ and so is destroyed after it.
  identity_ = std::make_unique<tls::Identity>(std::move(*identity));
  Result<std::unique_ptr<tls::ClientContext>> context = tls::ClientContext::Create(identity_.get());
  if (!context) {
    identity_error_ = context.error();
    return nullptr;
  }
  context_ = std::move(*context);
  return context_.get();
}

Error ClientChannel::IdentityError() {
  const std::lock_guard lock(mutex_);
  return identity_error_;
}

Error ClientChannel::PinnedIdentitiesError() {
  const std::lock_guard lock(mutex_);
  return pins_error_;
}

std::string ClientChannel::OwnFingerprint() {
  const std::lock_guard lock(mutex_);
  // Loads nothing itself; the identity is there only after a Context call has loaded it.
  return identity_ != nullptr ? identity_->fingerprint() : std::string();
}

}  // namespace quenlow::client
