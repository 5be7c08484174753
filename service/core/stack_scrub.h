// Overwriting what a secret left on the stack. Bytes copied through vector registers (memcpy)
// stay there after the copy, and the next call that saves the registers on the stack (the
// dynamic linker resolving a function on its first call does) writes them below the caller's
// frame, where no wipe of the buffers themselves reaches. The listener scrubs the stack under it
// once a password has been put away.
#pragma once

#include <cstddef>

namespace quenlow::service {

// How much of the stack below the caller is overwritten: far more than the deepest call an
// exchange makes (a converter's first use loads a module through the dynamic linker).
inline constexpr std::size_t kStackScrubBytes = std::size_t{64} * 1024;

// Overwrites kStackScrubBytes of the stack below the caller's frame with zeros.
void ScrubStackBelow();

}  // namespace quenlow::service
