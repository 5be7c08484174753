/*
 * Hands out zeroed blocks from libsodium's guarded heap and clears what secrets leave in the
 * vector registers. A block's size is rounded up first, then the library is started if it has not
 * been, and the destructor gives the block back. Register clearing is not tied to a block's
 * lifetime: whoever moved the secret calls it.
 */
#include "client/core/secret_scratch.h"

#include <sodium.h>

#include <new>

namespace quenlow::client {
namespace {

// sodium_malloc puts the block's end against a guard page, so a size in whole 16-byte steps
// keeps its start aligned.
constexpr std::size_t kAlignment = 16;

std::size_t AlignedSize(std::size_t bytes) {
  // Zero counts as one, so an empty secret still gets a real block: 0 and 16 give 16, 17 gives 32.
  // size() reports this rounded figure, so callers keep the secret's true length themselves.
  const std::size_t at_least = bytes == 0 ? 1 : bytes;
  return (at_least + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

bool SodiumReady() {
  // sodium_init gives 1 when the library was already started, hence >= 0. A failure is remembered
  // too and not retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

SecretScratch::SecretScratch(std::size_t bytes) : data_(nullptr), size_(AlignedSize(bytes)) {
  if (!SodiumReady()) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(sodium_malloc(size_));
  if (data_ == nullptr) throw std::bad_alloc();
  // sodium_malloc fills new blocks with a nonzero pattern, so the promised zeros must be written
  // here.
  sodium_memzero(data_, size_);
}

SecretScratch::~SecretScratch() { sodium_free(data_); }

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// VZEROALL clears ymm0-15 (and zmm0-15 whole); AVX-512's zmm16-31 need clearing one by one.
__attribute__((target("avx512f"))) void ClearAvx512Registers() {
  // The statement has no outputs; volatile keeps it from being dropped, and the clobber list stops
  // the compiler from keeping live values in these registers.
  asm volatile(
      "vzeroall\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
      "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t"
      "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t"
      "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t"
      "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t"
      "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\t"
      "vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\t"
      "vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\t"
      "vpxord %%zmm31, %%zmm31, %%zmm31" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19",
            "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28",
            "xmm29", "xmm30", "xmm31");
}

__attribute__((target("avx"))) void ClearAvxRegisters() {
  asm volatile("vzeroall" ::
                   : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                     "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

void ClearSseRegisters() {
  // pxor leaves the upper ymm halves alone, which suffices only because this runs where AVX is
  // absent.
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

}  // namespace

void ClearVectorRegisters() {
  // Widest first: a processor with AVX-512 also reports AVX, and that branch would leave zmm16-31
  // untouched.
  if (__builtin_cpu_supports("avx512f")) {
    ClearAvx512Registers();
  } else if (__builtin_cpu_supports("avx")) {
    ClearAvxRegisters();
  } else {
    ClearSseRegisters();
  }
}

#else

void ClearVectorRegisters() {}  // other processors: nothing known to clear

#endif

}  // namespace quenlow::client
