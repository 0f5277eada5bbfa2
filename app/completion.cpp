// Writes korvinet-apply's bash completion, made from its options table, to
// standard output: run at build time, never installed.
#include <cstdio>

#include "core/options.h"

int main() {
  const std::string text = core::bash_completion();
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
