// Errors in test failure messages: the facts in words, as a person would read them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/error_text.h"

namespace quenlow::testing {

inline std::string Describe(const Status& status) {
  return status.ok() ? std::string("ok") : DescribeError(status.error());
}

template <typename T>
std::string Describe(const Result<T>& result) {
  return result.ok() ? std::string("ok") : DescribeError(result.error());
}

// The value of a call that must succeed; a failure is reported (with its facts in words) and a
// default value stands in, so that the test goes on to its other checks.
template <typename T>
T Ok(Result<T> result) {
  EXPECT_TRUE(result.ok()) << Describe(result);
  return result.ok() ? std::move(*result) : T();
}
inline void Ok(const Status& status) { EXPECT_TRUE(status.ok()) << Describe(status); }

// For set-up code that must succeed before any check: the value, or a std::runtime_error with the
// facts in words.
template <typename T>
T Must(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(Describe(result));
  return std::move(*result);
}
inline void Must(const Status& status) {
  if (!status.ok()) throw std::runtime_error(Describe(status));
}

}  // namespace quenlow::testing
