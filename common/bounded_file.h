// Reading a file the program depends on but does not control (the phonebook, the configuration,
// the hives): never blocked by a FIFO in its place, never more than a stated size in memory.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/error.h"

namespace quenlow {

struct BoundedFile {
  bool exists = false;      // false: there is no such file (not an error)
  struct stat status = {};  // as fstat saw it on the open descriptor
  std::string text;         // the whole content
};

// Opens `path` without blocking (O_NONBLOCK, so a FIFO never holds the caller until a writer
// comes), refuses anything but a regular file (kFileNotRegular) and reads it whole unless it
// holds more than `max_bytes` (kFileTooLarge, also when it grew past the limit after fstat).
// Errors carry the file and, for kFileOpen and kFileRead, the errno.
Result<BoundedFile> ReadBoundedRegularFile(const std::filesystem::path& path,
                                           std::size_t max_bytes);

}  // namespace quenlow
