#pragma once

// How runs and hosts are told: korvinet-apply's text and JSON, status's, and
// the fields of the audit line. The words are the messages table's; the
// names of each state are the name tables beside their enums.

#include <optional>
#include <string>
#include <vector>

#include "core/activation.h"
#include "core/apply.h"
#include "core/entries.h"
#include "core/json.h"
#include "core/status.h"

namespace core {

/// What the text output says of the result, in order: each step's message,
/// the activation's followed by a word when it changed nothing.
std::vector<Said> report_lines(const ApplyRequest& request, const ApplyResult& result);

/// A unified diff of each of `result.files`, in the order written.
std::string diff_text(const ApplyResult& result);

/// What korvinet-apply's JSON holds beyond the request and its result.
struct JsonParts {
  bool diff = false;  // the diff_text, in "diff"
};

/// One JSON object for the request and its result.
std::string to_json(const ApplyRequest& request, const ApplyResult& result,
                    const JsonParts& parts = {});

/// The vendor's entries of `entries` as JSON (file, line, uri, format,
/// subtree), and the other repositories' (file, line, uri, format).
std::vector<JsonObject> vendor_entries_json(const std::vector<OtherEntry>& entries);
std::vector<JsonObject> other_repositories_json(const std::vector<OtherEntry>& entries);

/// The report, one line a fact, in the program's words.
std::string status_text(const HostStatus& status, const HostPaths& paths);

/// The same as one JSON object.
std::string status_json(const HostStatus& status, const HostPaths& paths);

/// A time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_time(long long seconds);

/// A value as one field of the audit line: valid UTF-8, each character that
/// could forge another field or line a '?', quoted when it has a space or is
/// empty.
std::string audit_field(const std::string& raw);

/// A command's outcome in the audit line: "ok", its failure in the program's
/// words, or "-" when it did not run.
std::string audit_outcome(const std::optional<Outcome>& outcome);

/// The other vendor entries in the audit line: "FILE:LINE" each, "(off)" for
/// those the run turned off and kept off; "-" for none.
std::string audit_entries(const Activation& done);

/// What the source list held: "stable", "frozen:BRANCH", either followed by
/// "@" and a site mirror's address when it names one, "other" (a list the
/// program did not write), "none" or "unreadable".
std::string list_kind(const std::optional<std::string>& list, bool readable = true);

}  // namespace core
