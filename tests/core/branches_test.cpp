/*
 * Pins core::branches_for as a suffix lookup: a release that exactly equals one of 1.8.1 to 1.8.7
 * gives itself and the later ones in ascending order, and the near misses tried here give an empty
 * list.
 */
#include "core/branches.h"

#include <gtest/gtest.h>

namespace {

using Branches = std::vector<std::string>;

TEST(BranchesFor, InstalledReleaseAndEveryLaterOne) {
  struct Case {
    const char* release;
    Branches expected;
  };
  const Case cases[] = {
      {"1.8.1", {"1.8.1", "1.8.2", "1.8.3", "1.8.4", "1.8.5", "1.8.6", "1.8.7"}},
      {"1.8.2", {"1.8.2", "1.8.3", "1.8.4", "1.8.5", "1.8.6", "1.8.7"}},
      {"1.8.3", {"1.8.3", "1.8.4", "1.8.5", "1.8.6", "1.8.7"}},
      {"1.8.4", {"1.8.4", "1.8.5", "1.8.6", "1.8.7"}},
      {"1.8.5", {"1.8.5", "1.8.6", "1.8.7"}},
      {"1.8.6", {"1.8.6", "1.8.7"}},
      {"1.8.7", {"1.8.7"}},
  };
  for (const Case& c : cases) EXPECT_EQ(core::branches_for(c.release), c.expected) << c.release;
}

TEST(BranchesFor, AnythingButAnExactBranchGivesNone) {
  // "1.8.10" would slip through a prefix match on 1.8.1. The last entry has an explicit length of
  // 6 to keep its trailing NUL.
  const std::string_view releases[] = {
      "1.8.0",  "1.7.9", "1.8.8", "1.8.10",  "1.8.2 ",
      " 1.8.2", "",      "1.8",   "1.8.3\r", std::string_view("1.8.3\0", 6)};
  for (const std::string_view release : releases)
    EXPECT_TRUE(core::branches_for(release).empty()) << '"' << release << '"';
}

}  // namespace
