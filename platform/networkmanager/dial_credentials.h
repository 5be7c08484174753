// The caller's user name and password for one dial, held only in memory and overwritten when
// the dial no longer needs them. The password lives in memory kept out of core dumps.
#pragma once

#include <string.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/secret_buffer.h"

namespace quenlow::networkmanager {

// Overwrites the whole buffer of `text` (explicit_bzero is not optimised away), including what
// a move left behind in a short string's inline buffer, and empties it.
inline void WipeString(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

class DialCredentials {
 public:
  DialCredentials() = default;
  DialCredentials(std::string user_name, SecretString password)
      : user_name_(std::move(user_name)), password_(std::move(password)) {}
  ~DialCredentials() { Wipe(); }
  DialCredentials(const DialCredentials&) = delete;
  DialCredentials& operator=(const DialCredentials&) = delete;
  DialCredentials(DialCredentials&& other) noexcept
      : user_name_(std::move(other.user_name_)), password_(std::move(other.password_)) {
    other.Wipe();
  }
  DialCredentials& operator=(DialCredentials&& other) noexcept {
    if (this != &other) {
      Wipe();
      user_name_ = std::move(other.user_name_);
      password_ = std::move(other.password_);
      other.Wipe();
    }
    return *this;
  }

  const std::string& user_name() const { return user_name_; }
  std::string_view password() const { return password_.view(); }

  void Wipe() {
    WipeString(user_name_);
    password_.Clear();
  }

 private:
  std::string user_name_;
  SecretString password_;
};

}  // namespace quenlow::networkmanager
