#pragma once

#include "core/activation.h"

namespace core {

/// How a run ended, as korvinet-apply's exit status, its JSON and the audit
/// trail name it.
enum class Result { Ok, Refused, WriteFailed, RefreshFailed, UpdateFailed, Busy, Interrupted };

/// The result an activation's status stands for.
Result status_of(Activation::Status status);

/// A result's name: "ok", "refused", "write-failed", "refresh-failed",
/// "update-failed", "busy" or "interrupted".
const char* status_name(Result result);

/// The exit status for a result: 0, or 3 refused, 4 write failed, 5 refresh
/// failed, 6 update failed, 7 busy (2 is a usage error). A run a signal
/// interrupted ends by that signal once its audit line is written; should it
/// not, 8.
int exit_status(Result result);

}  // namespace core
