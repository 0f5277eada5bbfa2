#include "core/commands.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/file_error.h"
#include "core/locks.h"
#include "core/messages.h"
#include "core/signals.h"

namespace core {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Signal numbers a shell can report above 128.
constexpr int kLastSignal = 64;

// How long a command stopped past its bound has between TERM and KILL.
constexpr std::chrono::seconds kTermGrace(5);

// Holds the caller's signal state as system() sets it for the wait, and puts
// it back on every path out. Within a run's critical section (HeldSignals)
// INT and QUIT stay held, as they are, rather than ignored.
class WaitingSignals {
 public:
  WaitingSignals() : held_(holding_signals()) {
    if (!held_) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGINT, &ignore, &old_int_);
      sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &old_mask_);
  }
  ~WaitingSignals() { restore_here(); }
  WaitingSignals(const WaitingSignals&) = delete;
  WaitingSignals& operator=(const WaitingSignals&) = delete;

  /// What the child does before exec: the caller's dispositions and mask,
  /// and none of a critical section's.
  void restore() const {
    restore_here();
    reset_held_signals_in_child();
  }

 private:
  void restore_here() const {
    if (!held_) {
      sigaction(SIGINT, &old_int_, nullptr);
      sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

  bool held_;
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

// A wait status of a normal exit with status 0.
bool command_succeeded(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string first_word(std::string_view words) {
  return std::string(words.substr(0, std::min(words.find(' '), words.size())));
}

// A command that never started, with why: "PROGRAM: REASON", the reason as
// the C library words it (in English whatever the locale, as APT's own
// errors of the kind are).
Outcome not_started(std::string_view program, int error) {
  return {Outcome::Kind::NotStarted, 0, std::string(program) + ": " + ::strerrordesc_np(error)};
}
Outcome not_found(std::string_view words) { return not_started(first_word(words), ENOENT); }

// Whether a shell would find `program` on PATH.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string dir(dirs.substr(start, end - start));
    if (dir.empty()) dir = ".";
    struct stat st {};
    const std::string file = dir + "/" + program;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Tells the parent why the child's exec failed: the child writes its errno
// into a pipe that a successful exec closes unwritten.
class ExecReport {
 public:
  ExecReport() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_.reset(fds[0]);
    write_.reset(fds[1]);
  }
  /// In the child, once exec has failed.
  void failed(int error) const {
    if (write_.is_open()) [[maybe_unused]]
      const ssize_t n = ::write(write_.get(), &error, sizeof error);
  }
  /// In the parent, once the child is forked: 0 when the command started (or
  /// the child ended before its exec), else why its exec failed.
  int error() {
    write_.reset();
    if (!read_.is_open()) return 0;
    int error = 0;
    ssize_t n;
    while ((n = ::read(read_.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    read_.reset();
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
  }

 private:
  Fd read_, write_;
};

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

// A private directory made for one run of the terminal and removed with it,
// holding the script the terminal runs and the two pipes it talks through.
// Only the program's user can reach it (mode 0700, a name nobody can guess),
// so whatever comes through "outcome" comes from the script the program
// started: nothing planted beforehand or left from another run.
class Channel {
 public:
  /// Where channels are made, as a failure to make one names it.
  static constexpr const char* kPattern = "/tmp/korvinet-XXXXXX";

  explicit Channel(std::string_view words) : words_(words) {
    std::string pattern = kPattern;
    if (!::mkdtemp(pattern.data())) {
      error_ = errno;
      return;
    }
    dir_ = pattern;
    outcome_ = dir_ + "/outcome";
    orders_ = dir_ + "/orders";
    if (::mkfifo(outcome_.c_str(), 0600) != 0 || ::mkfifo(orders_.c_str(), 0600) != 0) {
      error_ = errno;
      return;
    }
    // Non-blocking: opening does not wait for the script, and reading never
    // blocks the waits below.
    fd_.reset(::open(outcome_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    // Held for reading and writing, so that the script's open never blocks
    // and its reads end only when the program closes it.
    orders_fd_.reset(::open(orders_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    const std::string text = terminal_script(words, dir_);
    script_ = dir_ + "/run";
    errno = EINVAL;
    if (!fd_.is_open() || text.empty() || !orders_fd_.is_open() || !write_script(script_, text)) {
      error_ = errno ? errno : EIO;
      fd_.reset();
    }
  }
  ~Channel() {
    fd_.reset();
    orders_fd_.reset();
    for (const std::string* path : {&script_, &outcome_, &orders_})
      if (!path->empty()) ::unlink(path->c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool ok() const { return fd_.is_open(); }
  /// Why it could not be made; 0 when it was.
  int error() const { return error_; }
  /// The words it was made to run.
  const std::string& words() const { return words_; }
  const std::string& script() const { return script_; }
  int fd() const { return fd_.get(); }
  bool started() const { return started_; }

  /// Sends the script one order (a line); false when it could not be sent.
  bool order(const std::string& line) {
    const std::string text = line + "\n";
    ssize_t n;
    do n = ::write(orders_fd_.get(), text.data(), text.size());
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size());
  }
  /// Tells the script that nothing more is coming: it ends.
  void end_orders() { orders_fd_.reset(); }

  /// The status of the last run, taken from the channel once; -1 when none
  /// came yet, kMissing when the script found no such command.
  int take_status() { return std::exchange(status_, -1); }
  static constexpr int kMissing = 256;

  /// Reads what is there; true at the end of the stream.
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

 private:
  void parse() {
    size_t end;
    while ((end = received_.find('\n')) != std::string::npos) {
      const std::string line = received_.substr(0, end);
      received_.erase(0, end + 1);
      if (line == "started") {
        started_ = true;
      } else if (started_ && status_ < 0 && line == "missing") {
        status_ = kMissing;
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

  std::string words_, dir_, outcome_, orders_, script_;
  int error_ = 0;
  Fd fd_, orders_fd_;
  std::string received_;
  bool started_ = false;
  int status_ = -1;
};

// One command's text for a line the script shows: one line of printable text.
std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// The terminal of one job: started with the channel, ended (its orders
// closed, its process reaped) with the console. A job's runs all go to it.
class TerminalConsole final : public Console {
 public:
  TerminalConsole(std::unique_ptr<Channel> channel, milliseconds grace)
      : owned_(std::move(channel)), channel_(*owned_), grace_(grace) {
    if (!channel_.ok()) return;
    const std::string line = terminal_line(channel_.script());
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      signals_.restore();
      ::execve("/bin/sh", const_cast<char* const*>(argv), environ);
      ::_exit(127);
    }
  }
  ~TerminalConsole() override {
    channel_.end_orders();
    if (pid_ > 0 && !reaped_)
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void say(const std::string& line) override {
    if (channel_.ok()) channel_.order("say " + one_line(line));
  }

  Outcome run(const Job&, std::optional<std::chrono::seconds>) override {
    if (!channel_.ok() || pid_ < 0) return {Outcome::Kind::NotStarted, 0};
    if (!await_start()) {
      // The shell that was to start the terminal could not find it.
      if (const std::string terminal = first_word(kTerminalPrefix); !on_path(terminal))
        return not_found(terminal);
      return {Outcome::Kind::NotStarted, 0};
    }
    channel_.take_status();
    if (!channel_.order("run")) return {Outcome::Kind::NotStarted, 0};
    for (;;) {
      const bool ended = channel_.drain();
      if (const int status = channel_.take_status(); status == Channel::kMissing)
        return not_found(channel_.words());
      else if (status >= 0)
        return Outcome::from_shell_status(status);
      // Once it has started, an end without a report means its terminal went.
      if (ended) return {Outcome::Kind::TerminalClosed, 0};
      pollfd p{channel_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return {Outcome::Kind::NotStarted, 0};
    }
  }

 private:
  // Whether the script has started: waited for while the terminal runs, and
  // for the grace after a terminal that returned successfully without it.
  bool await_start() {
    std::optional<Clock::time_point> deadline;
    for (;;) {
      channel_.drain();
      if (channel_.started()) return true;
      if (!reaped_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
          reaped_ = true;
          channel_.drain();
          if (channel_.started()) return true;
          if (done != pid_ || !command_succeeded(status)) return false;
          deadline = Clock::now() + grace_;
        }
      }
      int timeout = 100;
      if (deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) return false;
        timeout = static_cast<int>(std::min<long long>(left.count(), timeout));
      }
      pollfd p{channel_.fd(), POLLIN, 0};
      const int n = ::poll(&p, 1, timeout);
      if (n < 0 && errno != EINTR) return false;
      // A writer came and went without a word: the script died before it
      // could start the command.
      if (n > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
        channel_.drain();
        return channel_.started();
      }
    }
  }

  const WaitingSignals signals_;
  std::unique_ptr<Channel> owned_;
  Channel& channel_;
  milliseconds grace_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// korvinet-apply's console: its own standard error.
class DirectConsole final : public Console {
 public:
  void say(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
  Outcome run(const Job& job, std::optional<std::chrono::seconds> limit) override {
    return run_words(job.script_words.empty() ? job.words : job.script_words, limit);
  }
};

// In a child before exec: /dev/null for input, standard error for output,
// so that standard output stays the caller's.
void quiet_child() {
  ::dup2(2, 1);
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) ::dup2(null, 0);
}

// Starts `argv` (found on PATH) and waits for it as system() does, with
// /dev/null for input and standard error for output, and a process group of
// its own, so that what a terminal sends its foreground group (a Ctrl-C)
// never reaches it. The wait status, or -1; `exec_error` why it never
// started (0 when it did).
int run_quietly(const char* const* argv, int& exec_error) {
  const WaitingSignals waiting;
  ExecReport report;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    waiting.restore();
    ::setpgid(0, 0);
    quiet_child();
    ::execvp(argv[0], const_cast<char* const*>(argv));
    report.failed(errno);
    ::_exit(127);
  }
  exec_error = report.error();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Should this process end before the command it started, however it ends,
// the command's process group goes with it: a process of its own, which
// waits on a pipe only this process holds open, kills the group when the
// pipe ends without a word (APT, which clears a death signal set for it,
// would otherwise outlive a killed run and hold its lock). Told that all is
// well, it ends quietly.
class GroupReaper {
 public:
  explicit GroupReaper(pid_t group) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(sig, SIG_IGN);
      char word = 0;
      ssize_t n;
      while ((n = ::read(fds[0], &word, 1)) < 0 && errno == EINTR) {
      }
      if (n == 0) ::kill(-group, SIGKILL);
      ::_exit(0);
    }
    ::close(fds[0]);
    if (pid_ < 0) {
      ::close(fds[1]);
      return;
    }
    told_.reset(fds[1]);
  }
  ~GroupReaper() {
    if (pid_ <= 0) return;
    if (told_.is_open()) {
      ssize_t n;
      while ((n = ::write(told_.get(), "k", 1)) < 0 && errno == EINTR) {
      }
      told_.reset();
    }
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  GroupReaper(const GroupReaper&) = delete;
  GroupReaper& operator=(const GroupReaper&) = delete;

 private:
  pid_t pid_ = -1;
  Fd told_;
};

// Runs `argv` (found on PATH) as run_quietly does, in a process group
// of its own: stopped past `limit` (the group gets TERM, then KILL after
// kTermGrace), given the signal that would end the caller meanwhile (held
// while it runs), and gone with the caller however the caller ends.
Outcome run_bounded(const char* const* argv, std::chrono::seconds limit) {
  const HeldSignals held;
  const WaitingSignals waiting;
  const pid_t parent = ::getpid();
  ExecReport report;
  const pid_t pid = ::fork();
  if (pid < 0) return {Outcome::Kind::NotStarted, 0};
  if (pid == 0) {
    ::setpgid(0, 0);
    // Killed with its caller: a killed run leaves no APT holding its lock.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    waiting.restore();
    quiet_child();
    ::execvp(argv[0], const_cast<char* const*>(argv));
    report.failed(errno);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // either of the two calls makes it, whichever runs first
  // Read before the reaper is forked, which would hold the report open.
  if (const int error = report.error()) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return not_started(argv[0], error);
  }
  const GroupReaper reaper(pid);

  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  Clock::time_point deadline = Clock::now() + limit;
  enum class Stop { None, Termed, Killed } stop = Stop::None;
  int forwarded = 0;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return {Outcome::Kind::NotStarted, 0};
    // What would have ended the caller ends the command first.
    if (const int sig = held_signal(); sig && !forwarded) {
      ::kill(-pid, sig);
      forwarded = sig;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      if (stop == Stop::Killed) {
        deadline = now + kTermGrace;
      } else {
        ::kill(-pid, stop == Stop::None ? SIGTERM : SIGKILL);
        stop = stop == Stop::None ? Stop::Termed : Stop::Killed;
        deadline = now + kTermGrace;
      }
    }
    // Woken by the child's end, or soon enough to pass a signal on.
    const auto left = std::min<Clock::duration>(deadline - Clock::now(), milliseconds(50));
    const auto ns =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::sigtimedwait(&chld, nullptr, &wait);
  }
  if (stop == Stop::None) return Outcome::from_wait_status(status);
  // Whatever of the group outlived its leader (APT's methods) goes with it.
  ::kill(-pid, SIGKILL);
  const std::string seconds = std::to_string(limit.count());
  return {Outcome::Kind::TimedOut, static_cast<int>(limit.count()),
          say(Message::NoteTimedOut, {{"seconds", seconds}})};
}

}  // namespace

Outcome run_words(std::string_view words, std::optional<std::chrono::seconds> limit) {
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
  if (limit) return run_bounded(argv.data(), *limit);
  int error = 0;
  const int status = run_quietly(argv.data(), error);
  if (error) return not_started(argv[0], error);
  return Outcome::from_wait_status(status);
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

const char* outcome_name(Outcome::Kind kind) {
  using Kind = Outcome::Kind;
  constexpr std::pair<Kind, const char*> kNames[] = {
      {Kind::Exited, "exited"},
      {Kind::Signalled, "signalled"},
      {Kind::NotStarted, "not-started"},
      {Kind::TerminalClosed, "closed"},
      {Kind::Busy, "busy"},
      {Kind::TimedOut, "timed-out"},
      {Kind::Interrupted, "interrupted"},
  };
  for (const auto& [value, name] : kNames)
    if (value == kind) return name;
  return "not-started";
}

Said failure_said(const Outcome& outcome) {
  const std::string number = std::to_string(outcome.number);
  switch (outcome.kind) {
    case Outcome::Kind::Exited:
      return said(Message::NoteCode, {{"number", number}});
    case Outcome::Kind::Signalled:
      return said(Message::NoteSignal, {{"number", number}});
    case Outcome::Kind::NotStarted:
      if (!outcome.detail.empty())
        return said(Message::NoteNotStartedBecause, {{"reason", outcome.detail}});
      break;
    case Outcome::Kind::TerminalClosed:
      return said(Message::NoteTerminalClosed);
    // Their detail was said with the note named here.
    case Outcome::Kind::Busy:
      return {Message::NoteBusy, outcome.detail};
    case Outcome::Kind::TimedOut:
      return {Message::NoteTimedOut, outcome.detail};
    case Outcome::Kind::Interrupted:
      return said(Message::NoteInterrupted, {{"number", number}});
  }
  return said(Message::NoteNotStarted);
}

std::string failure_note(const Outcome& outcome) { return failure_said(outcome).text; }

std::string terminal_script(std::string_view words, const std::string& channel) {
  if (!plain_path(channel) || !plain_words(words)) return "";
  // "outcome" is opened for reading and writing, so that it never blocks the
  // script, even when the program is gone. The command holds neither pipe
  // (3>&- 4<&-): the end of "outcome" is the script's, when the terminal
  // takes it down.
  std::string text = "#!/bin/sh\nexec 3<>";
  text += channel;
  text += "/outcome 4<";
  text += channel;
  // A command the shell cannot find is said to be missing, not to have
  // failed with the shell's 127.
  text +=
      "/orders || exit 127\necho started >&3\nwhile read -r order <&4; do\n  case $order in\n"
      "  run) if command -v ";
  text += first_word(words);
  text += " >/dev/null 2>&1; then ";
  text += words;
  text +=
      " 3>&- 4<&-; echo \"status $?\" >&3; else echo missing >&3; fi ;;\n"
      "  \"say \"*) printf '%s\\n' \"${order#say }\" ;;\n  esac\ndone\n";
  return text;
}

std::string terminal_line(const std::string& script) {
  if (!plain_path(script)) return "";
  return std::string(kTerminalPrefix) + script;
}

Outcome run_job(const Job& job, const Bounds& bounds, Console& console) {
  const Clock::time_point deadline = Clock::now() + bounds.wait;
  const std::string seconds = std::to_string(bounds.wait.count());
  const auto waiting_line = [&](const Holder& holder) {
    return say(Message::LockWaiting,
               {{"lock", job.lock}, {"holder", holder.text()}, {"seconds", seconds}});
  };
  const auto tell = [&](const std::string& line) {
    if (!line.empty()) console.say(line);
  };
  const auto busy = [&](const Holder& holder) {
    return Outcome{Outcome::Kind::Busy, static_cast<int>(holder.pid),
                   say(Message::NoteBusy,
                       {{"lock", job.lock}, {"seconds", seconds}, {"holder", holder.text()}})};
  };
  const auto interrupted = [] { return Outcome{Outcome::Kind::Interrupted, held_signal()}; };
  // The refresh's bound covers every try of it.
  std::optional<Clock::time_point> stop_at;
  for (;;) {
    if (!job.lock.empty()) {
      const auto holder = wait_while_held(job.lock, deadline, waiting_line, tell);
      if (held_signal()) return interrupted();
      if (holder) return busy(*holder);
    }
    std::optional<std::chrono::seconds> limit;
    if (job.stoppable) {
      if (!stop_at) stop_at = Clock::now() + bounds.refresh;
      limit = std::max(std::chrono::seconds(1),
                       std::chrono::ceil<std::chrono::seconds>(*stop_at - Clock::now()));
    }
    Outcome outcome = console.run(job, limit);
    if (job.lock.empty() || outcome.kind != Outcome::Kind::Exited || outcome.number == 0)
      return outcome;
    // Failed, and another process holds the lock now: it took the lock
    // between the look and the command's own try. Waited for and tried again.
    const auto holder = lock_holder(job.lock);
    if (!holder) return outcome;
    if (Clock::now() >= deadline) return busy(*holder);
    if (limit && Clock::now() >= *stop_at) return outcome;
  }
}

Runner run_directly(Bounds bounds) {
  return [bounds](const Job& job) {
    DirectConsole console;
    return run_job(job, bounds, console);
  };
}

Outcome run_in_terminal(const Job& job, const Bounds& bounds, milliseconds start_grace) {
  TerminalConsole console(std::make_unique<Channel>(job.words), start_grace);
  return run_job(job, bounds, console);
}

Runner in_terminal(Bounds bounds, Around around) {
  // The channel made for the job prepared, taken by its run.
  auto prepared = std::make_shared<std::unique_ptr<Channel>>();
  const auto run = [bounds, around, prepared](const Job& job) {
    std::unique_ptr<Channel> channel = std::move(*prepared);
    if (!channel || channel->words() != job.words) channel = std::make_unique<Channel>(job.words);
    const auto wait = [&] {
      TerminalConsole console(std::move(channel), std::chrono::seconds(10));
      return run_job(job, bounds, console);
    };
    return around ? around(wait) : wait();
  };
  const auto prepare = [prepared](const Job& job) -> Said {
    *prepared = std::make_unique<Channel>(job.words);
    if ((*prepared)->ok()) return {};
    const int error = (*prepared)->error();
    prepared->reset();
    return said(Message::ChannelFailed,
                {{"path", Channel::kPattern}, {"reason", file_error_message(error)}});
  };
  return Runner(run, prepare);
}

}  // namespace core
