#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/messages.h"

namespace core {

/// Opens a command in the Fly desktop's terminal, menu bar and tab bar hidden.
inline constexpr std::string_view kTerminalPrefix = "fly-term --hide-menubar --hide-tabbar -e ";

/// Refreshes the package indexes. Without --error-on=any, apt treats a
/// repository it cannot reach or does not trust as a warning and ends with 0:
/// the indexes would be reported as refreshed when they were not.
inline constexpr std::string_view kRefreshWords = "apt update --error-on=any";
/// The same refresh without a terminal (korvinet-apply): apt-get is APT's
/// interface for scripts, where apt starts by warning that its own is not.
inline constexpr std::string_view kScriptRefreshWords = "apt-get update --error-on=any";
/// Runs the OS updater.
inline constexpr std::string_view kUpdateWords = "astra-update -A -r -T";

/// How a command ended, as far as the program could learn it.
struct Outcome {
  enum class Kind {
    Exited,          // ended with exit code `number`
    Signalled,       // ended by signal `number`
    NotStarted,      // never started: no terminal, or it could not run the command
    TerminalClosed,  // started, then gone without a report: its terminal was closed
    Busy,            // never run: another process held its lock, pid `number`, past the wait
    TimedOut,        // stopped after `number` seconds, its bound
    Interrupted,     // never run: signal `number` ended the run while it waited for its lock
  };
  Kind kind = Kind::NotStarted;
  int number = 0;
  // Busy and TimedOut: the note, which names the lock and its holder;
  // NotStarted: why, when known ("astra-update: No such file or directory").
  std::string detail;

  Outcome() = default;
  Outcome(Kind k, int n, std::string d = "") : kind(k), number(n), detail(std::move(d)) {}

  bool succeeded() const { return kind == Kind::Exited && number == 0; }
  bool operator==(const Outcome&) const = default;

  /// The outcome a wait status stands for (-1: not started).
  static Outcome from_wait_status(int status);
  /// The outcome a shell's "$?" stands for: 129 to 192 mean the signal
  /// above 128, as the shell reports a command a signal ended.
  static Outcome from_shell_status(int status);
};

/// An outcome's name in the JSON: "exited", "signalled", "not-started",
/// "closed", "busy", "timed-out" or "interrupted".
const char* outcome_name(Outcome::Kind kind);

/// How a failed command ended, for the program's messages: "код N",
/// "сигнал N", "команда не запущена" (with its reason, when known),
/// "терминал закрыт до завершения команды", "прервано сигналом N", or the
/// lock and its holder, or the bound it passed.
std::string failure_note(const Outcome& outcome);
/// The same with which of the program's notes it is (for a lock held or a
/// bound passed, the note its detail was said with).
Said failure_said(const Outcome& outcome);

/// How long a face lets a command wait and run.
struct Bounds {
  /// For a lock that another process holds: the host's turn, APT's, dpkg's.
  std::chrono::seconds wait{60};
  /// For a stoppable command run directly (the refresh): far above what a
  /// refresh of the vendor's two repositories takes over a slow line.
  std::chrono::seconds refresh{600};
};

/// One command of constant words (kRefreshWords, kUpdateWords), the lock it
/// takes and whether it may be stopped.
struct Job {
  std::string_view words;
  /// The lock the command itself takes (APT's lists lock, dpkg's frontend
  /// lock): while another process holds it the job waits instead of
  /// failing on it. Empty: none.
  std::string lock;
  /// Stopped past Bounds::refresh when run directly. The update never is: an
  /// interrupted dpkg is worse than a long wait.
  bool stoppable = false;
  /// The words when run without a terminal, where they differ (the refresh:
  /// kScriptRefreshWords); empty: `words`.
  std::string_view script_words = {};
};

/// How a job is run: in the desktop's terminal for the window, directly for
/// korvinet-apply. What a run needs may be made ready before the run writes
/// anything (the terminal's channel), so that a run that could not refresh
/// does not switch the list.
class Runner {
 public:
  using Run = std::function<Outcome(const Job& job)>;
  /// Empty when the job can run, else why not in the program's words.
  using Prepare = std::function<Said(const Job& job)>;

  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Runner> &&
                                                    std::is_invocable_r_v<Outcome, F&, const Job&>>>
  Runner(F run) : run_(std::move(run)) {}  // NOLINT: a function that runs jobs is a runner
  Runner(Run run, Prepare prepare) : run_(std::move(run)), prepare_(std::move(prepare)) {}

