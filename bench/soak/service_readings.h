// What the soak watches of the running service: its resident memory and its open descriptors,
// read from /proc.
#pragma once

#include <sys/types.h>

#include <optional>

namespace quenlow::soak {

struct ServiceReadings {
  long resident_kib = 0;  // VmRSS
  int open_descriptors = 0;
};

// Nothing when the process is gone or /proc cannot be read.
std::optional<ServiceReadings> ReadService(pid_t pid);

}  // namespace quenlow::soak
