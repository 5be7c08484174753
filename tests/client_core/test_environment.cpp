/*
 * Points HOME and the XDG folders into a fresh directory for a test, and reads and writes whole
 * files as raw bytes.
 */
#include "tests/client_core/test_environment.h"

#include <fstream>
#include <iterator>

namespace quenlow::client::testing {

TemporaryHome::TemporaryHome() {
  environment_.Set("HOME", path());
  environment_.Set("XDG_CONFIG_HOME", config_home());
  environment_.Set("XDG_DATA_HOME", data_home());
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  // The folders may not exist yet, and opening an ofstream does not create them.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace quenlow::client::testing
