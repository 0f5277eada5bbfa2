/*
 * Checks how a lock file's holder is found and how a turn on the host is taken, waited for and
 * refused. A HeldLock stands for the other program, and its pid and name are what the code under
 * test must report. Lines told during a wait collect in told_, where an empty line marks the
 * wait's end.
 */
#include "core/locks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "support/fixtures.h"
#include "support/held_lock.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::HeldLock;
using testing_support::message;

class Locks : public ::testing::Test {
 protected:
  std::string holder_text(const HeldLock& lock, const char* name) const {
    return message("holder", {{"program", name}, {"pid", std::to_string(lock.pid())}});
  }
  testing_support::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const std::string path_ = dir_ / "lock";
  std::vector<std::string> told_;
  core::Waiting tell_ = [this](const std::string& line) { told_.push_back(line); };
};

TEST_F(Locks, TheHolderIsNamedAndGoneWithItsProcess) {
  EXPECT_EQ(core::lock_holder(path_), std::nullopt) << "no file";
  HeldLock apt(path_, "apt-get");
  ASSERT_TRUE(apt.held());
  EXPECT_EQ(core::lock_holder(path_), (core::Holder{apt.pid(), "apt-get"}));
  apt.release();
  EXPECT_EQ(core::lock_holder(path_), std::nullopt) << "a killed holder leaves no lock";
}

// A process may give itself any name: the one shown is printable.
TEST_F(Locks, AHoldersNameIsShownPrintable) {
  HeldLock odd(path_, "a\x1b[2J\nb");
  ASSERT_TRUE(odd.held());
  // The escape byte and the newline each become one question mark, while the printable [2J stays.
  EXPECT_EQ(core::lock_holder(path_)->program, "a?[2J?b");
}

TEST_F(Locks, OneTurnAtATime) {
  core::HostTurn first(path_, 0s, tell_);
  ASSERT_TRUE(first.held()) << first.refusal();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask 07777 keeps the set-id and sticky bits in the comparison, so the mode must be exactly
  // 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A different file from path_, so the refusal below comes from this holder and not from first.
  HeldLock other(dir_ / "other", "korvinet-apply");
  ASSERT_TRUE(other.held());
  const auto start = Clock::now();
  core::HostTurn refused(dir_ / "other", 1s, tell_);
  EXPECT_GE(Clock::now() - start, 1s);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_FALSE(refused.held());
  EXPECT_TRUE(refused.busy());
  const std::string holder = holder_text(other, "korvinet-apply");
  EXPECT_EQ(refused.refusal(), message("host-busy", {{"holder", holder}, {"seconds", "1"}}));
  EXPECT_EQ(told_, (std::vector<std::string>{
                       message("host-waiting", {{"holder", holder}, {"seconds", "1"}}), ""}));
}

// The other run ends once the wait for it has been told, however long that
// took to come.
TEST_F(Locks, ATurnWaitedForIsTakenWhenTheOtherEnds) {
  HeldLock other(path_, "korvinet");
  ASSERT_TRUE(other.held());
  // Releasing from inside the callback fixes the order without a sleep to tune: the wait is
  // reported before the lock goes. The callback also runs for the closing empty line, so release()
  // must bear a second call.
  const core::Waiting tell_and_end = [&](const std::string& line) {
    told_.push_back(line);
    other.release();
  };
  const auto start = Clock::now();
  core::HostTurn turn(path_, 10s, tell_and_end);
  EXPECT_TRUE(turn.held()) << turn.refusal();
  EXPECT_LT(Clock::now() - start, 5s) << "it should pass on at the end, not at the deadline";
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_EQ(told_.back(), "") << "the wait's end is told";
}

// A lock file that another user made, or may write, is not the host's turn:
// anyone could hold it to keep every change off the host.
TEST_F(Locks, ALockFileOthersMayWriteIsRefused) {
  struct Case {
    const char* name;
    mode_t mode;
  };
  const Case cases[] = {{"group-writable", 0620}, {"world-writable", 0606}};
  for (const Case& c : cases) {
    // The mode is set by chmod after the write, since one given at creation would be cut down by
    // the umask.
    testing_support::write_file(path_, "");
    ::chmod(path_.c_str(), c.mode);
    core::HostTurn turn(path_, 0s, tell_);
    EXPECT_FALSE(turn.held()) << c.name;
    // Nobody holds the lock here, so the refusal must not look like one that waiting could cure.
    EXPECT_FALSE(turn.busy()) << c.name;
    EXPECT_EQ(turn.refusal(),
              message("host-lock-failed", {{"path", path_}, {"reason", message("access-denied")}}))
        << c.name;
  }
  ::unlink(path_.c_str());
  ASSERT_EQ(::symlink("/etc/passwd", path_.c_str()), 0);
  EXPECT_FALSE(core::HostTurn(path_, 0s, tell_).held()) << "a link is not followed";
}

TEST_F(Locks, WaitWhileHeldEndsAtTheDeadlineWithTheHolder) {
  HeldLock dpkg(path_, "dpkg");
  ASSERT_TRUE(dpkg.held());
  const auto line = [](const core::Holder& h) { return "held by " + h.text(); };
  const auto found = core::wait_while_held(path_, Clock::now() + 200ms, line, tell_);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, dpkg.pid());
  EXPECT_EQ(told_, (std::vector<std::string>{"held by " + holder_text(dpkg, "dpkg"), ""}));
  dpkg.release();
  // Cleared so that the last check sees only what the second call tells.
  told_.clear();
  EXPECT_EQ(core::wait_while_held(path_, Clock::now() + 10s, line, tell_), std::nullopt);
  EXPECT_TRUE(told_.empty()) << "a free lock is not waited for";
}

}  // namespace
