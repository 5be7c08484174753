// A writer process killed at a random moment: the test's way of pulling the plug on a program
// in the middle of saving a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::crash_safety {

// What the writer tells the test: one record per finished step (a step number, a sealed blob).
// Each record reaches the test whole or not at all, also when the writer dies right after.
class ProgressReporter {
 public:
  explicit ProgressReporter(int fd) : fd_(fd) {}
  void Report(std::string_view record);

 private:
  int fd_;
};

// The longest record a writer may report (one pipe write, so that it is never torn).
inline constexpr std::size_t kMaxRecordBytes = 512;

// Forks a child that runs `write` (expected to loop until killed), sends it SIGKILL after
// `delay`, reaps it and returns the records it reported in order. A child that ends on its own
// first fails the current test.
std::vector<std::string> RunWriterAndKill(const std::function<void(ProgressReporter&)>& write,
                                          std::chrono::microseconds delay);

// Trials run until either bound is reached, whichever comes first.
struct TrialBudget {
  int max_trials = 200;
  std::chrono::milliseconds max_time{8000};
};

// Seeds the kill delays from QUENLOW_CRASH_SEED when set, so that a failing run can be repeated;
// else at random. The seed is shown with any failure of the test.
std::mt19937::result_type CrashSeed();

}  // namespace quenlow::crash_safety
