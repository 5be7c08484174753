// quenlowctl: the console client for scripts and headless machines.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "client/ctl/quenlowctl.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // The password is read from the descriptor itself, byte by byte: std::cin's buffer would keep
  // it, and read ahead past its line.
  return quenlow::ctl::RunQuenlowctl(arguments, STDIN_FILENO, std::cout, std::cerr);
}
