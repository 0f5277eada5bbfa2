#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace core {

/// Opens a command in the Fly desktop's terminal, menu bar and tab bar hidden.
inline constexpr std::string_view kTerminalPrefix = "fly-term --hide-menubar --hide-tabbar -e ";

/// Refreshes the package indexes. Without --error-on=any, apt treats a
/// repository it cannot reach or does not trust as a warning and ends with 0:
/// the indexes would be reported as refreshed when they were not.
inline constexpr std::string_view kRefreshWords = "apt update --error-on=any";
/// Runs the OS updater.
inline constexpr std::string_view kUpdateWords = "astra-update -A -r -T";

/// How a command ended, as far as the program could learn it.
struct Outcome {
  enum class Kind {
    Exited,          // ended with exit code `number`
    Signalled,       // ended by signal `number`
    NotStarted,      // never started: no terminal, or it could not run the command
    TerminalClosed,  // started, then gone without a report: its terminal was closed
  };
  Kind kind = Kind::NotStarted;
  int number = 0;

  bool succeeded() const { return kind == Kind::Exited && number == 0; }
  bool operator==(const Outcome&) const = default;

  /// The outcome a wait status stands for (-1: not started).
  static Outcome from_wait_status(int status);
  /// The outcome a shell's "$?" stands for: 129 to 192 mean the signal
  /// above 128, as the shell reports a command a signal ended.
  static Outcome from_shell_status(int status);
};

/// How a failed command ended, for the program's messages: "код N",
/// "сигнал N", "команда не запущена" or "терминал закрыт до завершения
/// команды".
std::string failure_note(const Outcome& outcome);

/// How a command of constant words (kRefreshWords, kUpdateWords) is run: in
/// the desktop's terminal for the window, directly for korvinet-apply.
using Runner = std::function<Outcome(std::string_view words)>;

/// Runs `command` with "/bin/sh -c" as POSIX system() does: SIGINT and SIGQUIT
/// ignored and SIGCHLD blocked in the caller while it waits, all restored in
/// the child. Returns the wait status, -1 when fork or wait failed, and 1
/// without starting anything when `command` is empty.
int run_shell(const std::string& command);

/// True when `status` from run_shell is a normal exit with status 0.
bool command_succeeded(int status);

/// Runs `words` (split at spaces, the first found on PATH) without a shell or
/// a terminal, waiting as run_shell does. Its input is /dev/null and its
/// output goes to standard error, so that standard output stays the caller's.
Outcome run_words(std::string_view words);

/// The script the terminal runs for `words`: it tells the program, through
/// the pipe `channel` (a path the program made for this one run), that the
/// command has started and how it ended. Empty when `words` or `channel` hold
/// anything but plain words and a plain path.
std::string terminal_script(std::string_view words, const std::string& channel);

/// The line that opens `script` in the Fly desktop's terminal. The terminal
/// gets the script's path as one word: terminals differ in how they take the
/// words after -e (as a program and its arguments, as one command string, or
/// joined and split again), and all of them run a single plain path alike.
/// Empty when `script` is not a plain absolute path.
std::string terminal_line(const std::string& script);

/// Runs `words` in the terminal and waits for the command itself, not only
/// for the terminal: a terminal that hands the command to another process and
/// returns at once is followed by a wait for that command's report or end.
/// When the terminal returned successfully, the command has `start_grace` to
/// show up; otherwise it counts as not started.
Outcome run_in_terminal(std::string_view words,
                        std::chrono::milliseconds start_grace = std::chrono::seconds(10));

}  // namespace core
