// Notes the time (CLOCK_MONOTONIC, ns) in BENCH_T0, then becomes the program
// named by its arguments: the benchmark's "process start".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  setenv("BENCH_T0", std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec).c_str(), 1);
  execv(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
