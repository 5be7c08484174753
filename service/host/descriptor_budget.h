// How QuenlowS shares out its file descriptors. Every client waiting for the single instance
// holds one, so a full queue of 64 could take the last descriptors a dial needs (the phonebook,
// the machine hive, a converter's first use, the bus connection) under a low limit. At start
// the soft limit is raised to the hard one, and the queue is made small enough that a reserve
// stays free for the exchange in progress whatever the queue holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlow::service {

// Descriptors kept free beside the queue: the listening socket and its two wake-up handles, the
// granted client, the files and connections one exchange opens, and a wide margin.
inline constexpr std::size_t kDescriptorReserve = 32;

struct DescriptorBudget {
  std::uint64_t limit = 0;          // the soft limit in force (after raising it)
  std::size_t open_at_start = 0;    // descriptors already open when the plan was made
  std::size_t waiting_clients = 0;  // places in the grant queue
  std::size_t waiting_per_source = 0;
};

// The queue for `limit` descriptors with `open_now` in use: at most the pipe's 64 places (8 per
// address), fewer when the reserve would not fit otherwise, and at least one.
DescriptorBudget BudgetFor(std::uint64_t limit, std::size_t open_now);

// Raises the soft RLIMIT_NOFILE to the hard limit (an unlimited hard limit leaves it as it is:
// the kernel's ceiling applies), counts the descriptors open now and plans the queue for them.
DescriptorBudget PlanDescriptors();

}  // namespace quenlow::service
