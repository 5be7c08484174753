/*
 * Sizes the queue of waiting clients from the process's descriptor limit. PlanDescriptors settles
 * that limit and has the open descriptors counted, then BudgetFor does the arithmetic on those two
 * numbers alone. A raised limit stays in force for the whole process.
 */
#include "service/host/descriptor_budget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/pipe/message_pipe.h"

namespace quenlow::service {
namespace {

// Without /proc the count is a guess on the safe side.
constexpr std::size_t kOpenWhenUncounted = 16;

std::size_t CountOpenDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return kOpenWhenUncounted;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    // Skips "." and "..", which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return count > 0 ? count - 1 : 0;  // the folder's own descriptor is gone again
}

}  // namespace

DescriptorBudget BudgetFor(std::uint64_t limit, std::size_t open_now) {
  DescriptorBudget budget;
  budget.limit = limit;
  budget.open_at_start = open_now;
  const std::uint64_t taken = std::uint64_t{open_now} + kDescriptorReserve;
  // Compared before subtracting, because the unsigned difference would wrap. A limit of 64 with 10
  // open leaves 64 - 42 = 22 places; a limit of 40 leaves none, and the clamp below still grants
  // one.
  const std::uint64_t room = limit > taken ? limit - taken : 0;
  budget.waiting_clients =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(room, 1, pipe::kMaxWaitingClients));
  budget.waiting_per_source = std::min(pipe::kMaxWaitingPerSource, budget.waiting_clients);
  return budget;
}

DescriptorBudget PlanDescriptors() {
  rlimit limits{};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) {
    return BudgetFor(UINT64_MAX, CountOpenDescriptors());  // unknown: the pipe's own bounds
  }
  if (limits.rlim_cur != limits.rlim_max && limits.rlim_max != RLIM_INFINITY) {
    rlimit raised = limits;
    raised.rlim_cur = limits.rlim_max;
    // When raising fails, `limits` keeps the old soft limit, so the plan matches what is really in
    // force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limits = raised;
  }
  const std::uint64_t limit =
      limits.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limits.rlim_cur);
  return BudgetFor(limit, CountOpenDescriptors());
}

}  // namespace quenlow::service
