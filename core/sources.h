#pragma once

#include <string>
#include <string_view>

namespace core {

/// The OS vendor's package download server.
inline constexpr std::string_view RepositoryBaseUrl = "https://dl.astralinux.ru";

enum class Subtree { Stable, Frozen };
enum class Repository { Main, Extended };

/// One sources.list entry for the subtree (and, for frozen, the branch).
std::string entry_line(Subtree subtree, std::string_view branch, Repository repository);

/// The whole new sources.list: the main entry, then the extended one, each
/// ended by a line feed.
std::string sources_list(Subtree subtree, std::string_view branch);

}  // namespace core
