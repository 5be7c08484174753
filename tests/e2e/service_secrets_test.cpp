// The caller's password in the real QuenlowS's memory: only in pages kept out of core dumps,
// during the dial and after it. The service's memory is read through /proc/PID/mem, every
// readable mapping that smaps does not mark "dd" (MADV_DONTDUMP), as a core dump would hold it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/codepage.h"
#include "common/unique_fd.h"
#include "tests/support/raw_client.h"
#include "tests/support/service_process.h"

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::RawClient;
using quenlow::testing::ServiceProcess;

struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool readable = false;
  bool dumped = true;  // not marked dd
  std::string name;
};

std::vector<Mapping> Mappings(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long start = 0;
    unsigned long long end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) == 3) {
      Mapping& mapping = mappings.emplace_back();
      mapping.start = start;
      mapping.end = end;
      mapping.readable = perms[0] == 'r';
      const std::size_t path = line.find_first_of("/[");
      if (path != std::string::npos) mapping.name = line.substr(path);
      continue;
    }
    if (!mappings.empty() && line.starts_with("VmFlags:")) {
      mappings.back().dumped = line.find(" dd") == std::string::npos;
    }
  }
  return mappings;
}

// Where one of `needles` lies in the memory a core dump of `pid` would hold: "" when nowhere.
std::string FindInDumpedMemory(pid_t pid, const std::vector<std::string>& needles) {
  const UniqueFd memory(::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY));
  if (!memory.valid()) return "cannot open the service's memory";
  std::size_t longest = 0;
  for (const std::string& needle : needles) longest = std::max(longest, needle.size());
  constexpr std::uint64_t kChunk = 1 << 20;
  std::string buffer;
  for (const Mapping& mapping : Mappings(pid)) {
    if (!mapping.readable || !mapping.dumped || mapping.name == "[vvar]" ||
        mapping.name == "[vsyscall]") {
      continue;
    }
    // Chunks overlap by a needle's length, so that no match is cut in two.
    for (std::uint64_t at = mapping.start; at < mapping.end; at += kChunk) {
      const std::uint64_t size = std::min(mapping.end - at, kChunk + longest);
      buffer.resize(size);
      const ssize_t got = ::pread(memory.get(), buffer.data(), size, static_cast<off_t>(at));
      if (got <= 0) break;  // a mapping that cannot be read (a guard page) holds nothing
      buffer.resize(static_cast<std::size_t>(got));
      for (std::size_t i = 0; i < needles.size(); ++i) {
        const std::size_t found = buffer.find(needles[i]);
        if (found == std::string::npos) continue;
        std::ostringstream where;
        where << "form " << i << " at 0x" << std::hex << (at + found) << " in " << mapping.start
              << "-" << mapping.end << " " << mapping.name;
        return where.str();
      }
    }
  }
  return "";
}

std::string Utf16Bytes(const std::u16string& text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

struct PasswordCase {
  const char* name;
  std::string password;  // UTF-8
};

TEST(ServiceSecrets, APasswordLivesOnlyInMemoryKeptOutOfCoreDumps) {
  const PasswordCase cases[] = {
      // Inside a short string's own bytes (no heap buffer) on the way.
      {.name = "short", .password = "Qn7391x"},
      // On the heap on the way, and in CP932 and UTF-16 forms that differ from its UTF-8.
      {.name = "long and Japanese", .password = "秘密のパスワード-Quenlow-4821"},
  };
  for (const auto& c : cases) {
    // Four states a quarter of a second apart: time to look while the dial runs.
    ServiceProcess service("[Slow]\nStepMs=250\nStates=0,1,2,0x2000\n");
    service.Start();
    const std::vector<std::string> forms = {c.password, codepage::Utf8ToCp932(c.password),
                                            Utf16Bytes(codepage::Utf8ToUtf16(c.password))};
    if (!UniqueFd(::open(("/proc/" + std::to_string(service.pid()) + "/mem").c_str(), O_RDONLY))
             .valid()) {
      GTEST_SKIP() << "no access to another process's memory here (not root?)";
    }

    RawClient client(service.port());
    ASSERT_TRUE(client.AwaitInstance());
    client.SendFrame(codepage::Utf8ToCp932("DialEntry\tSlow\tyamada\t" + c.password) + '\0');
    const std::optional<std::string> first = client.ReadFrame();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(FindInDumpedMemory(service.pid(), forms), "") << c.name << ", during the dial";

    std::optional<std::string> last;
    while (const auto message = client.ReadFrame()) last = message;
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(codepage::Cp932ToUtf8(last->substr(0, last->find('\0'))), "接続完了") << c.name;
    client.Close();
    // Once the next client is served, the dial's exchange is over for good.
    RawClient next(service.port());
    ASSERT_TRUE(next.AwaitInstance());
    next.SendFrame(std::string("AbortEntry") + '\0');
    ASSERT_TRUE(next.ReadFrame().has_value());
    next.Close();
    EXPECT_EQ(FindInDumpedMemory(service.pid(), forms), "") << c.name << ", after the dial";
    EXPECT_EQ(service.Stop(), 0) << c.name;
  }
}

}  // namespace
}  // namespace quenlow
