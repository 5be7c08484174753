#include "service/host/ras_backend.h"

#include <filesystem>

#include "platform/networkmanager/networkmanager_ras.h"
#include "platform/ras/phonebook.h"
#include "platform/ras/simulated_ras.h"

namespace quenlow::service {

std::unique_ptr<ras::RasApi> CreateRasBackend(std::ostream& log) {
  const std::filesystem::path phonebook = ras::DefaultPhonebookPath();
  std::error_code error;
  if (std::filesystem::exists(phonebook, error)) {
    log << "QuenlowS: 電話帳 " << phonebook.string() << " の模擬モデムで動作します。\n";
    return std::make_unique<ras::SimulatedRas>(phonebook);
  }
  log << "QuenlowS: 電話帳 " << phonebook.string()
      << " がないため、NetworkManager (システム バス) の接続を操作します。\n";
  return networkmanager::CreateNetworkManagerRas();
}

}  // namespace quenlow::service
