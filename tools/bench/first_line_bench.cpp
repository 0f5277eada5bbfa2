// Reads the first line of FILE with the program's reader ROUNDS times and
// prints the median seconds: first into a string kept from round to round,
// then into a new string each time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/first_line.h"

namespace {

double median_seconds(int rounds, const std::function<int()>& read) {
  std::vector<double> seconds;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (const int err = read()) {
      std::fprintf(stderr, "read failed: %d\n", err);
      std::exit(1);
    }
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string path = argv[1];
  const int rounds = std::atoi(argv[2]);
  core::Fd handle;
  std::string kept;
  const double reused =
      median_seconds(rounds, [&] { return core::read_first_line(handle, path, kept); });
  const double fresh =
      median_seconds(rounds, [&] { return core::read_first_line(handle, path).error; });
  std::printf("%.6f %.6f\n", reused, fresh);
  return 0;
}
