#pragma once

#include <string>

namespace core {

/// Runs `command` with "/bin/sh -c" as POSIX system() does: SIGINT and SIGQUIT
/// ignored and SIGCHLD blocked in the caller while it waits, all restored in
/// the child. Returns the wait status, -1 when fork or wait failed, and 1
/// without starting anything when `command` is empty.
int run_shell(const std::string& command);

/// True when `status` from run_shell is a normal exit with status 0.
bool command_succeeded(int status);

}  // namespace core
