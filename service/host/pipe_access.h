// Who may use the control channel. Every client on the network may open it for reading and
// writing; that is what lets the desktops on the LAN drive the gateway.
#pragma once

namespace quenlow::service {

enum class PipeAccessFailure { kNone, kNoMemory, kNotInitialised, kAccessListNotSet };

struct PipeAccess {
  PipeAccessFailure failure = PipeAccessFailure::kNone;
  bool any_peer_may_read_and_write = true;
};

PipeAccess BuildPipeAccess();

}  // namespace quenlow::service
