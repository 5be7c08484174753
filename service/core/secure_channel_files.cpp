#include "service/core/secure_channel_files.h"

#include <cstdlib>
#include <string>

namespace quenlow::service {

std::filesystem::path ServiceStateFolder() {
  const char* root = std::getenv("QUENLOW_ROOT");
  // As the machine hive's path: without the variable, the folder is the system's own.
  return std::string(root != nullptr ? root : "") + "/var/lib/quenlow";
}

std::filesystem::path ServerKeyPath() {
  return std::filesystem::path(ServiceStateFolder()) / "server-key.pem";
}

std::filesystem::path ServerCertificatePath() {
  return std::filesystem::path(ServiceStateFolder()) / "server-cert.pem";
}

}  // namespace quenlow::service
