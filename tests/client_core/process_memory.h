// Looking through a process's memory as a core dump would hold it: every mapping that can be read
// and is not marked to stay out of core dumps (VmFlags "dd" in /proc/PID/smaps).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::client::testing {

struct MemoryFinding {
  std::string mapping;  // the smaps header line of the mapping that holds it
  unsigned long long address = 0;
};

// Where `needle` occurs in the memory of process `pid` that a core dump would hold. Mappings
// larger than 1 GiB are passed over: they are the sanitizers' shadow and reservations, which hold
// no copies of the program's data. `needle` itself must live in excluded memory (SecretString),
// or it finds itself.
std::vector<MemoryFinding> FindInDumpableMemory(pid_t pid, std::string_view needle);

}  // namespace quenlow::client::testing
