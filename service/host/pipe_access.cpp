#include "service/host/pipe_access.h"

namespace quenlow::service {

PipeAccess BuildPipeAccess() {
  // TCP has no per-connection access list to build: every peer is let in, so nothing can fail.
  return PipeAccess{};
}

}  // namespace quenlow::service
