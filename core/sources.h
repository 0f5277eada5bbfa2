#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

/// The OS vendor's repositories: the address every entry starts with, unless
/// a site mirror stands in for it.
inline constexpr std::string_view VendorRepositoryUrl = "https://dl.astralinux.ru/astra";

enum class Subtree { Stable, Frozen };
enum class Repository { Main, Extended };

/// One sources.list entry for the subtree (and, for frozen, the branch), at
/// `base`: the vendor's address, or a site mirror's of the same layout.
std::string entry_line(Subtree subtree, std::string_view branch, Repository repository,
                       std::string_view base = VendorRepositoryUrl);

/// The whole new sources.list: the main entry, then the extended one, each
/// ended by a line feed.
std::string sources_list(Subtree subtree, std::string_view branch,
                         std::string_view base = VendorRepositoryUrl);

/// Why `url` cannot stand for the vendor's address in the entries, in the
/// program's words, or nothing. A site mirror's address is http:// or
/// https://, a host name or IPv4 address, an optional port and a path of
/// plain segments, without a trailing slash: nothing that could add a field,
/// an option or another entry to an APT line, and no user or password (APT
/// takes those from its auth.conf, not from a list anyone may read).
std::optional<std::string> mirror_refusal(std::string_view url);

/// `url` as it may be shown and logged: a user and password in it (which the
/// program refuses) hidden behind "***".
std::string shown_mirror(std::string_view url);

/// Which repositories the user chose: the subtree (and, for frozen, the
/// branch) of the vendor's repositories, at the vendor's address or a site
/// mirror's of the same layout. The one place their entries are written
/// from, and the text forms of a choice come from.
struct Choice {
  Subtree subtree = Subtree::Stable;
  std::string branch;  // frozen only; empty when none was given
  // A site mirror's address in place of the vendor's; none: the vendor's.
  std::optional<std::string> mirror = std::nullopt;

  /// The address the entries start with.
  std::string_view base() const { return mirror ? std::string_view(*mirror) : VendorRepositoryUrl; }
  /// The two entries, as the list holds them.
  std::string sources_list() const { return core::sources_list(subtree, branch, base()); }
  /// "stable" or "frozen": the {subtree} of the program's sentences.
  const char* subtree_name() const { return subtree == Subtree::Stable ? "stable" : "frozen"; }
  /// "stable" or "frozen BRANCH", as status and the warnings name a subtree.
  std::string words() const;
  /// "stable" or "frozen:BRANCH", then "@" and the mirror's address as it
  /// may be shown: the audit trail's form.
  std::string audit_name() const;
};

/// Where `uri` points in the vendor's layout of repositories at `base` (the
/// vendor's address or a site mirror's): "stable", "frozen BRANCH", or the
/// rest of its path; none when it is not at `base`. The two are compared as
/// APT reads them: scheme and host without regard to case, a default port
/// (80 for http, 443 for https) as none, percent-escapes decoded, repeated
/// slashes as one and a trailing slash as none.
std::optional<std::string> place_at(std::string_view uri, std::string_view base);

/// What a source list holds, as far as the program is concerned.
struct ListContents {
  enum class Kind { None, Stable, Frozen, Other };
  Kind kind = Kind::None;
  std::string branch = {};  // frozen only
  std::string mirror = {};  // the site mirror's address; empty for the vendor's
};

/// Recognises a list the program writes: exactly the two entries of stable
/// or of a frozen branch of its table, at the vendor's address or at a site
/// mirror's that the program would accept. Anything else is Other; no list
/// at all is None.
ListContents classify_list(const std::optional<std::string>& list);

}  // namespace core
