/*
 * Checks reading a file's first line: where it ends, how long it may be, what it costs and which
 * message a failure carries. Most tests go through the fixture's read(), which uses one handle for
 * all reads of a test and checks after each that it is closed and no descriptor is left open.
 * Files are made in a temporary directory of the fixture.
 */
#include "core/first_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/temp_dir.h"

namespace {

using testing_support::open_fd_count;
using testing_support::TempDir;
using testing_support::write_file;

class FirstLineTest : public ::testing::Test {
 protected:
  core::FirstLine read(const std::string& path) {
    // The count is taken around the call, so a descriptor lost outside handle_ is noticed as well.
    const int before = open_fd_count();
    core::FirstLine line = core::read_first_line(handle_, path);
    EXPECT_FALSE(handle_.is_open()) << "the handle must be closed after " << path;
    EXPECT_EQ(open_fd_count(), before) << "a descriptor leaked reading " << path;
    return line;
  }

  TempDir dir_;
  core::Fd handle_;
};

TEST_F(FirstLineTest, BytesUpToTheFirstLineEnd) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The NUL row needs explicit lengths, or the string would end at the NUL. The "\xFF\xFE"
  // literals stand apart from "1.8" because a hex escape would swallow the digit 1.
  const Case cases[] = {
      {"empty file", "", ""},
      {"LF", "1.8.3\n", "1.8.3"},
      {"CR LF", "1.8.3\r\n", "1.8.3"},
      {"CR alone", "1.8.3\rrest", "1.8.3"},
      {"only a CR", "\r", ""},
      {"starts with LF", "\n1.8.3\n", ""},
      {"no line end", "1.8.3", "1.8.3"},
      {"several lines", "1.8.4\n1.8.3\n", "1.8.4"},
      {"spaces kept", " 1.8.2 \n", " 1.8.2 "},
      {"NUL inside", std::string("1.8\0.3\n", 7), std::string("1.8\0.3", 6)},
      {"invalid UTF-8 kept",
       "\xFF\xFE"
       "1.8\n",
       "\xFF\xFE"
       "1.8"},
      {"LF before CR", "a\nb\rc", "a"},
  };
  for (const Case& c : cases) {
    write_file(dir_ / "f", c.content);
    const core::FirstLine line = read(dir_ / "f");
    EXPECT_TRUE(line.ok()) << c.name;
    EXPECT_EQ(line.text, c.expected) << c.name;
  }
}

TEST_F(FirstLineTest, LinesLongerThanAnyBuffer) {
  // The lengths put the line end around the 64 KiB mark. With 64 KiB - 1, the CR is the last byte
  // of the first 64 KiB and the LF the first byte after it.
  for (const size_t length : {size_t{64 * 1024 - 1}, size_t{64 * 1024}, size_t{64 * 1024 + 1},
                              size_t{5 * 1024 * 1024 + 7}}) {
    std::string content(length, 'x');
    // One differing byte in the middle shows up pieces joined in the wrong order, which a run of
    // equal bytes would hide.
    content[length / 2] = 'y';
    write_file(dir_ / "long", content + "\r\ntail");
    const core::FirstLine line = read(dir_ / "long");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.text, content) << length;
  }
}

TEST_F(FirstLineTest, HugeLineCostsLinearTime) {
  // Doubling the line must not much more than double the time: a reader that
  // copies or rescans what it has read grows quadratically. The time is this
  // thread's CPU time, the least of three reads, so that other work on the
  // machine does not count.
  const auto cpu_seconds = [] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  const auto time_for = [&](size_t length) {
    write_file(dir_ / "huge", std::string(length, 'v'));
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const double start = cpu_seconds();
      const core::FirstLine line = read(dir_ / "huge");
      best = std::min(best, cpu_seconds() - start);
      // Makes sure the time measured was spent on reading the whole line.
      EXPECT_EQ(line.text.size(), length);
    }
    return best;
  };
  // Both sizes above the allocator's largest heap block, so that both read
  // into fresh memory.
  const double small = time_for(48 << 20), large = time_for(192 << 20);
  // The line grows by a factor of 4, so linear work takes about 4 times as long and quadratic work
  // about 16 times. The limit of 12 lies between them, and 0.05 s absorbs noise when the small
  // time is tiny.
  EXPECT_LT(large, 12 * small + 0.05) << small << " s for 48 MiB, " << large << " s for 192 MiB";
}

TEST_F(FirstLineTest, ErrorsCarryTheFileErrorMessages) {
  write_file(dir_ / "file", "1.8.3\n");
  ::mkdir((dir_ / "dir").c_str(), 0755);
  ::symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str());
  ::symlink((dir_ / "loop").c_str(), (dir_ / "loop").c_str());
  struct Case {
    std::string path;
    const char* message;
  };
  // The link named loop points to itself, which gives ELOOP, number 40 on Linux. A name of 300
  // characters exceeds the usual limit of 255.
  const Case cases[] = {
      {dir_ / "missing", "File not found"},
      {dir_ / "missing-dir/file", "File not found"},
      {dir_ / "dangling", "File not found"},
      {dir_ / "dir", "Access denied"},  // opens, then fails at the read
      {dir_ / "file/below", "Access denied"},
      {dir_ / "loop", "Unknown Run-Time error : 040"},
      {dir_ / std::string(300, 'n'), "Invalid filename"},
  };
  for (const Case& c : cases) {
    const core::FirstLine line = read(c.path);
    EXPECT_FALSE(line.ok()) << c.path;
    EXPECT_EQ(line.message(), c.message) << c.path;
    EXPECT_TRUE(line.text.empty());
  }
}

TEST_F(FirstLineTest, FifoWithoutWriterReadsAsEmptyInsteadOfWaiting) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  // An ordinary blocking open would wait here for a writer, so a regression would show as a hang,
  // not as a failed check.
  const core::FirstLine line = read(dir_ / "fifo");
  EXPECT_TRUE(line.ok()) << line.message();
  EXPECT_EQ(line.text, "");
}

TEST_F(FirstLineTest, ReusesTheCallersStringAndEmptiesItOnError) {
  write_file(dir_ / "a", std::string(100000, 'a') + "\n");
  // Old content must be replaced, not appended to. This overload returns 0 or the errno value and
  // fills the caller's string.
  std::string line = "previous";
  EXPECT_EQ(core::read_first_line(handle_, dir_ / "a", line), 0);
  EXPECT_EQ(line, std::string(100000, 'a'));
  EXPECT_EQ(core::read_first_line(handle_, dir_ / "absent", line), ENOENT);
  // The string still held the line from the successful read, which must not pass for the content
  // of the absent file.
  EXPECT_EQ(line, "");
  EXPECT_FALSE(handle_.is_open());
}

TEST_F(FirstLineTest, FollowsSymbolicLinks) {
  write_file(dir_ / "target", "1.8.5\n");
  ::symlink((dir_ / "target").c_str(), (dir_ / "link").c_str());
  EXPECT_EQ(read(dir_ / "link").text, "1.8.5");
}

TEST_F(FirstLineTest, ReusedHandleIsClosedAgainAfterAnError) {
  write_file(dir_ / "a", "one\n");
  EXPECT_EQ(read(dir_ / "a").text, "one");
  // The failed open sits between two good reads on the same handle, so any state it left behind
  // would spoil the next one.
  EXPECT_FALSE(read(dir_ / "absent").ok());
  EXPECT_EQ(read(dir_ / "a").text, "one");
}

}  // namespace
