// Work memory for a secret on its way through the client: libsodium's guarded allocation, which
// keeps it out of core dumps (MADV_DONTDUMP), locks it in RAM where the limits allow, fences it
// with guard pages and wipes it when it is freed. For the few buffers a secret has to be written
// into (a decryption, a conversion, a line read from a terminal); SecretString keeps it after.
#pragma once

#include <cstddef>

namespace quenlow::client {

// True once libsodium is ready; sodium_init runs once, whichever thread gets here first.
bool SodiumReady();

class SecretScratch {
 public:
  // At least `bytes` bytes, zeroed, aligned for any scalar. Throws std::bad_alloc.
  explicit SecretScratch(std::size_t bytes);
  ~SecretScratch();
  SecretScratch(const SecretScratch&) = delete;
  SecretScratch& operator=(const SecretScratch&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  char* chars() { return reinterpret_cast<char*>(data_); }
  const char* chars() const { return reinterpret_cast<const char*>(data_); }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_;
  std::size_t size_;
};

// Zeroes the processor's vector registers (SSE, AVX, AVX-512). Copying and wiping a secret goes
// through them, and what they still hold is written to the stack whenever something saves them:
// the dynamic linker resolving a symbol or a thread-local variable, a signal, and a new thread,
// which starts with a copy of them. Call it once a secret has been copied where it belongs.
void ClearVectorRegisters();

}  // namespace quenlow::client
