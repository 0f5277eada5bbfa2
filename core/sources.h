#pragma once

#include <string>
#include <string_view>

namespace core {

/// The OS vendor's package download server.
inline constexpr std::string_view RepositoryBaseUrl = "https://dl.astralinux.ru";

inline constexpr const char* kSourcesListPath = "/etc/apt/sources.list";
inline constexpr const char* kSourcesSavePath = "/etc/apt/sources.list.save";

/// Opens a command in the Fly desktop's terminal, menu bar and tab bar hidden.
inline constexpr std::string_view kTerminalPrefix = "fly-term --hide-menubar --hide-tabbar -e ";

/// Refreshes the package indexes. Without --error-on=any, apt treats a
/// repository it cannot reach as a warning and ends with 0: the indexes would
/// be reported as refreshed when they were not.
inline constexpr std::string_view kRefreshWords = "apt update --error-on=any";
/// Runs the OS updater.
inline constexpr std::string_view kUpdateWords = "astra-update -A -r -T";

enum class Subtree { Stable, Frozen };
enum class Repository { Main, Extended };

/// One sources.list entry for the subtree (and, for frozen, the branch).
std::string entry_line(Subtree subtree, std::string_view branch, Repository repository);

/// The whole new sources.list: the main entry, then the extended one, each
/// ended by a line feed.
std::string sources_list(Subtree subtree, std::string_view branch);

}  // namespace core