  Outcome operator()(const Job& job) const { return run_(job); }
  Said prepare(const Job& job) const { return prepare_ ? prepare_(job) : Said{}; }

 private:
  Run run_;
  Prepare prepare_;
};

/// Where a job's command runs and its waiting is told.
class Console {
 public:
  virtual ~Console() = default;
  /// Tells the user one line (why the command waits).
  virtual void say(const std::string& line) = 0;
  /// Runs the job's command once; stopped past `limit`, when there is one.
  virtual Outcome run(const Job& job, std::optional<std::chrono::seconds> limit) = 0;
};

/// Runs `job` through `console` in its turn: while another process holds the
/// job's lock it waits (saying so) up to `bounds.wait`; a command that failed
/// while another process took the lock meanwhile (a race lost just after the
/// wait) runs again within the same bound. Busy when the lock stayed held;
/// Interrupted when a signal held (HeldSignals) ended the wait.
Outcome run_job(const Job& job, const Bounds& bounds, Console& console);

/// korvinet-apply's runner: each job's script words run directly
/// (run_words), its waiting told on standard error.
Runner run_directly(Bounds bounds = {});

/// Runs `words` (split at spaces, the first found on PATH) without a shell or
/// a terminal, in a process group of its own, waiting as POSIX system()
/// does (SIGINT and SIGQUIT ignored and SIGCHLD blocked in the caller while
/// it waits, all restored in the child). Its
/// input is /dev/null and its output goes to standard error, so that standard
/// output stays the caller's. With a `limit`, the group gets the signals
/// that would end the caller (INT, TERM, HUP, QUIT; held meanwhile) and, past
/// the limit, TERM, then KILL 5 s later: TimedOut; and the command dies with
/// the caller, however the caller ends (a killed run leaves no APT behind).
/// Without one it is never stopped, and a signal to the caller's terminal
/// does not reach it.
Outcome run_words(std::string_view words, std::optional<std::chrono::seconds> limit = std::nullopt);

/// The script the terminal runs for `words`. It talks with the program
/// through two pipes in `channel` (a directory the program made for this one
/// run): it reports on "outcome" that it has started and how each run of the
/// command ended, and takes its orders from "orders": "run" runs the
/// command, "say TEXT" shows TEXT, the pipe's end ends the script. Empty when
/// `words` or `channel` hold anything but plain words and a plain path.
std::string terminal_script(std::string_view words, const std::string& channel);

/// The line that opens `script` in the Fly desktop's terminal. The terminal
/// gets the script's path as one word: terminals differ in how they take the
/// words after -e (as a program and its arguments, as one command string, or
/// joined and split again), and all of them run a single plain path alike.
/// Empty when `script` is not a plain absolute path.
std::string terminal_line(const std::string& script);

/// Runs `job` in one terminal, as run_job does, and waits for the command
/// itself, not only for the terminal: a terminal that hands the command to
/// another process and returns at once is followed by a wait for that
/// command's report or end. When the terminal returned successfully, the
/// command has `start_grace` to show up; otherwise it counts as not started.
/// Nothing run in the terminal is stopped: it is the user's to watch and
/// close.
Outcome run_in_terminal(const Job& job, const Bounds& bounds = {},
                        std::chrono::milliseconds start_grace = std::chrono::seconds(10));

/// The window's runner: each job run in a terminal as run_in_terminal runs
/// it, its private channel made when the job is prepared (a /tmp that cannot
/// hold it stops the run before anything is written), and its wait done
/// through `around` (the window: while it keeps itself alive).
using Around = std::function<Outcome(const std::function<Outcome()>& wait)>;
Runner in_terminal(Bounds bounds = {}, Around around = {});

}  // namespace core
