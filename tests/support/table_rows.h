// Tables of cases: every row has a `name`, which names its test and shows in test listings.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quenlow::testing {

template <typename Row>
concept NamedRow = requires(const Row& row) {
  std::string(row.name);
};

// For INSTANTIATE_TEST_SUITE_P: the row's name as the test's name.
template <NamedRow Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// For GoogleTest's printing of parameters (brought into each test's namespace with a
// using-declaration, where argument-dependent lookup finds it).
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

}  // namespace quenlow::testing
