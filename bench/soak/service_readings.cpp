/*
 * Takes one process's resident memory and descriptor count from /proc, returning both figures or
 * nothing.
 */
#include "bench/soak/service_readings.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quenlow::soak {

std::optional<ServiceReadings> ReadService(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  ServiceReadings readings;
  std::ifstream status(proc / "status");
  bool found = false;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      readings.resident_kib = std::stol(line.substr(6));
      found = true;
    }
  }
  // An exited process not yet waited for still has a status file, but without VmRSS.
  if (!found) return std::nullopt;
  std::error_code error;
  for (std::filesystem::directory_iterator it(proc / "fd", error), end; !error && it != end;
       it.increment(error)) {
    ++readings.open_descriptors;
  }
  // A failed open or increment also ends the loop; a partial count must not pass as a reading.
  if (error) return std::nullopt;
  return readings;
}

}  // namespace quenlow::soak
