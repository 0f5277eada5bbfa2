#include "core/commands.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/fd.h"
#include "core/messages.h"

namespace core {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Signal numbers a shell can report above 128.
constexpr int kLastSignal = 64;

// Holds the caller's signal state as system() sets it for the wait, and puts
// it back on every path out.
class WaitingSignals {
 public:
  WaitingSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old_mask_);
  }
  ~WaitingSignals() { restore(); }
  WaitingSignals(const WaitingSignals&) = delete;
  WaitingSignals& operator=(const WaitingSignals&) = delete;

  /// What the child does before exec: the caller's dispositions and mask.
  void restore() const {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
  sigset_t old_mask_{};
};

// Words the script may hold: nothing a shell would read as anything but
// plain words.
bool plain_words(std::string_view words) {
  if (words.empty()) return false;
  for (const char c : words) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '=' || c == '.' || c == '/' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool plain_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (const char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Writes `text` to a new file `path` that only its owner may read, write
// and run; false when it could not be written whole.
bool write_script(const std::string& path, const std::string& text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd.is_open()) return false;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // Closed before the terminal starts it: a script open for writing cannot run.
  return fd.close() == 0;
}

// A private directory made for one command and removed with it, holding the
// script the terminal runs and the pipe it reports through. Only the
// program's user can reach it (mode 0700, a name nobody can guess), so
// whatever comes through the pipe comes from the command the program started:
// nothing planted beforehand or left from another run.
class Channel {
 public:
  explicit Channel(std::string_view words) {
    std::string pattern = "/tmp/korvinet-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    dir_ = pattern;
    pipe_ = dir_ + "/outcome";
    if (::mkfifo(pipe_.c_str(), 0600) != 0) return;
    // Non-blocking: opening does not wait for the command, and reading never
    // blocks the wait below.
    fd_.reset(::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    const std::string text = terminal_script(words, pipe_);
    script_ = dir_ + "/run";
    if (text.empty() || !write_script(script_, text)) fd_.reset();
  }
  ~Channel() {
    fd_.reset();
    if (!script_.empty()) ::unlink(script_.c_str());
    if (!pipe_.empty()) ::unlink(pipe_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool ok() const { return fd_.is_open(); }
  const std::string& script() const { return script_; }

  /// Waits for the command's report: "started", then "status N". Before the
  /// command has started, waits at most `grace`; after, until it reports or
  /// every writer is gone.
  Outcome wait(milliseconds grace) {
    const Clock::time_point deadline = Clock::now() + grace;
    for (;;) {
      const bool ended = drain();
      if (status_ >= 0) return Outcome::from_shell_status(status_);
      // Once it has started, an end without a report means its terminal went.
      if (started_ && ended) return {Outcome::Kind::TerminalClosed, 0};

      int timeout = -1;
      if (!started_) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {Outcome::Kind::NotStarted, 0};
        timeout = static_cast<int>(std::min<long long>(left.count(), 1000));
      }
      pollfd p{fd_.get(), POLLIN, 0};
      const int n = ::poll(&p, 1, timeout);
      if (n < 0 && errno != EINTR) return {Outcome::Kind::NotStarted, 0};
      // A writer came and went without a word: the wrapper died before it
      // could start the command.
      if (n > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN) && !started_)
        return {Outcome::Kind::NotStarted, 0};
    }
  }

 private:
  // Reads what is there; true at the end of the stream.
  bool drain() {
    char chunk[256];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n > 0) {
        received_.append(chunk, static_cast<size_t>(n));
        parse();
        continue;
      }
      if (n == 0) return true;  // no writer (yet, or any more)
      if (errno == EINTR) continue;
      return false;  // EAGAIN: a writer holds it open
    }
  }

  void parse() {
    size_t end;
    while ((end = received_.find('\n')) != std::string::npos) {
      const std::string line = received_.substr(0, end);
      received_.erase(0, end + 1);
      if (line == "started") {
        started_ = true;
      } else if (started_ && status_ < 0 && line.rfind("status ", 0) == 0) {
        const std::string digits = line.substr(7);
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
          continue;
        const int value = std::stoi(digits);
        if (value <= 255) status_ = value;
      }
    }
    if (received_.size() > 4096) received_.clear();  // no line is that long
  }

  std::string dir_, pipe_, script_;
  Fd fd_;
  std::string received_;
  bool started_ = false;
  int status_ = -1;
};

// Starts `path` with `argv` (`path` found on PATH when `search` is set) and
// waits for it as system() does. `quiet` gives it /dev/null for input and
// standard error for output. The wait status, or -1.
int run_process(const char* path, const char* const* argv, bool search, bool quiet) {
  const WaitingSignals waiting;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    waiting.restore();
    if (quiet) {
      ::dup2(2, 1);
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
    }
    if (search)
      ::execvp(path, const_cast<char* const*>(argv));
    else
      ::execve(path, const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

int run_shell(const std::string& command) {
  if (command.empty()) return 1;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  return run_process("/bin/sh", argv, false, false);
}

bool command_succeeded(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Outcome run_words(std::string_view words) {
  std::vector<std::string> text;
  for (size_t start = 0; start < words.size();) {
    const size_t end = std::min(words.find(' ', start), words.size());
    if (end > start) text.emplace_back(words.substr(start, end - start));
    start = end + 1;
  }
  if (text.empty()) return {Outcome::Kind::NotStarted, 0};
  std::vector<const char*> argv;
  for (const std::string& word : text) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return Outcome::from_wait_status(run_process(argv[0], argv.data(), true, true));
}

Outcome Outcome::from_wait_status(int status) {
  if (status == -1) return {Kind::NotStarted, 0};
  if (WIFSIGNALED(status)) return {Kind::Signalled, WTERMSIG(status)};
  return {Kind::Exited, WEXITSTATUS(status)};
}

Outcome Outcome::from_shell_status(int status) {
  if (status > 128 && status <= 128 + kLastSignal) return {Kind::Signalled, status - 128};
  return {Kind::Exited, status};
}

std::string failure_note(const Outcome& outcome) {
  const std::string number = std::to_string(outcome.number);
  switch (outcome.kind) {
    case Outcome::Kind::Exited:
      return say(Message::NoteCode, {{"number", number}});
    case Outcome::Kind::Signalled:
      return say(Message::NoteSignal, {{"number", number}});
    case Outcome::Kind::NotStarted:
      break;
    case Outcome::Kind::TerminalClosed:
      return say(Message::NoteTerminalClosed);
  }
  return say(Message::NoteNotStarted);
}

std::string terminal_script(std::string_view words, const std::string& channel) {
  if (!plain_path(channel) || !plain_words(words)) return "";
  // Opened for reading and writing, the pipe never blocks the script, even
  // when the program is gone. The command does not hold it (3>&-): its end is
  // the script's report or, when the terminal takes the script down, the
  // pipe's end.
  std::string text = "#!/bin/sh\nexec 3<>";
  text += channel;
  text += " || exit 127\necho started >&3\n";
  text += words;
  text += " 3>&-\necho \"status $?\" >&3\n";
  return text;
}

std::string terminal_line(const std::string& script) {
  if (!plain_path(script)) return "";
  return std::string(kTerminalPrefix) + script;
}

Outcome run_in_terminal(std::string_view words, milliseconds start_grace) {
  Channel channel(words);
  if (!channel.ok()) return {Outcome::Kind::NotStarted, 0};
  const int terminal = run_shell(terminal_line(channel.script()));
  return channel.wait(command_succeeded(terminal) ? start_grace : milliseconds(0));
}

}  // namespace core
