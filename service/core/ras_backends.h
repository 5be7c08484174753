// Every dial backend QuenlowS can run on, one provider each (platform/ras/backend_provider.h).
// A new backend is a folder of its own under platform/ with its provider, and one entry in
// RasBackends. Naming a backend (quenlow.conf's parser, quenlow-admin) needs only this header;
// making one (service/host/ras_backend.cpp) links the providers' libraries.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "platform/networkmanager/networkmanager_ras.h"
#include "platform/ras/backend_provider.h"
#include "platform/ras/simulated_ras.h"

namespace quenlow::service {

template <ras::BackendProvider... Providers>
struct RasBackendList {
  static constexpr std::array<std::string_view, sizeof...(Providers)> kNames = {
      std::string_view(Providers::kName)...};
};

using RasBackends =
    RasBackendList<ras::SimulatedRasProvider, networkmanager::NetworkManagerProvider>;

// The backend's name as the providers spell it (pointing into static storage), or nothing when
// no provider has that name.
inline std::optional<std::string_view> KnownRasBackend(std::string_view name) {
  const auto& names = RasBackends::kNames;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return *found;
}

}  // namespace quenlow::service
