// Errors in test failure messages: the facts in words, as a person would read them.
#pragma once

#include <ostream>
#include <string>

#include "common/error.h"
#include "common/error_text.h"

namespace quenlow::testing {

inline std::string Describe(const Status& status) {
  return status.ok() ? std::string("ok") : DescribeError(status.error());
}

}  // namespace quenlow::testing
