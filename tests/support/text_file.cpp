/*
 * Reads and writes whole files through binary streams.
 */
#include "tests/support/text_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quenlow::testing {

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  // A bare file name has no parent, and there is no folder to create for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check, because buffered bytes may fail only when flushed, and the destructor
  // would not report that.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace quenlow::testing
