#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/activation.h"
#include "core/face.h"
#include "core/results.h"
#include "core/update.h"

namespace core {

/// Where a finished audit line goes: the system log, except in tests.
using AuditSink = std::function<void(const std::string& line)>;

/// Writes `line` to the system log (ident "korvinet", facility authpriv,
/// level notice; the journal takes it where journald runs). Without a log
/// socket the line is lost and nothing else happens.
void to_system_log(const std::string& line);

/// Who asked for a change: the real user behind pkexec or sudo where they
/// tell (PKEXEC_UID, SUDO_UID), else the login user, and the user the
/// program runs as. Only numbers are taken from outside, and names come from
/// the user database.
struct Who {
  std::optional<unsigned> real;  // none: not known
  unsigned as = 0;

  static Who of_this_process();
  std::string text() const;  // "alice(1000) as root(0)"
};

/// One line for each activation, restore or OS update: the face, who, the
/// list before and after (kind and SHA-256, read from the disk around the
/// operation, never its content), and how each command and the whole ended
/// in the program's words. Created before the operation, recorded after it.
class AuditTrail {
 public:
  AuditTrail(Face face, const HostPaths& paths, AuditSink sink = to_system_log,
             Who who = Who::of_this_process());

  void record_activation(const Choice& choice, const Activation& done);
  /// A run refused before it began (the host held past the wait, a signal):
  /// `action` ("activate", "restore", "update"), what was chosen (empty for
  /// none), how and why it ended.
  void record_refusal(const char* action, const std::string& chosen, Result result,
                      const std::string& message);
  void record_restore(const Activation& done);
  void record_update(const Update& done, const Release& before);

 private:
  struct List {
    std::optional<std::string> text;
    bool readable = true;
  };
  static List read(const std::string& path);
  std::string common(const char* action) const;

  Face face_;
  HostPaths paths_;
  AuditSink sink_;
  Who who_;
  List before_;
};

}  // namespace core
