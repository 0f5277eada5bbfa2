#include "core/sources.h"

#include <gtest/gtest.h>

#include "core/branches.h"
#include "support/fixtures.h"

namespace {

using core::Repository;
using core::Subtree;
using testing_support::message;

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

// A site mirror changes the address and nothing else on either line.
TEST(SourcesList, AtASiteMirrorOnlyTheAddressDiffers) {
  const std::string mirror = "http://mirror.example.org:8080/astra-copy";
  EXPECT_EQ(core::sources_list(Subtree::Stable, "", mirror),
            testing_support::expected_list("", mirror));
  for (const std::string_view branch : core::FrozenBranches)
    EXPECT_EQ(core::sources_list(Subtree::Frozen, branch, mirror),
              testing_support::expected_list(std::string(branch), mirror));
}

TEST(MirrorAddress, AcceptedOrRefusedWithItsReason) {
  struct Case {
    std::string url;
    const char* reason;  // the message naming why, or nullptr: accepted
    const char* character = "";
    const char* shown = nullptr;  // the address as the refusal shows it, when not spelt out
  };
  const Case cases[] = {
      {"http://mirror.example.org/astra", nullptr},
      {"https://mirror.example.org:8443/repos/astra", nullptr},
      {"http://127.0.0.1:8080/astra", nullptr},
      {"http://mirror.example.org", nullptr},
      {"https://dl.astralinux.ru/astra", nullptr},
      {"", "mirror-empty"},
      {"ftp://mirror.example.org/astra", "mirror-not-http"},
      {"mirror.example.org/astra", "mirror-not-http"},
      {"file:///srv/astra", "mirror-not-http"},
      {"HTTP://mirror.example.org/astra", "mirror-not-http"},
      // Each could add a field, an option or an entry to the line.
      {"http://mirror.example.org/astra stable main", "mirror-bad-character", " "},
      {"http://mirror.example.org/astra\tx", "mirror-bad-character", "\\x09"},
      {"http://mirror.example.org/astra\ndeb http://evil.example.org/ x main",
       "mirror-bad-character", "\\x0A"},
      {"http://mirror.example.org/astra\r", "mirror-bad-character", "\\x0D"},
      {std::string("http://mirror.example.org/a\0b", 29), "mirror-bad-character", "\\x00"},
      {"http://mirror.example.org/\"astra\"", "mirror-bad-character", "\""},
      {"http://mirror.example.org/'astra'", "mirror-bad-character", "'"},
      {"[trusted=yes] http://mirror.example.org/astra", "mirror-bad-character", "["},
      {"http://mirror.example.org/astra]", "mirror-bad-character", "]"},
      {"http://mirror.example.org\\astra", "mirror-bad-character", "\\"},
      {"http://mirror.example.org/астра", "mirror-bad-character", "\\xD0"},
      {"http://mirror.example.org/astra?x=1", "mirror-bad-character", "?"},
      {"http://mirror.example.org/astra#top", "mirror-bad-character", "#"},
      {"http://mirror.example.org/a:b", "mirror-bad-character", ":"},
      {"http://reader.example.org:secret@mirror.example.org/astra", "mirror-credentials", "",
       "http://***@mirror.example.org/astra"},
      // APT decodes percent-escapes before its download method reads the
      // address: a line break, a space, a bracket or an '@' could come back.
      {"http://mirror.example.org/x%0aFilename%3a%20/var/tmp/pwned%0aY", "mirror-bad-character",
       "%"},
      {"http://mirror.example.org/astra%20stable", "mirror-bad-character", "%"},
      {"http://mirror.example.org/%5btrusted=yes%5d", "mirror-bad-character", "%"},
      {"http://mirror.example.org/a%2fb", "mirror-bad-character", "%"},
      {"http://reader.example.org%40x:y@mirror.example.org/astra", "mirror-credentials", "",
       "http://***@mirror.example.org/astra"},
      {"http://mirror.example.org%2eevil.example.org/astra", "mirror-bad-host"},
      // Credentials in any form, never shown: a '/' in the password, an '@'
      // in the path.
      {"http://reader.example.org:s3cr/et@mirror.example.org/astra", "mirror-credentials", "",
       "http://***@mirror.example.org/astra"},
      {"http://mirror.example.org/astra@x", "mirror-credentials", "", "http://***@x"},
      {"http://:pw@mirror.example.org/astra", "mirror-credentials", "",
       "http://***@mirror.example.org/astra"},
      {"http:///astra", "mirror-bad-host"},
      {"http://-mirror.example.org/astra", "mirror-bad-host"},
      {"http://mirror.example.org./astra", "mirror-bad-host"},  // an empty label
      {"http://mirror.example.org_1/astra", "mirror-bad-host"},
      {"http://mirror.example.org:/astra", "mirror-bad-port"},
      {"http://mirror.example.org:0/astra", "mirror-bad-port"},
      {"http://mirror.example.org:65536/astra", "mirror-bad-port"},
      {"http://mirror.example.org:08080/astra", "mirror-bad-port"},
      {"http://mirror.example.org:80x/astra", "mirror-bad-port"},
      {"http://mirror.example.org/astra/", "mirror-trailing-slash"},
      {"http://mirror.example.org/", "mirror-trailing-slash"},
      {"http://mirror.example.org//astra", "mirror-bad-path"},
      {"http://mirror.example.org/astra/../etc", "mirror-bad-path"},
      {"http://mirror.example.org/./astra", "mirror-bad-path"},
  };
  for (const Case& c : cases) {
    const auto refusal = core::mirror_refusal(c.url);
    if (!c.reason) {
      EXPECT_FALSE(refusal) << c.url << ": " << refusal.value_or("");
      continue;
    }
    ASSERT_TRUE(refusal) << c.url;
    // The address is shown with its control characters spelt out.
    std::string shown;
    for (const char ch : c.url)
      shown += static_cast<unsigned char>(ch) >= 0x20 ? std::string(1, ch)
               : ch == '\t'                           ? "\\x09"
               : ch == '\n'                           ? "\\x0A"
               : ch == '\r'                           ? "\\x0D"
                                                      : "\\x00";
    if (c.shown) shown = c.shown;
    const std::string reason =
        *c.character ? message(c.reason, {{"char", c.character}}) : message(c.reason);
    EXPECT_EQ(*refusal, message("bad-mirror", {{"url", shown}, {"reason", reason}})) << c.url;
  }
}

TEST(ListContents, WhatTheProgramWroteAndNothingElse) {
  using Kind = core::ListContents::Kind;
  const std::string mirror = "http://mirror.example.org/astra";
  const std::string branch(core::FrozenBranches.back());
  struct Case {
    const char* name;
    std::optional<std::string> list;
    Kind kind;
    std::string branch, mirror;
  };
  const Case cases[] = {
      {"no list", std::nullopt, Kind::None, "", ""},
      {"stable", core::sources_list(Subtree::Stable, ""), Kind::Stable, "", ""},
      {"frozen", core::sources_list(Subtree::Frozen, branch), Kind::Frozen, branch, ""},
      {"stable at a mirror", core::sources_list(Subtree::Stable, "", mirror), Kind::Stable, "",
       mirror},
      {"frozen at a mirror", core::sources_list(Subtree::Frozen, branch, mirror), Kind::Frozen,
       branch, mirror},
      {"another list", testing_support::fixture("old.list"), Kind::Other, "", ""},
      {"empty", std::string(), Kind::Other, "", ""},
      {"one entry more",
       core::sources_list(Subtree::Stable, "") + "deb http://x.example.org/ a b\n", Kind::Other, "",
       ""},
      {"main entry only", core::entry_line(Subtree::Stable, "", Repository::Main) + "\n",
       Kind::Other, "", ""},
      {"a branch not in the table", core::sources_list(Subtree::Frozen, "1.8.99"), Kind::Other, "",
       ""},
      {"two addresses",
       core::entry_line(Subtree::Stable, "", Repository::Main) + "\n" +
           core::entry_line(Subtree::Stable, "", Repository::Extended, mirror) + "\n",
       Kind::Other, "", ""},
      {"an address the program refuses", core::sources_list(Subtree::Stable, "", "ftp://m/astra"),
       Kind::Other, "", ""},
  };
  for (const Case& c : cases) {
    const core::ListContents got = core::classify_list(c.list);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.branch, c.branch) << c.name;
    EXPECT_EQ(got.mirror, c.mirror) << c.name;
  }
}

}  // namespace
