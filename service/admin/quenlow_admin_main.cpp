// quenlow-admin: see admin_commands.h and docs/networkmanager.md.
#include <iostream>
#include <string_view>
#include <vector>

#include "service/admin/admin_commands.h"

int main(int argc, char** argv) {
  // Skips argv[0], the program name. The views point into argv, which stays valid for the whole
  // RunAdmin call.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  quenlow::admin::Output output{.out = std::cout, .err = std::cerr};
  return quenlow::admin::RunAdmin(arguments, output);
}
