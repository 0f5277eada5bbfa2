#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace core {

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

  /// The outcome a wait status of run_shell stands for (-1: not started).
  static Outcome from_wait_status(int status);
  /// The outcome a shell's "$?" stands for: 129 to 192 mean the signal
  /// above 128, as the shell reports a command a signal ended.
  static Outcome from_shell_status(int status);
};

/// How a failed command ended, for the program's messages: "код N",
/// "сигнал N", "команда не запущена" or "терминал закрыт до завершения
/// команды".
std::string failure_note(const Outcome& outcome);

/// The line that opens `words` in the Fly desktop's terminal, wrapped so that
/// the command tells the program it has started and how it ended, through the
/// pipe `channel` (a path the program made for this one run).
std::string terminal_line(std::string_view words, const std::string& channel);

/// Runs `words` in the terminal and waits for the command itself, not only
/// for the terminal: a terminal that hands the command to another process and
/// returns at once is followed by a wait for that command's report or end.
/// When the terminal returned successfully, the command has `start_grace` to
/// show up; otherwise it counts as not started.
Outcome run_in_terminal(std::string_view words,
                        std::chrono::milliseconds start_grace = std::chrono::seconds(10));

}  // namespace core
