#include "core/commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/fixtures.h"
#include "support/held_lock.h"

namespace {

using core::Outcome;
using Kind = core::Outcome::Kind;

// A script of the test's own that runs `body`, for run_words, which takes
// plain words.
std::string script(const testing_support::TempDir& dir, const std::string& body) {
  const std::string path = dir / "script";
  testing_support::write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The updater's way (no bound): the command's own outcome, whatever ends it.
TEST(RunWords, ReportsTheCommandsOutcome) {
  struct Case {
    const char* body;
    Outcome outcome;
  };
  const Case cases[] = {
      {"true", {Kind::Exited, 0}},
      {"exit 3", {Kind::Exited, 3}},
      {"exit 255", {Kind::Exited, 255}},
      {"kill -TERM $$", {Kind::Signalled, SIGTERM}},
      {"kill -KILL $$", {Kind::Signalled, SIGKILL}},
      {"kill -INT $$", {Kind::Signalled, SIGINT}},         // the child gets SIGINT's default back
      {"exec </dev/null; sleep 0.05", {Kind::Exited, 0}},  // a command that ignores its input
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    EXPECT_EQ(core::run_words(script(dir, c.body)), c.outcome) << c.body;
  }
}

// While it waits for a command that is never stopped, the caller is not
// ended by what its terminal sends (INT, QUIT), as system() is not; and its
// own signal state is as it was afterwards.
TEST(RunWords, CallerSurvivesSigintAndSigquitWhileWaiting) {
  testing_support::TempDir dir;
  EXPECT_EQ(core::run_words(script(dir, "kill -INT $PPID; kill -QUIT $PPID; sleep 0.1; exit 4")),
            (Outcome{Kind::Exited, 4}));
}

TEST(RunWords, RestoresTheCallersSignalStateAfterwards) {
  struct sigaction mine {
  }, before_int{}, after_int{}, after_quit{};
  mine.sa_handler = [](int) {};
  sigemptyset(&mine.sa_mask);
  sigaction(SIGINT, &mine, &before_int);
  sigset_t before_mask, after_mask;
  sigprocmask(SIG_SETMASK, nullptr, &before_mask);

  testing_support::TempDir dir;
  core::run_words(script(dir, "exit 0"));

  sigaction(SIGINT, &before_int, &after_int);
  sigaction(SIGQUIT, nullptr, &after_quit);
  sigprocmask(SIG_SETMASK, nullptr, &after_mask);
  EXPECT_EQ(after_int.sa_handler, mine.sa_handler);
  EXPECT_EQ(after_quit.sa_handler, SIG_DFL);
  EXPECT_EQ(sigismember(&after_mask, SIGCHLD), sigismember(&before_mask, SIGCHLD));
}

TEST(RunWords, ChildStartsWithTheCallersHandlersNotIgnored) {
  // SIGINT must be back to its default in the child, or Ctrl+C could not stop
  // a command the caller started.
  testing_support::TempDir dir;
  EXPECT_EQ(core::run_words(script(dir, "trap - INT; kill -INT $$; exit 9")),
            (Outcome{Kind::Signalled, SIGINT}));
}

using namespace std::chrono_literals;
using testing_support::message;

// A job without a lock, never stopped.
core::Job job(std::string_view words) { return {words, "", false}; }

TEST(Commands, ByteExact) {
  // The trailing space matters, since the script path is appended directly behind it.
  EXPECT_EQ(core::kTerminalPrefix, "fly-term --hide-menubar --hide-tabbar -e ");
  EXPECT_EQ(core::kRefreshWords, "apt update --error-on=any");
  EXPECT_EQ(core::kUpdateWords, "astra-update -A -r -T");
}

TEST(TerminalLine, OneWordAfterTheTerminalPrefix) {
  EXPECT_EQ(core::terminal_line("/tmp/korvinet-Ab12_z/run"),
            "fly-term --hide-menubar --hide-tabbar -e /tmp/korvinet-Ab12_z/run");
  EXPECT_EQ(
      core::terminal_script("apt update", "/tmp/korvinet-Ab12_z"),
      "#!/bin/sh\nexec 3<>/tmp/korvinet-Ab12_z/outcome 4</tmp/korvinet-Ab12_z/orders || exit 127\n"
      "echo started >&3\nwhile read -r order <&4; do\n  case $order in\n"
      "  run) if command -v apt >/dev/null 2>&1; then apt update 3>&- 4<&-; echo \"status $?\" "
      ">&3; else echo missing >&3; fi ;;\n"
      "  \"say \"*) printf '%s\\n' \"${order#say }\" ;;\n  esac\ndone\n");
}

TEST(TerminalLine, RefusesAnythingAShellWouldRead) {
  const char* paths[] = {"",          "relative/run", "/tmp/a b", "/tmp/a'b",
                         "/tmp/$(x)", "/tmp/a;b",     "/tmp/a\nb"};
  for (const char* path : paths) {
    EXPECT_EQ(core::terminal_line(path), "") << path;
    EXPECT_EQ(core::terminal_script("apt update", path), "") << path;
  }
  for (const char* words : {"", "echo 'x'", "a; b", "a\nb", "a $(b)", "a > b", "a\"b"})
    EXPECT_EQ(core::terminal_script(words, "/tmp/k"), "") << words;
}

TEST(Outcome, FromTheShellsStatus) {
  struct Case {
    int status;
    Outcome outcome;
  };
  // 129 to 192 stand for signals 1 to 64, by subtracting 128: 143 gives 15. 128 and anything from
  // 193 up lie outside that range and stay plain exit codes.
  const Case cases[] = {
      {0, {Kind::Exited, 0}},       {100, {Kind::Exited, 100}},  {127, {Kind::Exited, 127}},
      {128, {Kind::Exited, 128}},   {129, {Kind::Signalled, 1}}, {143, {Kind::Signalled, 15}},
      {192, {Kind::Signalled, 64}}, {193, {Kind::Exited, 193}},  {255, {Kind::Exited, 255}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Outcome::from_shell_status(c.status), c.outcome) << c.status;
}

TEST(Outcome, SuccessAndTheFailureNote) {
  struct Case {
    Outcome outcome;
    bool succeeded;
    std::string note;
  };
  // failure_note does not look at success: exit code 0 still gets the note for a code.
  const Case cases[] = {
      {{Kind::Exited, 0}, true, message("note-code", {{"number", "0"}})},
      {{Kind::Exited, 100}, false, message("note-code", {{"number", "100"}})},
      {{Kind::Signalled, 15}, false, message("note-signal", {{"number", "15"}})},
      {{Kind::NotStarted, 0}, false, message("note-not-started")},
      {{Kind::TerminalClosed, 0}, false, message("note-terminal-closed")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.succeeded(), c.succeeded) << c.note;
    EXPECT_EQ(core::failure_note(c.outcome), c.note);
  }
  // -1 means that no wait status was obtained. In a real one the exit code sits in the second
  // byte, so 3 << 8 is exit 3, while a bare low number is the signal that killed the process.
  EXPECT_EQ(Outcome::from_wait_status(-1), (Outcome{Kind::NotStarted, 0}));
  EXPECT_EQ(Outcome::from_wait_status(3 << 8), (Outcome{Kind::Exited, 3}));
  EXPECT_EQ(Outcome::from_wait_status(SIGKILL), (Outcome{Kind::Signalled, SIGKILL}));
}

// A fly-term of the given behaviour first on PATH, and a command `cmd` that
// exits, kills itself or sleeps as told, or (`cmd run-until-closed NAME`) says
// it runs (DIR/NAME.running) and runs until its terminal has been closed
// (DIR/NAME.closed), 30 s at most.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    script("cmd",
           "cd " + dir_.path() +
               "; case $1 in exit) exit $2;; signal) kill -$2 $$; sleep 5;; sleep) sleep $2;;"
               " run-until-closed) touch $2.running; i=0; while [ ! -e $2.closed ] &&"
               " [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done;; esac");
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void script(const std::string& name, const std::string& body) {
    testing_support::write_file(dir_ / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((dir_ / name).c_str(), 0755);
  }
  // fly-term logs its arguments, skips its options up to -e, then does `then`
  // with the command in "$@".
  void terminal(const std::string& then) {
    // The log is overwritten on each start, so it holds the latest run only. The last shift drops
    // -e itself and leaves just the command in "$@".
    script("fly-term", "printf '%s\\n' \"$*\" >" + dir_ / "fly-term.log" +
                           "\nwhile [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done; shift\n" +
                           then);
  }
  // The channel the program made, taken from the line the terminal got.
  std::string channel_dir() const {
    const std::string line = testing_support::read_file(dir_ / "fly-term.log");
    const size_t start = line.find("/tmp/korvinet-");
    // 20 characters are the 14 of "/tmp/korvinet-" plus a six-character suffix, which cuts the
    // path before "/run". An empty result means the fake terminal got no such path.
    return start == std::string::npos ? "" : line.substr(start, 20);
  }

  testing_support::TempDir dir_;
  std::string old_path_;
};

// How a terminal closes while its command `cmd run-until-closed NAME` runs:
// once the command runs, the script that started it ($!) is ended, then the
// command may go on.
std::string close_while_running(const std::string& name) {
  return " & until [ -e " + name + ".running ]; do sleep 0.01; done; kill -HUP $!; touch " + name +
         ".closed; exit 0";
}

TEST_F(Terminal, TheCommandsOwnOutcomeWhateverTheTerminalReturns) {
  struct Case {
    const char* name;
    std::string terminal;
    const char* words;
    Outcome expected;
    // How long a command may take to show up after its terminal returned:
    // long for those that show up late, short for the one that never does.
    std::chrono::milliseconds grace = 30s;
  };
  const Case cases[] = {
      {"inline success", "\"$@\"; exit 0", "cmd exit 0", {Kind::Exited, 0}},
      {"inline code", "\"$@\"; exit 0", "cmd exit 100", {Kind::Exited, 100}},
      {"inline signal", "\"$@\"; exit 0", "cmd signal TERM", {Kind::Signalled, SIGTERM}},
      {"command missing",
       "\"$@\"; exit 0",
       "no-such-command-korvinet",
       {Kind::NotStarted, 0, "no-such-command-korvinet: No such file or directory"}},
      {"a command's own 127", "\"$@\"; exit 0", "cmd exit 127", {Kind::Exited, 127}},
      {"terminal returns the opposite", "\"$@\"; exit 1", "cmd exit 0", {Kind::Exited, 0}},
      {"detached success",
       "setsid \"$@\" </dev/null >/dev/null 2>&1 & exit 0",
       "cmd exit 0",
       {Kind::Exited, 0}},
      {"detached code, late",
       "(sleep 0.5; exec \"$@\") </dev/null >/dev/null 2>&1 & exit 0",
       "cmd exit 7",
       {Kind::Exited, 7}},
      {"detached signal",
       "setsid \"$@\" </dev/null >/dev/null 2>&1 & exit 0",
       "cmd signal KILL",
       {Kind::Signalled, SIGKILL}},
      {"closed while running",
       "cd " + dir_.path() + "; \"$@\"" + close_while_running("inline"),
       "cmd run-until-closed inline",
       {Kind::TerminalClosed, 0}},
      {"detached, closed",
       "cd " + dir_.path() + "; \"$@\" </dev/null >/dev/null 2>&1" +
           close_while_running("detached"),
       "cmd run-until-closed detached",
       {Kind::TerminalClosed, 0}},
      {"terminal fails to start it", "exit 1", "cmd exit 0", {Kind::NotStarted, 0}},
      {"terminal returns but never starts it",
       "exit 0",
       "cmd exit 0",
       {Kind::NotStarted, 0},
       500ms},
  };
  for (const Case& c : cases) {
    terminal(c.terminal);
    EXPECT_EQ(core::run_in_terminal(job(c.words), {}, c.grace), c.expected) << c.name;
    const std::string channel = channel_dir();
    ASSERT_FALSE(channel.empty()) << c.name;
    EXPECT_FALSE(std::filesystem::exists(channel)) << c.name << ": " << channel << " left behind";
  }
}

// The terminal gets one word: a script of the program's own, in its private
// directory, that no one else may read, change or run.
TEST_F(Terminal, GetsOnePrivateScriptToRun) {
  terminal("[ $# -eq 1 ] || exit 1; stat -c '%a %u %F' \"$1\" \"${1%/*}\" >" + dir_ / "modes" +
           "; \"$@\"; exit 0");
  EXPECT_EQ(core::run_in_terminal(job("cmd exit 0"), {}, 2s), (Outcome{Kind::Exited, 0}));
  const std::string owner = std::to_string(::getuid());
  EXPECT_EQ(testing_support::read_file(dir_ / "modes"),
            "700 " + owner + " regular file\n700 " + owner + " directory\n");
}

TEST_F(Terminal, WaitsForADetachedCommandToEnd) {
  terminal("(sleep 0.1; exec \"$@\") </dev/null >/dev/null 2>&1 & exit 0");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(core::run_in_terminal(job("cmd sleep 1"), {}, 30s), (Outcome{Kind::Exited, 0}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s) << "returned before the command ended";
}

TEST_F(Terminal, NoTerminalOnPath) {
  ::setenv("PATH", "/nonexistent-korvinet", 1);
  EXPECT_EQ(core::run_in_terminal(job("cmd exit 0"), {}, 2s),
            (Outcome{Kind::NotStarted, 0, "fly-term: No such file or directory"}));
}

// The terminal starts the command only once the wait for it has ended (the
// cue DIR/go), and says when it has tried (DIR/tried).
TEST_F(Terminal, ACommandThatStartsAfterTheWaitEndedDoesNotRun) {
  terminal("(until [ -e " + dir_ / "go" + " ]; do sleep 0.01; done; \"$@\"; touch " +
           dir_ / "tried" + ") </dev/null >/dev/null 2>&1 & exit 0");
  EXPECT_EQ(core::run_in_terminal(job("touch " + dir_ / "ran"), {}, 200ms),
            (Outcome{Kind::NotStarted, 0}));
  testing_support::write_file(dir_ / "go", "");
  for (int i = 0; i < 3000 && !std::filesystem::exists(dir_ / "tried"); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "tried")) << "the terminal never tried";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran")) << "reported as not started, yet it ran";
}

// A job's terminal shows why it waits, then runs the command once the lock
// is free (the holder ends once the terminal has shown something).
TEST_F(Terminal, TheWaitIsShownInTheTerminal) {
  terminal("\"$@\" >" + dir_ / "shown" + "; exit 0");
  auto apt = std::make_unique<testing_support::HeldLock>(dir_ / "lock", "apt-get");
  ASSERT_TRUE(apt->held());
  const std::string pid = std::to_string(apt->pid());
  std::thread ender([&] {
    for (int i = 0; i < 3000 && testing_support::read_file(dir_ / "shown").empty(); ++i)
      std::this_thread::sleep_for(10ms);
    apt->release();
  });
  const core::Outcome outcome =
      core::run_in_terminal({"cmd exit 0", dir_ / "lock", false}, {.wait = 10s}, 2s);
  ender.join();
  EXPECT_EQ(outcome, (Outcome{Kind::Exited, 0}));
  EXPECT_EQ(testing_support::read_file(dir_ / "shown"),
            message("lock-waiting",
                    {{"lock", dir_ / "lock"},
                     {"holder", message("holder", {{"program", "apt-get"}, {"pid", pid}})},
                     {"seconds", "10"}}) +
                "\n");
}

// Says what it is told (then does `on_say`) and ends each run as the next of
// `outcomes` says, doing `during` meanwhile.
class ScriptedConsole : public core::Console {
 public:
  void say(const std::string& line) override {
    said.push_back(line);
    if (on_say) on_say();
  }
  Outcome run(const core::Job&, std::optional<std::chrono::seconds> limit) override {
    limits.push_back(limit);
    if (during) during(limits.size());
    return limits.size() <= outcomes.size() ? outcomes[limits.size() - 1]
                                            : Outcome{Kind::Exited, 0};
  }
  std::vector<Outcome> outcomes;
  std::function<void(size_t run)> during;
  std::function<void()> on_say;
  std::vector<std::string> said;
  std::vector<std::optional<std::chrono::seconds>> limits;
};

class Jobs : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  std::string lock_ = dir_ / "lists.lock";
  ScriptedConsole console_;
};

TEST_F(Jobs, AFreeLockIsNotWaitedFor) {
  console_.outcomes = {{Kind::Exited, 100}};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(core::run_job({"apt update", lock_, true}, {.wait = 5s, .refresh = 90s}, console_),
            (Outcome{Kind::Exited, 100}))
      << "a failure with the lock free is the command's own";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(console_.limits, (std::vector<std::optional<std::chrono::seconds>>{90s}));
  EXPECT_TRUE(console_.said.empty());
  core::run_job({"astra-update", lock_, false}, {}, console_);
  EXPECT_EQ(console_.limits.back(), std::nullopt) << "the update is never stopped";
}

TEST_F(Jobs, ALockHeldPastTheWaitNamesItsHolder) {
  testing_support::HeldLock apt(lock_, "apt");
  ASSERT_TRUE(apt.held());
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = core::run_job({"apt update", lock_, true}, {.wait = 1s}, console_);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  const std::string holder =
      message("holder", {{"program", "apt"}, {"pid", std::to_string(apt.pid())}});
  EXPECT_EQ(outcome.kind, Kind::Busy);
  EXPECT_EQ(outcome.number, apt.pid());
  EXPECT_EQ(core::failure_note(outcome),
            message("note-busy", {{"lock", lock_}, {"seconds", "1"}, {"holder", holder}}));
  EXPECT_TRUE(console_.limits.empty()) << "run while the lock was held";
  EXPECT_EQ(console_.said,
            (std::vector<std::string>{
                message("lock-waiting", {{"lock", lock_}, {"holder", holder}, {"seconds", "1"}})}));
}

// Another process takes the lock between the look and the command's own
// try: the command fails on it, and runs again once the lock is free (the
// other process ends once the wait for it has been told).
TEST_F(Jobs, ARaceLostJustAfterTheWaitIsRunAgain) {
  std::unique_ptr<testing_support::HeldLock> apt;
  console_.outcomes = {{Kind::Exited, 100}, {Kind::Exited, 0}};
  console_.during = [&](size_t run) {
    if (run == 1) apt = std::make_unique<testing_support::HeldLock>(lock_, "apt");
  };
  console_.on_say = [&] { apt->release(); };
  EXPECT_EQ(core::run_job({"apt update", lock_, true}, {.wait = 10s}, console_),
            (Outcome{Kind::Exited, 0}));
  EXPECT_EQ(console_.limits.size(), 2u);
  EXPECT_EQ(console_.said.size(), 1u) << "the second wait is told";
}

// A script in `dir` that starts a child of its own, writes its pid to
// DIR/child and waits; with `stubborn`, both ignore TERM.
std::string group_script(const testing_support::TempDir& dir, bool stubborn) {
  const std::string path = dir / (stubborn ? "stubborn" : "polite");
  testing_support::write_file(path, std::string("#!/bin/sh\n") +
                                        (stubborn ? "trap '' TERM\n" : "") +
                                        "sleep 60 &\necho $! >" + dir / "child" + "\nwait\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

bool gone(const std::string& pid) {
  for (int i = 0; i < 100; ++i) {
    std::string stat = testing_support::read_file("/proc/" + pid + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Past its limit (2 s) a command that heeds TERM ends before the KILL that
// follows 5 s later; one that ignores it ends at that KILL.
TEST(RunWords, StoppedPastItsLimitWithItsWholeGroup) {
  struct Case {
    bool stubborn;
    std::chrono::milliseconds at_least, less_than;
  };
  const Case cases[] = {{false, 2000ms, 7000ms}, {true, 7000ms, 30000ms}};
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const std::string script = group_script(dir, c.stubborn);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = core::run_words(script, 2s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome, (Outcome{Kind::TimedOut, 2, message("note-timed-out", {{"seconds", "2"}})}));
    EXPECT_GE(took, c.at_least) << c.stubborn;
    EXPECT_LT(took, c.less_than) << c.stubborn;
    std::string child = testing_support::read_file(dir / "child");
    while (!child.empty() && child.back() == '\n') child.pop_back();
    ASSERT_FALSE(child.empty());
    EXPECT_TRUE(gone(child)) << "its child " << child << " outlived it";
  }
}

// A signal that would end the caller ends the command first, and the caller
// goes on (to a rollback). The command itself sends it, once it runs.
TEST(RunWords, TheCallersSignalsGoToTheCommand) {
  testing_support::TempDir dir;
  const std::string script = dir / "interrupts-its-caller";
  testing_support::write_file(script, "#!/bin/sh\nkill -INT $PPID\nexec sleep 30\n");
  ::chmod(script.c_str(), 0755);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = core::run_words(script, 60s);
  EXPECT_EQ(outcome, (Outcome{Kind::Signalled, SIGINT}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
