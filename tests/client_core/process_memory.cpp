/*
 * Searches the memory of a process for a byte string through /proc/PID/mem, keeping to the ranges
 * a core dump would hold. DumpableMappings reads those ranges from smaps, and FindInDumpableMemory
 * walks them in chunks of 1 MiB. The list is taken once, before the search, so memory mapped later
 * is not looked at.
 */
#include "tests/client_core/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/unique_fd.h"

namespace quenlow::client::testing {
namespace {

struct Mapping {
  std::string header;
  unsigned long long start = 0;
  unsigned long long end = 0;
  bool readable = false;
  bool excluded = false;  // "dd": not in a core dump
};

std::vector<Mapping> DumpableMappings(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  if (!smaps) throw std::runtime_error("cannot read smaps of " + std::to_string(pid));
  std::vector<Mapping> mappings;
  for (std::string line; std::getline(smaps, line);) {
    Mapping mapping;
    char permissions[5] = {};
    // Only a header line yields all three values. An attribute line such as "AnonHugePages:" can
    // give one number from its leading hex letter, but then lacks the dash.
    if (std::sscanf(line.c_str(), "%llx-%llx %4s ", &mapping.start, &mapping.end, permissions) ==
        3) {
      mapping.header = line;
      mapping.readable = permissions[0] == 'r';
      mappings.push_back(mapping);
      continue;
    }
    if (!mappings.empty() && line.starts_with("VmFlags:")) {
      // The flags follow their mapping's header, so they belong to the last one added. The filter
      // below therefore has to wait until the whole file is read.
      mappings.back().excluded = line.find(" dd") != std::string::npos;
    }
  }
  constexpr unsigned long long kLargest = 1ULL << 30;
  std::erase_if(mappings, [](const Mapping& m) {
    return !m.readable || m.excluded || m.end - m.start > kLargest;
  });
  return mappings;
}

}  // namespace

std::vector<MemoryFinding> FindInDumpableMemory(pid_t pid, std::string_view needle) {
  if (needle.empty()) throw std::invalid_argument("nothing to look for");
  const UniqueFd memory(
      ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  if (!memory.valid()) throw std::runtime_error("cannot open the memory of the process");
  std::vector<MemoryFinding> found;
  constexpr std::size_t kChunk = 1 << 20;
  // When a process searches itself, this buffer may be searched as well, so one copy can give
  // several findings.
  std::vector<char> buffer(kChunk + needle.size());
  for (const Mapping& mapping : DumpableMappings(pid)) {
    // Chunks overlap by the needle's length, so that one across a boundary is seen.
    for (unsigned long long at = mapping.start; at < mapping.end; at += kChunk) {
      const std::size_t wanted = static_cast<std::size_t>(
          std::min<unsigned long long>(kChunk + needle.size(), mapping.end - at));
      const ssize_t got = ::pread(memory.get(), buffer.data(), wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // [vvar] and the like cannot be read
      const auto begin = buffer.begin();
      const auto end = begin + got;
      for (auto hit = std::search(begin, end, needle.begin(), needle.end()); hit != end;
           hit = std::search(hit + 1, end, needle.begin(), needle.end())) {
        const unsigned long long address = at + static_cast<unsigned long long>(hit - begin);
        // A hit at offset kChunk or beyond lies in the overlap and is found again at the start of
        // the next chunk; dropping it here avoids reporting it twice.
        if (address - at < kChunk) found.push_back({mapping.header, address});
      }
    }
  }
  return found;
}

}  // namespace quenlow::client::testing
