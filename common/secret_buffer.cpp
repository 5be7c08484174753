#include "common/secret_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <utility>
#include <vector>

namespace quenlow {
namespace {

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// A private mapping of whole pages, out of core dumps, locked where RLIMIT_MEMLOCK allows.
void* MapSecretPages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // Not in a core, whatever happens: a mapping that cannot be marked is not used for secrets.
  if (::madvise(pages, bytes, MADV_DONTDUMP) != 0) {
    ::munmap(pages, bytes);
    throw std::bad_alloc();
  }
  ::mlock(pages, bytes);  // best effort: keeps it out of swap when the limit allows
  return pages;
}

}  // namespace

void Wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

template <typename Char>
void SecretBuffer<Char>::Assign(std::basic_string_view<Char> text) {
  if (text.empty()) {  // nothing to hold: no page is mapped for it
    if (data_ != nullptr) Wipe(data_, capacity_bytes_);
    size_ = 0;
    return;
  }
  const std::size_t needed = (text.size() + 1) * sizeof(Char);
  if (needed > capacity_bytes_) {
    const std::size_t page = PageSize();
    const std::size_t bytes = (needed + page - 1) / page * page;
    auto* fresh = static_cast<Char*>(MapSecretPages(bytes));
    Release();
    data_ = fresh;
    capacity_bytes_ = bytes;
  } else if (data_ != nullptr) {
    Wipe(data_, capacity_bytes_);
  }
  std::memcpy(data_, text.data(), text.size() * sizeof(Char));
  data_[text.size()] = Char{};
  size_ = text.size();
}

template <typename Char>
void SecretBuffer<Char>::Release() {
  if (data_ == nullptr) return;
  Wipe(data_, capacity_bytes_);
  ::munlock(data_, capacity_bytes_);
  ::munmap(data_, capacity_bytes_);
  data_ = nullptr;
  size_ = 0;
  capacity_bytes_ = 0;
}

template class SecretBuffer<char>;
template class SecretBuffer<char16_t>;

bool ExcludedFromCoreDumps(const void* address) {
  const void* const one[] = {address};
  return ExcludedFromCoreDumps(std::span<const void* const>(one));
}

bool ExcludedFromCoreDumps(std::span<const void* const> addresses) {
  // The mappings marked "dd" (MADV_DONTDUMP), as /proc/self/smaps lists them.
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> excluded;
  std::ifstream smaps("/proc/self/smaps");
  std::pair<std::uintptr_t, std::uintptr_t> current{};
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long start = 0;
    unsigned long long end = 0;
    // A mapping's header line: "start-end perms offset dev inode path".
    if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2) {
      current = {static_cast<std::uintptr_t>(start), static_cast<std::uintptr_t>(end)};
      continue;
    }
    if (line.starts_with("VmFlags:") && line.find(" dd") != std::string::npos) {
      excluded.push_back(current);
    }
  }
  return std::all_of(addresses.begin(), addresses.end(), [&](const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    return std::any_of(excluded.begin(), excluded.end(), [wanted](const auto& range) {
      return wanted >= range.first && wanted < range.second;
    });
  });
}

}  // namespace quenlow
