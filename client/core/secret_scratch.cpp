#include "client/core/secret_scratch.h"

#include <sodium.h>

#include <new>

namespace quenlow::client {
namespace {

// sodium_malloc puts the block's end against a guard page, so a size in whole 16-byte steps
// keeps its start aligned.
constexpr std::size_t kAlignment = 16;

std::size_t AlignedSize(std::size_t bytes) {
  const std::size_t at_least = bytes == 0 ? 1 : bytes;
  return (at_least + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

SecretScratch::SecretScratch(std::size_t bytes) : data_(nullptr), size_(AlignedSize(bytes)) {
  if (!SodiumReady()) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(sodium_malloc(size_));
  if (data_ == nullptr) throw std::bad_alloc();
  sodium_memzero(data_, size_);
}

SecretScratch::~SecretScratch() { sodium_free(data_); }

}  // namespace quenlow::client
