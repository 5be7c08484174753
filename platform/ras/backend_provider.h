// The shape of a dial backend's provider: the name the backend is chosen by (quenlow.conf's
// `backend = NAME`) and shown by, and the function that makes it. Each backend's folder declares
// its provider; service/core/ras_backends.h lists them.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "common/error.h"
#include "platform/ras/ras_api.h"

namespace quenlow::ras {

// What a backend is made from, the same for every backend: each takes what concerns it.
struct BackendSetup {
  // The phonebook a simulated modem pool reads; backends that keep their entries elsewhere
  // ignore it.
  std::filesystem::path phonebook;
  // Receives what is wrong with the backend's own files, for the program to say in its words.
  // It runs inside the backend and must not call back into it.
  std::function<void(const Error& problem)> diagnostics;
};

// kName: lower-case letters only, unique among the providers (it is a quenlow.conf value, a
// status text and a JSON value). Create may be declared in a library only the service links:
// naming a provider's kName alone never needs its code.
template <typename Provider>
concept BackendProvider = requires(const BackendSetup& setup) {
  { Provider::kName } -> std::convertible_to<std::string_view>;
  { Provider::Create(setup) } -> std::same_as<std::unique_ptr<RasApi>>;
};

}  // namespace quenlow::ras
