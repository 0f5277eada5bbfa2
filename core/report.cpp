/*
 * Turns the outcome of a run, or the state of a host, into the forms korvinet-apply gives out:
 * lines for people, one JSON object, and fields for the audit line. The two status forms share one
 * list of lines, so the text and the "messages" of the JSON say the same things in the same order.
 * Text headed for JSON is mostly passed through displayable_utf8 first, while audit fields go
 * through a stricter filter that also replaces characters able to fake a field. The functions take
 * their input by const reference and keep nothing between calls, so they can be called in any
 * order.
 */
#include "core/report.h"

#include <glib.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "core/diff.h"
#include "core/owned.h"
#include "core/utf8.h"

namespace core {

namespace {

// Release files hold bytes; JSON holds valid UTF-8.
std::string text(const std::string& raw) { return displayable_utf8(raw); }

// Lets a value that may be absent go to the JSON as an optional, without the caller testing it.
// Pass a std::string or an optional: a bare string literal converts equally well to both overloads
// and would not compile.
std::optional<std::string> text(const std::optional<std::string>& raw) {
  return displayable_utf8_if_any(raw);
}

// One string per message, in the same order; empty and repeated messages are kept, so positions
// still match those of `raw`.
std::vector<std::string> texts(const std::vector<Said>& raw) {
  std::vector<std::string> out;
  for (const Said& r : raw) out.push_back(text(r.text));
  return out;
}

// A step with no outcome gives nullopt rather than an object with "succeeded" false, which keeps a
// step without a result apart from one that failed.
std::optional<JsonObject> outcome(const std::optional<Outcome>& outcome) {
  if (!outcome) return std::nullopt;
  const Said note = failure_said(*outcome);
  return JsonObject()
      .field("succeeded", outcome->succeeded())
      .field("outcome", outcome_name(outcome->kind))
      .field("number", outcome->number)
      .field("note", note.text)
      .field("note_id", key_of(note.id));
}

std::vector<JsonObject> changes_json(const std::vector<EntryFileChange>& changes) {
  std::vector<JsonObject> out;
  for (const EntryFileChange& c : changes)
    out.push_back(JsonObject()
                      .field("file", text(c.file))
                      .field("before", text(c.before))
                      .field("after", text(c.after)));
  return out;
}

using Kind = ListContents::Kind;

// The read error is tested before the kind, because a list that could not be read must not be
// reported as "none". The switch has no default: a new Kind that is not given a case here would
// come out as "none".
const char* kind_name(const HostStatus& status) {
  if (status.list_error) return "unreadable";
  switch (status.list.kind) {
    case Kind::Stable:
      return "stable";
    case Kind::Frozen:
      return "frozen";
    case Kind::Other:
      return "other";
    case Kind::None:
      break;
  }
  return "none";
}

// What the list holds, in the program's words.
std::string list_words(const HostStatus& status, const HostPaths& paths) {
  // An unreadable list is described by its error alone; the kind, branch and mirror are not
  // consulted.
  if (status.list_error) return read_failed_message(paths.list, status.list_error);
  std::string words;
  switch (status.list.kind) {
    case Kind::Stable:
      words = say(Message::ListStable);
      break;
    case Kind::Frozen:
      words = say(Message::ListFrozen, {{"branch", status.list.branch}});
      break;
    case Kind::Other:
      // Other and None return straight from the switch, so the mirror wording below is reached
      // only for stable and frozen lists.
      return say(Message::ListOther);
    case Kind::None:
      return say(Message::ListNone);
  }
  if (status.list.mirror.empty()) return words;
  // The finished phrase becomes the {list} part of a longer one, so the stable and frozen messages
  // need no second variant for a mirror.
  return say(Message::ListAtMirror, {{"list", words}, {"mirror", status.list.mirror}});
}

// What the release files say, a line each, their read errors as the window
// reports them.
std::vector<Said> release_lines(const Release& release) {
  // Without the OS version file this single line stands for the whole release section; versions,
  // errors and branches are all left out.
  if (!release.present) return {said(Message::NoOs)};
  std::vector<Said> lines;
  if (release.version)
    lines.push_back(
        said(Message::StatusVersion,
             {{"caption", kVersionCaption}, {"version", displayable_utf8(*release.version)}}));
  if (release.build)
    lines.push_back(said(Message::StatusBuild, {{"caption", kBuildCaption},
                                                {"build", displayable_utf8(*release.build)}}));
  // What was read before the failure is still shown: with a good version and a failed build, the
  // result is the version line and then this error line.
  if (release.error) lines.push_back(release.read_failure());
  // offered() is also empty after a failed read, so without this return a read error would be
  // followed by the line saying that there are no branches.
  if (!release.read()) return lines;
  // What `frozen` may be given here.
  std::string names;
  for (const std::string& branch : release.offered()) names += (names.empty() ? "" : ", ") + branch;
  lines.push_back(names.empty() ? said(Message::StatusNoBranches)
                                : said(Message::StatusBranches, {{"branches", names}}));
  return lines;
}

// The record's run in the program's words: what it did, when, and whether
// restore would undo it.
Said last_change_words(const ChangeRecord& record) {
  // The state is weighed before the action: a pending or undone restore is reported as pending or
  // undone, and only a restore in neither of those states gets ChangeRestore.
  const Message state = record.state == ChangeRecord::State::Pending     ? Message::ChangePending
                        : record.state == ChangeRecord::State::Undone    ? Message::ChangeUndone
                        : record.action == ChangeRecord::Action::Restore ? Message::ChangeRestore
                                                                         : Message::ChangeDone;
  const std::string what =
      record.action == ChangeRecord::Action::Restore ? "restore" : "activate " + record.chosen;
  return said(
      Message::StatusLastChange,
      {{"what", displayable_utf8(what)}, {"time", utc_time(record.time)}, {"state", say(state)}});
}

std::vector<Said> lines_of(const HostStatus& status, const HostPaths& paths) {
  // The order here is what both the text and the JSON show: release, list, save, times of change,
  // entries, then files that could not be read. The list line and the save line are added even
  // when the release section says there is no OS.
  std::vector<Said> lines = release_lines(status.release);
  lines.push_back(said(Message::StatusList, {{"list", list_words(status, paths)}}));
  lines.push_back(status.saved ? said(Message::StatusSaved, {{"path", paths.save}})
                               : said(Message::StatusNotSaved));
  if (status.list_changed)
    lines.push_back(said(Message::StatusChanged, {{"time", utc_time(*status.list_changed)}}));
  if (status.last_change) lines.push_back(last_change_words(*status.last_change));
  // Two passes over the same entries group them, vendor entries first, without sorting or copying.
  // Each group keeps its original order: other A, vendor B, other C come out as B, A, C.
  for (const bool vendor : {true, false})
    for (const OtherEntry& e : status.entries)
      if (e.vendor == vendor)
        lines.push_back(
            vendor
                ? said(Message::StatusVendorEntry, {{"where", e.where()}, {"subtree", e.subtree}})
                : said(Message::StatusOtherRepository, {{"where", e.where()}, {"uri", e.uri}}));
  for (const UnreadFile& file : status.unread)
    lines.push_back(read_failed_message(file.path, file.error));
  return lines;
}

// Whether `c` could make a reader, or a tool that splits on Unicode white
// space, see a field or a line that is not there: controls (NEL among them),
// white space other than the plain space, line and paragraph separators,
// format characters (the bidirectional overrides among them), and the quote
// and backslash of the line's own quoting.
bool forges(gunichar c) {
  // The plain space must be let through before the switch, since its Unicode type is
  // G_UNICODE_SPACE_SEPARATOR and it would otherwise be replaced. audit_field deals with it by
  // quoting the value.
  if (c == ' ') return false;
  // With these two replaced inside a value, the quotes put around it need no escaping and cannot
  // be closed early.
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

// The entries of one kind (the vendor's or not) as JSON.
std::vector<JsonObject> entries_json(const std::vector<OtherEntry>& entries, bool vendor) {
  std::vector<JsonObject> out;
  for (const OtherEntry& e : entries) {
    if (e.vendor != vendor) continue;
    JsonObject entry;
    entry.field("file", displayable_utf8(e.file))
        .field("line", e.line)
        .field("uri", displayable_utf8(e.uri))
        .field("format", e.deb822 ? "deb822" : "one-line");
    // Only vendor entries carry a subtree, so the objects of the two JSON lists differ by this one
    // field.
    if (vendor) entry.field("subtree", displayable_utf8(e.subtree));
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// The JSON and text of korvinet-apply.

std::vector<Said> report_lines(const ApplyRequest& request, const ApplyResult& result) {
  std::vector<Said> lines = result.messages;
  // A failed refresh or update still counts here, so the note that nothing changed can appear
  // beside the report of that failure.
  const bool wrote = result.status == Result::Ok || result.status == Result::RefreshFailed ||
                     result.status == Result::UpdateFailed;
  // The note goes in second place, after the leading message: A, B becomes A, NothingChanged, B.
  // The test for an empty list is needed because begin() + 1 is undefined on an empty vector. A
  // check run never gets the note.
  if (request.action == ApplyRequest::Action::Activate && !request.check && wrote &&
      !result.changed && result.entry_changes.empty() && !lines.empty())
    lines.insert(lines.begin() + 1, said(Message::NothingChanged));
  return lines;
}

// Diffs follow the order of `result.files`, with nothing inserted between them.
std::string diff_text(const ApplyResult& result) {
  std::string out;
  for (const FileChange& change : result.files)
    out += unified_diff(change.path, change.before, change.after);
  return out;
}

// The keys are an interface for programs that read this output, so renaming one breaks them.
// "rolled_back" is true only for Rollback::Done; "rollback" names the exact state, which is where
// the other states can be told apart.
std::string to_json(const ApplyRequest& request, const ApplyResult& result,
                    const JsonParts& parts) {
  const bool activating = request.action == ApplyRequest::Action::Activate;
  // Includes `activating` so that a restore or an update never reports a subtree or branch from
  // `request.choice`, which belongs to an activation.
  const bool frozen = activating && request.choice.subtree == Subtree::Frozen;
  std::optional<std::string> mirror;
  if (activating && request.choice.mirror) mirror = text(shown_mirror(*request.choice.mirror));
  return JsonObject()
      .field("action", activating                                        ? "activate"
                       : request.action == ApplyRequest::Action::Restore ? "restore"
                                                                         : "update")
      .field("subtree", only_if(activating, frozen ? "frozen" : "stable"))
      .field("branch", only_if(frozen, text(request.choice.branch)))
      .field("mirror", mirror)
      .field("check", request.check)
      .field("status", status_name(result.status))
      .field("message", text(result.message.text))
      .field("message_id", key_of(result.message.id))
      .field("messages", texts(result.messages))
      .field("message_ids", keys_of(result.messages))
      .field("warnings", texts(result.warnings))
      .field("warning_ids", keys_of(result.warnings))
      .field("changed", result.changed)
      .field("rolled_back", result.rollback == Activation::Rollback::Done)
      .field("rollback", rollback_name(result.rollback))
      .field("old_list", text(result.old_list))
      .field("new_list", only_if(!result.new_list.empty(), text(result.new_list)))
      .field("version_before", text(result.version_before))
      .field("build_before", text(result.build_before))
      .field("version_after", text(result.version_after))
      .field("build_after", text(result.build_after))
      .field("refresh", outcome(result.refresh))
      .field("update", outcome(result.update))
      .field("other_vendor_entries", vendor_entries_json(result.entries))
      .field("other_repositories", other_repositories_json(result.entries))
      .field("entry_changes", changes_json(result.entry_changes))
      .field("diff", only_if(parts.diff, text(diff_text(result))))
      .str();
}

// The entries of sources.list.d, as both JSON objects list them.

std::vector<JsonObject> vendor_entries_json(const std::vector<OtherEntry>& entries) {
  // This and the next function split the entries by the same flag, so each entry appears in
  // exactly one of the two lists.
  return entries_json(entries, true);
}

std::vector<JsonObject> other_repositories_json(const std::vector<OtherEntry>& entries) {
  return entries_json(entries, false);
}

// Where a host stands, as status says it.

std::string utc_time(long long seconds) {
  // Seconds since the epoch, always given in UTC: 0 becomes 1970-01-01T00:00:00Z and 86400 becomes
  // 1970-01-02T00:00:00Z.
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char out[32] = "";
  // gmtime_r fails when the year does not fit in a tm; `out` then keeps its initial empty string,
  // which is what the caller gets.
  if (::gmtime_r(&time, &parts)) std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return out;
}

std::string status_text(const HostStatus& status, const HostPaths& paths) {
  std::string out;
  for (const Said& line : lines_of(status, paths)) out += line.text + '\n';
  return out;
}

std::string status_json(const HostStatus& status, const HostPaths& paths) {
  // Gathers only the problems, for a reader that wants them apart; the same problems also occur
  // among the lines of `messages`.
  std::vector<Said> warnings;
  if (!status.release.present) warnings.push_back(said(Message::NoOs));
  if (status.release.error) warnings.push_back(status.release.read_failure());
  if (status.list_error) warnings.push_back(read_failed_message(paths.list, status.list_error));
  for (const UnreadFile& file : status.unread)
    warnings.push_back(read_failed_message(file.path, file.error));
  const std::vector<Said> messages = lines_of(status, paths);
  // Hides the function of the same name inside this one, so the calls below use this lambda.
  const auto texts = [](const std::vector<Said>& said) {
    std::vector<std::string> out;
    for (const Said& s : said) out.push_back(displayable_utf8(s.text));
    return out;
  };
  // Matches list_words: a mirror is reported only for a stable or frozen list.
  const bool ours = status.list.kind == Kind::Stable || status.list.kind == Kind::Frozen;
  std::optional<std::string> changed;
  if (status.list_changed) changed = utc_time(*status.list_changed);
  std::optional<JsonObject> last;
  if (const auto& record = status.last_change) {
    // Only the paths of the recorded files are given, not their contents before or after the
    // change.
    std::vector<std::string> files;
    for (const FileChange& change : record->set.files())
      files.push_back(displayable_utf8(change.path));
    last = JsonObject()
               .field("action",
                      record->action == ChangeRecord::Action::Restore ? "restore" : "activate")
               .field("chosen", only_if(!record->chosen.empty(), displayable_utf8(record->chosen)))
               .field("time", utc_time(record->time))
               .field("state", state_name(record->state))
               .field("files", files);
  }
  return JsonObject()
      .field("action", "status")
      .field("os", status.release.present)
      .field("version", displayable_utf8_if_any(status.release.version))
      .field("build", displayable_utf8_if_any(status.release.build))
      .field("list", kind_name(status))
      .field("branch",
             only_if(status.list.kind == Kind::Frozen, displayable_utf8(status.list.branch)))
      .field("mirror",
             only_if(ours && !status.list.mirror.empty(), displayable_utf8(status.list.mirror)))
      .field("branches", status.release.offered())
      .field("save", status.saved)
      .field("list_changed", changed)
      .field("last_change", last)
      .field("other_vendor_entries", vendor_entries_json(status.entries))
      .field("other_repositories", other_repositories_json(status.entries))
      .field("warnings", texts(warnings))
      .field("warning_ids", keys_of(warnings))
      .field("messages", texts(messages))
      .field("message_ids", keys_of(messages))
      .str();
}

// The audit line's fields.

// A value as one field of the line: valid UTF-8 (bytes that are not become
// U+FFFD), each character that could forge another field a '?', quoted when
// it has a space or is empty.
std::string audit_field(const std::string& raw) {
  // A NUL would end the repaired text early: it is a control like the others.
  std::string text = raw;
  // The swap keeps the length, and 0x01 is a control that forges() rejects, so "a", NUL, "b" ends
  // up as a?b.
  for (char& c : text)
    if (c == '\0') c = '\x01';
  const Owned<gchar, g_free> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  std::string value;
  value.reserve(text.size());
  const gchar* end = valid.get() + std::strlen(valid.get());
  // g_utf8_next_char and g_utf8_get_char do no checking of their own, so this walk relies on the
  // text having been made valid first.
  for (const gchar* p = valid.get(); p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // One '?' per character, not per byte: a no-break space, two bytes in UTF-8, becomes a single
    // '?'.
    if (forges(c))
      value += '?';
    else
      value.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
  }
  // Plain spaces are the only white space left by now, so this one search decides on the quotes: a
  // b becomes "a b", and an empty value becomes "" so that the field stays visible.
  if (value.empty() || value.find(' ') != std::string::npos) return '"' + value + '"';
  return value;
}

std::string audit_outcome(const std::optional<Outcome>& outcome) {
  // The dash marks a step without an outcome. Only a failure note goes through audit_field, as the
  // other two answers are fixed words.
  if (!outcome) return "-";
  return outcome->succeeded() ? "ok" : audit_field(failure_note(*outcome));
}

// The other vendor entries: "FILE:LINE" each, with "(off)" for those this
// run turned off (and did not put back); "-" for none.
std::string audit_entries(const Activation& done) {
  // Under any other status, or with any rollback state but None, no entry is marked "(off)", even
  // if `entry_changes` names its file.
  const bool written = (done.status == Result::Ok || done.status == Result::RefreshFailed) &&
                       done.rollback == Activation::Rollback::None;
  std::string out;
  for (const OtherEntry& e : done.entries) {
    if (!e.vendor) continue;
    bool off = false;
    // Compares by file, not by line, so vendor entries of the same changed file are marked
    // together.
    for (const EntryFileChange& c : done.entry_changes) off = off || (written && c.file == e.file);
    out += (out.empty() ? "" : ",") + e.where() + (off ? "(off)" : "");
  }
  // The joined list is filtered as one field, so a space in one file name puts quotes around the
  // whole list. An example with two entries is a.list:3(off),b.list:1.
  return out.empty() ? "-" : audit_field(out);
}

std::string list_kind(const std::optional<std::string>& list, bool readable) {
  // Tested first, because an empty optional alone would not tell a missing list from one that
  // could not be read.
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
  // The mirror follows an @ and is added only for stable and frozen: branch B at mirror M gives
  // frozen:B@M, and stable without a mirror is just "stable".
  return contents.mirror.empty() ? kind : kind + "@" + contents.mirror;
}

}  // namespace core
