#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/fd.h"
#include "core/messages.h"

namespace core {

/// A process that holds a lock: its pid (as this process sees it) and its
/// program's name.
struct Holder {
  long pid = 0;
  std::string program;  // shown as it is: printable characters only

  /// "PROGRAM, pid N", in the program's words.
  std::string text() const;
  bool operator==(const Holder&) const = default;
};

/// Who holds a write lock (fcntl, as APT and dpkg take theirs) on the file at
/// `path`: none when no process does, or when there is no such file. It only
/// looks: the file is opened for reading and never locked.
std::optional<Holder> lock_holder(const std::string& path);

/// Whatever a wait has to say while it waits (a line naming the holder), and
/// an empty line when the wait is over.
using Waiting = std::function<void(const std::string& line)>;

/// The process that holds the lock on `path`, waited for until it is gone or
/// `deadline` has passed: none when the lock is free now, else the holder.
/// `waiting` gets `line(holder)` once the wait begins and whenever the holder
/// changes, then an empty line when the wait ends. A signal held
/// (HeldSignals) ends the wait too.
std::optional<Holder> wait_while_held(const std::string& path,
                                      std::chrono::steady_clock::time_point deadline,
                                      const std::function<std::string(const Holder&)>& line,
                                      const Waiting& waiting);

/// One change of the host at a time: the lock that every face holds from
/// before it reads the source list until its audit line is written. A root
/// only file on local storage, locked with fcntl so that another process can
/// name its holder, and released by the kernel when the holder ends, however
/// it ends.
class HostTurn {
 public:
  HostTurn() = default;
  /// Takes the lock at `path`, waiting for another holder up to `wait` and
  /// saying so through `waiting`.
  HostTurn(const std::string& path, std::chrono::seconds wait, const Waiting& waiting);
  HostTurn(HostTurn&&) = default;
  HostTurn& operator=(HostTurn&&) = default;

  bool held() const { return fd_.is_open(); }
  /// Not held because another run held it past the wait (not a failure of
  /// the lock file).
  bool busy() const { return busy_; }
  /// Not held because a signal ended the wait for it.
  bool interrupted() const { return interrupted_; }
  /// Why the turn was not taken, in the program's words; empty when held.
  const Said& refusal() const { return refusal_; }

 private:
  Fd fd_;
  Said refusal_;
  bool busy_ = false;
  bool interrupted_ = false;
};

}  // namespace core
