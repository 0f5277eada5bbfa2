#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/change_set.h"

namespace core {

/// What the host keeps of the last run that changed it, so that `restore`
/// can undo exactly that run: each file it changed, what the file held
/// before (in full) and what the run wrote (its SHA-256). A run writes it
/// as "pending" before its first write and removes that once all of it is
/// done; a pending record found later is a run that was cut off.
struct ChangeRecord {
  enum class State { Pending, Done, Undone };
  enum class Action { Activate, Restore };
  Action action = Action::Activate;
  State state = State::Done;
  long long time = 0;  // seconds since 1970 (UTC)
  std::string chosen;  // an activation's choice as the audit trail names it
  ChangeSet set;       // each file's after: its SHA-256 only
};

/// The record as the host keeps it: a small format of named, sized fields.
std::string serialize(const ChangeRecord& record);

/// The record `text` holds, or none when it is not one (damaged, cut short).
std::optional<ChangeRecord> parse_record(std::string_view text);

/// Reads the record at `path` into `record` (none when there is no file):
/// 0, or the error number; EINVAL for a file that is not a record.
int read_record(const std::string& path, std::optional<ChangeRecord>& record);

/// The state's name in the JSON and the program's words: "pending", "done",
/// "undone".
const char* state_name(ChangeRecord::State state);

}  // namespace core
