#include "service/core/stack_scrub.h"

#include <array>

#include "common/secret_buffer.h"

namespace quenlow::service {

// Not inlined: the area must lie below the caller's frame, not inside it.
[[gnu::noinline]] void ScrubStackBelow() {
  std::array<char, kStackScrubBytes> area;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  Wipe(area.data(), area.size());
}

}  // namespace quenlow::service
