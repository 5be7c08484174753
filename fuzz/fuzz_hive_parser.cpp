// The .reg hive reader on arbitrary text. The first byte picks the hive's root, the rest is the
// file. Whatever parses must write back and read again to the same tree, and writing that tree
// must give the same text again: a hive the service or the client loads and saves never changes
// or loses a value on the way. Text that does not parse must say where and why, in valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error_text.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "platform/registry/hive_parser.h"
#include "platform/registry/hive_writer.h"
#include "platform/registry/text_encoding.h"

using quenlow::registry::FormatHive;
using quenlow::registry::HiveKey;
using quenlow::registry::ParseHive;
using quenlow::registry::Root;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Root root = (data[0] & 1) != 0 ? Root::kLocalMachine : Root::kCurrentUser;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const quenlow::Result<HiveKey> top = ParseHive(text, root);
  if (!top.ok()) {
    const quenlow::Error& error = top.error();
    FUZZ_CHECK(error.line >= 1, "a parse error names its line");
    FUZZ_CHECK(quenlow::IsHiveDamage(error.code), "a parse error says why");
    FUZZ_CHECK(quenlow::text::IsValidUtf8(quenlow::DescribeError(error)),
               "the reason is shown to people");
    return 0;
  }

  const std::string written = FormatHive(*top);
  const quenlow::Result<HiveKey> again = ParseHive(written, root);
  FUZZ_CHECK(again.ok(), "a written hive reads back");
  FUZZ_CHECK(*again == *top, "a hive keeps every key and value through a write and a read");
  FUZZ_CHECK(FormatHive(*again) == written, "writing the same tree gives the same text");
  return 0;
}
