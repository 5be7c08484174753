// Memory for secrets (passwords, keys): kept out of core dumps (MADV_DONTDUMP), locked in RAM
// where the limits allow, and wiped before it is given back. Small secrets get a page of their
// own; there are only ever a handful at a time.
//
// std::string is no place for a secret: a short one lives inside the string object itself (small
// string optimisation), wherever that object happens to be, and every growth leaves an unwiped
// copy behind. Secrets are therefore held here, and plain strings that carried one on the way
// (a request buffer, a conversion) are wiped with Wipe once used.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quenlow {

template <typename Char>
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::basic_string_view<Char> text) { Assign(text); }
  ~SecretBuffer() { Release(); }
  SecretBuffer(const SecretBuffer& other) : SecretBuffer(other.view()) {}
  SecretBuffer& operator=(const SecretBuffer& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  SecretBuffer(SecretBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_bytes_(other.capacity_bytes_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_bytes_ = 0;
  }
  SecretBuffer& operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      size_ = other.size_;
      capacity_bytes_ = other.capacity_bytes_;
      other.data_ = nullptr;
      other.size_ = 0;
      other.capacity_bytes_ = 0;
    }
    return *this;
  }

  // Replaces the content; the old content is wiped. Throws std::bad_alloc when no memory.
  void Assign(std::basic_string_view<Char> text);
  void Clear() { Assign({}); }

  std::basic_string_view<Char> view() const { return {data_ != nullptr ? data_ : Empty(), size_}; }
  const Char* data() const { return data_ != nullptr ? data_ : Empty(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const SecretBuffer& a, const SecretBuffer& b) {
    return a.view() == b.view();
  }

 private:
  static const Char* Empty() {
    static constexpr Char kNothing[1] = {};
    return kNothing;
  }
  void Release();

  Char* data_ = nullptr;  // NUL-terminated, in a mapping of its own
  std::size_t size_ = 0;
  std::size_t capacity_bytes_ = 0;
};

using SecretString = SecretBuffer<char>;
using SecretU16String = SecretBuffer<char16_t>;

// Overwrites the bytes of a plain buffer that held a secret, in a way the compiler keeps.
void Wipe(void* data, std::size_t size);
template <typename Char>
void Wipe(std::basic_string<Char>& text) {
  Wipe(text.data(), text.size() * sizeof(Char));
  text.clear();
}

// True when the page holding `address` is marked to stay out of core dumps (from
// /proc/self/smaps), so that tests can check where a secret lives.
bool ExcludedFromCoreDumps(const void* address);
// The same for many addresses at once, from one reading of the process's mappings: true when
// every one of them lies in a mapping kept out of core dumps.
bool ExcludedFromCoreDumps(std::span<const void* const> addresses);

}  // namespace quenlow
