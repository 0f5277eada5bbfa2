/*
 * Composes one line of key=value fields per operation and hands it to a sink, the system log by
 * default. A trail reads the list when it is constructed and again when it records, so it must be
 * created before the operation and used after it. The recording methods share a common prefix with
 * the face, the user and both states of the list, then add their own outcome. Names, choices,
 * messages and release strings go through audit_field first.
 */
#include "core/audit.h"

#include <glib.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/replace_file.h"
#include "core/report.h"
#include "core/results.h"
#include "core/sha256.h"
#include "core/sources.h"

namespace core {

namespace {

// An unknown user keeps the number, as in "?(1000)". getpwuid_r returns 0 with a null `found` when
// there is no such entry, so both are tested. pw_name points into `buffer` and is copied before
// that goes away.
std::string user_name(unsigned uid) {
  std::string name = "?";
  std::string buffer(16384, '\0');
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    name = found->pw_name;
  return name + "(" + std::to_string(uid) + ")";
}

// A user id from the environment or a file: digits only, within range.
std::optional<unsigned> uid_from(const char* text) {
  if (!text || !*text) return std::nullopt;
  unsigned long value = 0;
  // Stops at a line feed, as files may end in one: "1000" with a line feed gives 1000, while "12a"
  // gives none.
  for (const char* c = text; *c && *c != '\n'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(*c - '0');
    if (value >= 4294967295UL) return std::nullopt;  // also the "unset" login uid
  }
  return static_cast<unsigned>(value);
}

}  // namespace

// The line is an argument to "%s" rather than the format itself, so a percent sign in it is logged
// as it stands.
void to_system_log(const std::string& line) {
  // No LOG_CONS: without a log socket the line goes nowhere, not to a console.
  ::openlog("korvinet", LOG_PID, LOG_AUTHPRIV);
  ::syslog(LOG_NOTICE, "%s", line.c_str());
  ::closelog();
}

// The first source that holds a valid number wins: a malformed PKEXEC_UID falls through to
// SUDO_UID, and that to the login user.
Who Who::of_this_process() {
  Who who;
  who.as = ::getuid();
  who.real = uid_from(std::getenv("PKEXEC_UID"));
  if (!who.real) who.real = uid_from(std::getenv("SUDO_UID"));
  if (!who.real) {
    std::string login;
    if (read_whole_file("/proc/self/loginuid", login) == 0) who.real = uid_from(login.c_str());
  }
  return who;
}

// With no known real user this reads "? as root(0)".
std::string Who::text() const {
  return (real ? user_name(*real) : std::string("?")) + " as " + user_name(as);
}

AuditTrail::AuditTrail(Face face, const HostPaths& paths, AuditSink sink, Who who)
    : face_(face),
      paths_(paths),
      sink_(std::move(sink)),
      who_(std::move(who)),
      before_(read(paths.list)) {}

AuditTrail::List AuditTrail::read(const std::string& path) {
  List list;
  list.readable = read_list(path, list.text) == 0;
  return list;
}

// Reads the list again at this moment, so calling it before the operation is over would record the
// wrong "after". When the list did not change, old_sha256 and new_sha256 are equal; a list without
// text shows "-".
std::string AuditTrail::common(const char* action) const {
  const List after = read(paths_.list);
  const auto digest = [](const List& list) {
    return list.text ? sha256_hex(*list.text) : std::string("-");
  };
  return std::string(action) + " face=" + face_name(face_) + " user=" + audit_field(who_.text()) +
         " before=" + list_kind(before_.text, before_.readable) +
         " after=" + list_kind(after.text, after.readable) + " old_sha256=" + digest(before_) +
         " new_sha256=" + digest(after);
}

void AuditTrail::record_activation(const Choice& choice, const Activation& done) {
  sink_(common("activate") + " chosen=" + audit_field(choice.audit_name()) +
        " refresh=" + audit_outcome(done.refresh) + " rollback=" + rollback_name(done.rollback) +
        " other_entries=" + audit_entries(done) + " result=" + status_name(done.status) +
        " message=" + audit_field(done.message.text));
}

// An empty `chosen` drops the field altogether instead of writing an empty one.
void AuditTrail::record_refusal(const char* action, const std::string& chosen, Result result,
                                const std::string& message) {
  sink_(common(action) + (chosen.empty() ? "" : " chosen=" + audit_field(chosen)) +
        " result=" + status_name(result) + " message=" + audit_field(message));
}

void AuditTrail::record_restore(const Activation& done) {
  sink_(common("restore") + " refresh=" + audit_outcome(done.refresh) +
        " result=" + status_name(done.status) + " message=" + audit_field(done.message.text));
}

// The old release has to be passed in: the trail remembers only the list, and `done` holds only
// the release after the update. A missing version or build is written as "-".
void AuditTrail::record_update(const Update& done, const Release& before) {
  const auto text = [](const std::optional<std::string>& line) {
    return line ? audit_field(*line) : std::string("-");
  };
  sink_(common("update") + " version_before=" + text(before.version) +
        " build_before=" + text(before.build) + " version_after=" + text(done.release.version) +
        " build_after=" + text(done.release.build) + " update=" + audit_outcome(done.outcome) +
        " result=" + status_name(done.outcome.succeeded() ? Result::Ok : Result::UpdateFailed) +
        " message=" + audit_field(done.message.text));
}

}  // namespace core
