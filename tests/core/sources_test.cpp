#include "core/sources.h"

#include <gtest/gtest.h>

#include "core/branches.h"
#include "support/fixtures.h"

namespace {

using core::Repository;
using core::Subtree;

TEST(EntryLine, Stable) {
  EXPECT_EQ(core::entry_line(Subtree::Stable, "", Repository::Main),
            "deb [arch=amd64] https://dl.astralinux.ru/astra/stable/1.8_x86-64/main-repository/"
            " 1.8_x86-64 main contrib non-free non-free-firmware");
  EXPECT_EQ(core::entry_line(Subtree::Stable, "", Repository::Extended),
            "deb [arch=amd64] https://dl.astralinux.ru/astra/stable/1.8_x86-64/extended-repository/"
            " 1.8_x86-64 main contrib non-free non-free-firmware");
}

TEST(EntryLine, EveryFrozenBranch) {
  for (const std::string_view branch : core::FrozenBranches) {
    const std::string b(branch);
    EXPECT_EQ(core::entry_line(Subtree::Frozen, branch, Repository::Main),
              "deb [arch=amd64] https://dl.astralinux.ru/astra/frozen/1.8_x86-64/" + b +
                  "/main-repository/ 1.8_x86-64 main contrib non-free non-free-firmware");
    EXPECT_EQ(core::entry_line(Subtree::Frozen, branch, Repository::Extended),
              "deb [arch=amd64] https://dl.astralinux.ru/astra/frozen/1.8_x86-64/" + b +
                  "/extended-repository/ 1.8_x86-64 main contrib non-free non-free-firmware");
  }
}

TEST(SourcesList, MainThenExtendedEachEndedByALineFeed) {
  EXPECT_EQ(core::sources_list(Subtree::Stable, ""), testing_support::expected_list(""));
  for (const std::string_view branch : core::FrozenBranches)
    EXPECT_EQ(core::sources_list(Subtree::Frozen, branch),
              testing_support::expected_list(std::string(branch)))
        << branch;
}

}  // namespace
