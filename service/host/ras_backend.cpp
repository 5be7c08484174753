#include "service/host/ras_backend.h"

#include <filesystem>

#include "platform/ras/phonebook.h"
#include "platform/ras/simulated_ras.h"

namespace quenlow::service {

std::unique_ptr<ras::RasApi> CreateRasBackend(std::ostream& log) {
  const std::filesystem::path phonebook = ras::DefaultPhonebookPath();
  std::error_code error;
  if (!std::filesystem::exists(phonebook, error)) {
    log << "QuenlowS: 電話帳 " << phonebook.string()
        << " がありません。空の電話帳で動作します (電話帳を置くか QUENLOW_PHONEBOOK を設定してください)。\n";
  } else {
    log << "QuenlowS: 電話帳 " << phonebook.string() << " の模擬モデムで動作します。\n";
  }
  return std::make_unique<ras::SimulatedRas>(phonebook);
}

}  // namespace quenlow::service
