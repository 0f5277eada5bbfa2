#include "core/status.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "core/json.h"
#include "core/utf8.h"

namespace core {

namespace {

using Kind = ListContents::Kind;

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
      return say(Message::ListOther);
    case Kind::None:
      return say(Message::ListNone);
  }
  if (status.list.mirror.empty()) return words;
  return say(Message::ListAtMirror, {{"list", words}, {"mirror", status.list.mirror}});
}

// What the release files say, a line each, their read errors as the window
// reports them.
std::vector<Said> release_lines(const Release& release) {
  if (!release.present) return {said(Message::NoOs)};
  std::vector<Said> lines;
  if (release.version)
    lines.push_back(
        said(Message::StatusVersion, {{"version", displayable_utf8(*release.version)}}));
  if (release.build)
    lines.push_back(said(Message::StatusBuild, {{"build", displayable_utf8(*release.build)}}));
  if (release.error) lines.push_back(release.read_failure());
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
  std::vector<Said> lines = release_lines(status.release);
  lines.push_back(said(Message::StatusList, {{"list", list_words(status, paths)}}));
  lines.push_back(status.saved ? said(Message::StatusSaved, {{"path", paths.save}})
                               : said(Message::StatusNotSaved));
  if (status.list_changed)
    lines.push_back(said(Message::StatusChanged, {{"time", utc_time(*status.list_changed)}}));
  if (status.last_change) lines.push_back(last_change_words(*status.last_change));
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

}  // namespace

HostStatus host_status(const HostPaths& paths) {
  HostStatus status;
  Fd handle;
  status.release = read_release(paths, handle);
  std::optional<std::string> list;
  status.list_error = read_list(paths.list, list);
  if (!status.list_error) status.list = classify_list(list);
  struct stat info {};
  if (::stat(paths.list.c_str(), &info) == 0) status.list_changed = info.st_mtim.tv_sec;
  status.saved = ::lstat(paths.save.c_str(), &info) == 0;
  // The site mirror in use, if any, is the vendor's too.
  status.entries = other_entries(paths.parts, status.list.mirror, &status.unread);
  // A run cut off says more than the last one that ended.
  read_record(paths.pending, status.last_change);
  if (!status.last_change) read_record(paths.record, status.last_change);
  return status;
}

std::string utc_time(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char out[32] = "";
  if (::gmtime_r(&time, &parts)) std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return out;
}

std::string status_text(const HostStatus& status, const HostPaths& paths) {
  std::string out;
  for (const Said& line : lines_of(status, paths)) out += line.text + '\n';
  return out;
}

std::string status_json(const HostStatus& status, const HostPaths& paths) {
  std::vector<Said> warnings;
  if (!status.release.present) warnings.push_back(said(Message::NoOs));
  if (status.release.error) warnings.push_back(status.release.read_failure());
  if (status.list_error) warnings.push_back(read_failed_message(paths.list, status.list_error));
  for (const UnreadFile& file : status.unread)
    warnings.push_back(read_failed_message(file.path, file.error));
  const std::vector<Said> messages = lines_of(status, paths);
  const auto texts = [](const std::vector<Said>& said) {
    std::vector<std::string> out;
    for (const Said& s : said) out.push_back(displayable_utf8(s.text));
    return out;
  };
  const bool ours = status.list.kind == Kind::Stable || status.list.kind == Kind::Frozen;
  std::optional<std::string> changed;
  if (status.list_changed) changed = utc_time(*status.list_changed);
  std::optional<JsonObject> last;
  if (const auto& record = status.last_change) {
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
      .field("other_vendor_entries", entries_json(status.entries, true))
      .field("other_repositories", entries_json(status.entries, false))
      .field("warnings", texts(warnings))
      .field("warning_ids", keys_of(warnings))
      .field("messages", texts(messages))
      .field("message_ids", keys_of(messages))
      .str();
}

}  // namespace core
