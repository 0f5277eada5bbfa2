/*
 * Checks unified_diff against diffs written out by hand, then lets patch(1) apply the diffs of 200
 * generated pairs and compares the files. The table fixes the exact text, the rounds only the
 * effect, and they need patch on the PATH.
 */
#include "core/diff.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixtures.h"

namespace {

using core::FileState;

FileState text(const std::string& content) { return FileState::regular(content); }

TEST(UnifiedDiff, AsDiffWritesIt) {
  struct Case {
    const char* name;
    FileState before, after;
    std::string diff;
  };
  const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const Case cases[] = {
      {"the same", text("a\n"), text("a\n"), ""},
      {"none either side", FileState::none(), FileState::none(), ""},
      {"made", FileState::none(), text("a\nb\n"),
       "--- /dev/null\n+++ /f\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"removed", text("a\n"), FileState::none(), "--- /f\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n"},
      {"emptied", text("a\n"), text(""), "--- /f\n+++ /f\n@@ -1 +0,0 @@\n-a\n"},
      {"one line in the middle, three of context", text(ten),
       text("1\n2\n3\n4\n5\nfive\n7\n8\n9\n10\n"),
       "--- /f\n+++ /f\n@@ -3,7 +3,7 @@\n 3\n 4\n 5\n-6\n+five\n 7\n 8\n 9\n"},
      {"two changes far apart: two hunks", text(ten), text("one\n2\n3\n4\n5\n6\n7\n8\n9\nten\n"),
       "--- /f\n+++ /f\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n@@ -7,4 +7,4 @@\n 7\n 8\n "
       "9\n-10\n+ten\n"},
      {"no line feed at the end", text("a\nb"), text("a\nc"),
       "--- /f\n+++ /f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
       "\\ No newline at end of file\n"},
      {"a link", FileState{FileState::Kind::Link, "/x"}, text("a\n"),
       "--- /f\n+++ /f\n@@ -1 +1 @@\n--> /x\n+a\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::unified_diff("/f", c.before, c.after), c.diff) << c.name;
}

// Whatever the two files, patch(1) makes the second of the first with the
// diff, fuzz refused.
TEST(UnifiedDiff, PatchMakesTheSecondOfTheFirst) {
  testing_support::TempDir dir;
  // A fixed seed gives the same pairs on each run, so a failing round can be repeated.
  unsigned seed = 7;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 200; ++round) {
    std::string a, b;
    for (unsigned n = next() % 30; n > 0; --n) a += std::string(1, "abcde"[next() % 5]) + "\n";
    b = a;
    for (unsigned edits = next() % 6; edits > 0; --edits) {
      // Each line is a letter and a line feed, so an even offset is the start of a line: 10 bytes
      // are 5 lines, and the offset is one of 0, 2, 4, 6, 8.
      const size_t lines = b.size() / 2, at = lines ? (next() % lines) * 2 : 0;
      if (next() % 2 && lines)
        b.erase(at, 2);
      else
        b.insert(at, std::string(1, "abcdefgh"[next() % 8]) + "\n");
    }
    // About one round in five loses its last line feed, to reach the "No newline" marker.
    if (next() % 5 == 0 && !b.empty()) b.pop_back();
    const std::string diff = core::unified_diff(dir / "f", text(a), text(b));
    testing_support::write_file(dir / "f", a);
    testing_support::write_file(dir / "p", diff);
    if (!diff.empty()) {
      const std::string patch =
          "patch -F0 -s --no-backup-if-mismatch " + dir / "f" + " " + dir / "p";
      ASSERT_EQ(std::system(patch.c_str()), 0) << diff;
    }
    // When the diff was empty patch did not run, so this also proves that the two texts were
    // equal.
    ASSERT_EQ(testing_support::read_file(dir / "f"), b) << diff;
  }
}

}  // namespace
