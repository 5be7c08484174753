// quenlowctl: the console client for scripts and headless machines.
#include <iostream>
#include <string>
#include <vector>

#include "client/ctl/quenlowctl.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return quenlow::ctl::RunQuenlowctl(arguments, std::cin, std::cout, std::cerr);
}
