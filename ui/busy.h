#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/commands.h"
#include "core/locks.h"

namespace ui {

/// Waits for a command (`wait`: the terminal's run) and returns how it ended,
/// keeping `window` alive meanwhile: it repaints and answers the window
/// manager, shows the watch cursor and takes no input (no click, key or close
/// request reaches it) until the command has ended.
core::Outcome RunWhileBusy(GtkWidget* window, const std::function<core::Outcome()>& wait);

/// Takes the host's turn at `path`, waiting up to `wait` for another run
/// with `window` kept alive as RunWhileBusy does, and a note beside it that
/// names the run it waits for while it waits.
core::HostTurn TakeTurnWhileBusy(GtkWidget* window, const std::string& path,
                                 std::chrono::seconds wait);

}  // namespace ui
