// How long one run of quenlowctl may talk to the server: --timeout, or the subcommand's default.
#pragma once

#include <chrono>

#include "common/deadline.h"

namespace quenlow::ctl {

struct TimeLimit {
  std::chrono::seconds seconds;
  Deadline deadline;

  // Counted from now: the run starts it once the password has been read, so that a person
  // typing at the prompt is not timed.
  static TimeLimit StartingNow(std::chrono::seconds limit) {
    return {
        .seconds = limit,
        .deadline = Deadline::After(std::chrono::duration_cast<std::chrono::milliseconds>(limit))};
  }
  // True once the limit has passed: an ETIMEDOUT then means the whole run's time, not one
  // step's own shorter limit.
  bool RanOut() const { return deadline.Expired(); }
};

}  // namespace quenlow::ctl
