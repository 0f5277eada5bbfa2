#include "core/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace {

TEST(RunShell, ReportsTheWaitStatus) {
  struct Case {
    const char* command;
    bool exited;
    int code;  // exit status, or the signal
  };
  const Case cases[] = {
      {"true", true, 0},
      {"exit 3", true, 3},
      {"exit 255", true, 255},
      {"no-such-command-korvinet", true, 127},
      {"kill -TERM $$", false, SIGTERM},
      {"kill -KILL $$", false, SIGKILL},
      {"kill -INT $$", false, SIGINT},           // the child gets SIGINT's default back
      {"exec </dev/null; sleep 0.05", true, 0},  // a command that ignores its input
  };
  for (const Case& c : cases) {
    const int status = core::run_shell(c.command);
    ASSERT_NE(status, -1) << c.command;
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(status)) << c.command;
      EXPECT_EQ(WEXITSTATUS(status), c.code) << c.command;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.command;
      EXPECT_EQ(WTERMSIG(status), c.code) << c.command;
    }
  }
}

TEST(RunShell, EmptyCommandStartsNothingAndGivesOne) { EXPECT_EQ(core::run_shell(""), 1); }

TEST(RunShell, RunsTheWholeLineThroughTheShell) {
  EXPECT_TRUE(core::command_succeeded(core::run_shell("x=5; [ \"$x\" = 5 ] && test -n \"$PATH\"")));
  EXPECT_TRUE(core::command_succeeded(core::run_shell("[ \"$0\" = sh ]")));
}

TEST(RunShell, CallerSurvivesSigintAndSigquitWhileWaiting) {
  // The child signals its caller; the caller ignores both while it waits.
  const int status = core::run_shell("kill -INT $PPID; kill -QUIT $PPID; sleep 0.1; exit 4");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST(RunShell, RestoresTheCallersSignalStateAfterwards) {
  struct sigaction mine {
  }, before_int{}, after_int{}, after_quit{};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  sigaction(SIGINT, &mine, &before_int);
  sigset_t before_mask, after_mask;
  sigprocmask(SIG_SETMASK, nullptr, &before_mask);

  core::run_shell("exit 0");

  sigaction(SIGINT, &before_int, &after_int);
  sigaction(SIGQUIT, nullptr, &after_quit);
  sigprocmask(SIG_SETMASK, nullptr, &after_mask);
  EXPECT_EQ(after_int.sa_handler, mine.sa_handler);
  EXPECT_EQ(after_quit.sa_handler, SIG_DFL);
  EXPECT_EQ(sigismember(&after_mask, SIGCHLD), sigismember(&before_mask, SIGCHLD));
}

TEST(RunShell, ChildStartsWithTheCallersHandlersNotIgnored) {
  // SIGINT must be back to its default in the child, or Ctrl+C could not stop
  // a command the caller started.
  const int status = core::run_shell("trap - INT; kill -INT $$; exit 9");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
