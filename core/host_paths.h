#pragma once

#include <optional>
#include <string>

#include "core/messages.h"

namespace core {

/// The host's files the activation reads and writes: the OS's own, except in
/// tests.
struct HostPaths {
  std::string version = "/etc/astra_version";
  std::string build = "/etc/astra/build_version";
  std::string list = "/etc/apt/sources.list";
  std::string save = "/etc/apt/sources.list.save";
  /// The other source files APT reads.
  std::string parts = "/etc/apt/sources.list.d";
  /// The lock that lets one change of the host through at a time (HostTurn):
  /// root's own, on local storage (/run is a tmpfs), gone at reboot.
  std::string turn = "/run/korvinet.lock";
  /// The locks APT's refresh and dpkg (under the updater) take.
  std::string apt_lists_lock = "/var/lib/apt/lists/lock";
  std::string dpkg_lock = "/var/lib/dpkg/lock-frontend";
  /// What the last run that changed the host changed (ChangeRecord), for
  /// restore; and the record of a run while it writes, found afterwards only
  /// when that run was cut off. Root's own, kept across reboots.
  std::string record = "/var/lib/korvinet/last-change";
  std::string pending = "/var/lib/korvinet/run-in-progress";
};

/// Reads a source list (or its .save) into `list`, left empty when there is
/// none: 0 then too, else the error of a list that is there but cannot be
/// read (a directory or a device at its place among them).
int read_list(const std::string& path, std::optional<std::string>& list);

/// "Ошибка! Не удалось прочитать PATH: TEXT", TEXT the file-error text.
Said read_failed_message(const std::string& path, int error);

}  // namespace core
