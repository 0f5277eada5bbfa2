#include "core/audit.h"

#include <glib.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/replace_file.h"
#include "core/results.h"
#include "core/sha256.h"
#include "core/sources.h"

namespace core {

namespace {

// Whether `c` could make a reader, or a tool that splits on Unicode white
// space, see a field or a line that is not there: controls (NEL among them),
// white space other than the plain space, line and paragraph separators,
// format characters (the bidirectional overrides among them), and the quote
// and backslash of the line's own quoting.
bool forges(gunichar c) {
  if (c == ' ') return false;
  if (c == '"' || c == '\\') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return g_unichar_isspace(c);
  }
}

// A value as one field of the line: valid UTF-8 (bytes that are not become
// U+FFFD), each character that could forge another field a '?', quoted when
// it has a space or is empty.
std::string field(const std::string& raw) {
  // A NUL would end the repaired text early: it is a control like the others.
  std::string text = raw;
  for (char& c : text)
    if (c == '\0') c = '\x01';
  const std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
  std::string value;
  value.reserve(text.size());
  const gchar* end = valid.get() + std::strlen(valid.get());
  for (const gchar* p = valid.get(); p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (forges(c))
      value += '?';
    else
      value.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
  }
  if (value.empty() || value.find(' ') != std::string::npos) return '"' + value + '"';
  return value;
}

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
  for (const char* c = text; *c && *c != '\n'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(*c - '0');
    if (value >= 4294967295UL) return std::nullopt;  // also the "unset" login uid
  }
  return static_cast<unsigned>(value);
}

std::string outcome_field(const std::optional<Outcome>& outcome) {
  if (!outcome) return "-";
  return outcome->succeeded() ? "ok" : field(failure_note(*outcome));
}

// Whether what the run changed went back: yes, no, or list-changed (or
// file-changed) when another program had changed the list (or another file
// of the run) and it was left as it was.
const char* rolled_back_field(Activation::Rollback rollback) {
  switch (rollback) {
    case Activation::Rollback::Done:
      return "yes";
    case Activation::Rollback::ListChanged:
      return "list-changed";
    case Activation::Rollback::FileChanged:
      return "file-changed";
    case Activation::Rollback::None:
    case Activation::Rollback::Failed:
      break;
  }
  return "no";
}

// The other vendor entries: "FILE:LINE" each, with "(off)" for those this
// run turned off (and did not put back); "-" for none.
std::string entries_field(const Activation& done) {
  const bool written =
      (done.status == Activation::Status::Ok || done.status == Activation::Status::RefreshFailed) &&
      done.rollback == Activation::Rollback::None;
  std::string out;
  for (const OtherEntry& e : done.entries) {
    if (!e.vendor) continue;
    bool off = false;
    for (const EntryFileChange& c : done.entry_changes) off = off || (written && c.file == e.file);
    out += (out.empty() ? "" : ",") + e.where() + (off ? "(off)" : "");
  }
  return out.empty() ? "-" : field(out);
}

}  // namespace

void to_system_log(const std::string& line) {
  // No LOG_CONS: without a log socket the line goes nowhere, not to a console.
  ::openlog("korvinet", LOG_PID, LOG_AUTHPRIV);
  ::syslog(LOG_NOTICE, "%s", line.c_str());
  ::closelog();
}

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

std::string Who::text() const {
  return (real ? user_name(*real) : std::string("?")) + " as " + user_name(as);
}

std::string list_kind(const std::optional<std::string>& list, bool readable) {
  if (!readable) return "unreadable";
  const ListContents contents = classify_list(list);
  std::string kind;
  switch (contents.kind) {
    case ListContents::Kind::None:
      return "none";
    case ListContents::Kind::Other:
      return "other";
    case ListContents::Kind::Stable:
      kind = "stable";
      break;
    case ListContents::Kind::Frozen:
      kind = "frozen:" + contents.branch;
      break;
  }
  return contents.mirror.empty() ? kind : kind + "@" + contents.mirror;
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

std::string AuditTrail::common(const char* action) const {
  const List after = read(paths_.list);
  const auto digest = [](const List& list) {
    return list.text ? sha256_hex(*list.text) : std::string("-");
  };
  return std::string(action) + " face=" + (face_ == Face::Window ? "window" : "korvinet-apply") +
         " user=" + field(who_.text()) + " before=" + list_kind(before_.text, before_.readable) +
         " after=" + list_kind(after.text, after.readable) + " old_sha256=" + digest(before_) +
         " new_sha256=" + digest(after);
}

void AuditTrail::record_activation(const Choice& choice, const Activation& done) {
  sink_(common("activate") + " chosen=" + field(choice.audit_name()) + " refresh=" +
        outcome_field(done.refresh) + " rolled_back=" + rolled_back_field(done.rollback) +
        " other_entries=" + entries_field(done) + " result=" + status_name(status_of(done.status)) +
        " message=" + field(done.message.text));
}

void AuditTrail::record_refusal(const char* action, const std::string& chosen, Result result,
                                const std::string& message) {
  sink_(common(action) + (chosen.empty() ? "" : " chosen=" + field(chosen)) +
        " result=" + status_name(result) + " message=" + field(message));
}

void AuditTrail::record_restore(const Activation& done) {
  sink_(common("restore") + " refresh=" + outcome_field(done.refresh) +
        " result=" + status_name(status_of(done.status)) + " message=" + field(done.message.text));
}

void AuditTrail::record_update(const Update& done, const Release& before) {
  const auto text = [](const std::optional<std::string>& line) {
    return line ? field(*line) : std::string("-");
  };
  sink_(common("update") + " version_before=" + text(before.version) +
        " build_before=" + text(before.build) + " version_after=" + text(done.release.version) +
        " build_after=" + text(done.release.build) + " update=" + outcome_field(done.outcome) +
        " result=" + status_name(done.outcome.succeeded() ? Result::Ok : Result::UpdateFailed) +
        " message=" + field(done.message.text));
}

}  // namespace core
