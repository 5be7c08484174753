#include "service/host/ras_backend.h"

#include <utility>

#include "platform/networkmanager/networkmanager_ras.h"

namespace quenlow::service {

bool PhonebookRefused(const Error& problem) {
  return problem.code == ErrorCode::kFileNotRegular || problem.code == ErrorCode::kFileTooLarge;
}

std::unique_ptr<ras::RasApi> CreateRasBackend(const RasBackendChoice& choice,
                                              ras::SimulatedRas::Diagnostics diagnostics) {
  switch (choice.kind) {
    case RasBackendChoice::Kind::kSimulated:
      return std::make_unique<ras::SimulatedRas>(choice.phonebook, std::move(diagnostics));
    case RasBackendChoice::Kind::kNetworkManager:
      break;
  }
  return networkmanager::CreateNetworkManagerRas();
}

}  // namespace quenlow::service
