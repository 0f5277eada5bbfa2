#pragma once

#include "core/commands.h"
#include "core/fd.h"
#include "core/host_paths.h"
#include "core/messages.h"
#include "core/release.h"

namespace core {

/// What one OS update did.
struct Update {
  Outcome outcome;
  Release release;  // read again afterwards
  Said message;     // done, or the failure, in the program's words
};

/// Runs the OS updater through `run`, then reads the release files again
/// through `handle` (a missing one is then a read error).
Update update(const HostPaths& paths, const Runner& run, Fd& handle);

}  // namespace core
