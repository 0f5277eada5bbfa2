#include "core/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/file_error.h"
#include "core/messages.h"
#include "core/replace_file.h"
#include "core/signals.h"

namespace core {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks again: a turn passes on within this of its end.
constexpr milliseconds kPoll(50);

// A whole-file write lock, the kind APT and dpkg take.
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The program of process `pid` as /proc names it, printable characters only:
// a name can be set by its process to anything, escape sequences included.
std::string program_of(long pid) {
  std::string name;
  if (pid <= 0 || read_whole_file("/proc/" + std::to_string(pid) + "/comm", name) != 0) return "?";
  while (!name.empty() && name.back() == '\n') name.pop_back();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return name.empty() ? "?" : name;
}

// Who holds a lock that would keep a write lock of ours off `fd`.
std::optional<Holder> holder_of(int fd) {
  struct flock lock = whole_file(F_WRLCK);
  if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  return Holder{lock.l_pid, program_of(lock.l_pid)};
}

void pause_until(Clock::time_point deadline) {
  std::this_thread::sleep_for(std::min<Clock::duration>(kPoll, deadline - Clock::now()));
}

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()); }

}  // namespace

std::string Holder::text() const {
  return say(Message::Holder, {{"program", program}, {"pid", std::to_string(pid)}});
}

std::optional<Holder> lock_holder(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.is_open()) return std::nullopt;
  return holder_of(fd.get());
}

std::optional<Holder> wait_while_held(const std::string& path, Clock::time_point deadline,
                                      const std::function<std::string(const Holder&)>& line,
                                      const Waiting& waiting) {
  std::optional<Holder> shown;
  for (;;) {
    const std::optional<Holder> holder = lock_holder(path);
    // A signal held ends the wait as its deadline would.
    if (!holder || Clock::now() >= deadline || held_signal()) {
      if (shown) waiting("");
      return holder;
    }
    if (holder != shown) waiting(line(*holder));
    shown = holder;
    pause_until(deadline);
  }
}

HostTurn::HostTurn(const std::string& path, std::chrono::seconds wait, const Waiting& waiting) {
  const auto failed = [&](int error) {
    refusal_ =
        said(Message::HostLockFailed, {{"path", path}, {"reason", file_error_message(error)}});
  };
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.is_open()) {
    failed(errno);
    return;
  }
  // Root's own file: one that someone else made, or may write, could be
  // held by anyone to keep every change off the host.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    failed(errno);
    return;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022)) {
    failed(EACCES);
    return;
  }

  const Clock::time_point deadline = Clock::now() + wait;
  const auto line = [&](const Holder& holder) {
    return say(Message::HostWaiting, {{"holder", holder.text()}, {"seconds", seconds_text(wait)}});
  };
  for (;;) {
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(fd.get(), F_SETLK, &lock) == 0) break;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      failed(errno);
      return;
    }
    // Held: waited for as any lock is, then taken (another may be quicker).
    const std::optional<Holder> holder = wait_while_held(path, deadline, line, waiting);
    if (const int sig = held_signal()) {
      refusal_ = said(Message::HostInterrupted, {{"number", std::to_string(sig)}});
      interrupted_ = true;
      return;
    }
    if (holder) {
      busy_ = true;
      refusal_ =
          said(Message::HostBusy, {{"holder", holder->text()}, {"seconds", seconds_text(wait)}});
      return;
    }
  }
  fd_ = std::move(fd);
}

}  // namespace core
