/*
 * Composes the two-line APT source list for a subtree, branch and base address, and works out from
 * an existing list which of these it holds. Both directions rest on entry_line: classify_list cuts
 * a candidate base out of the first line, composes the list again and compares the whole text.
 * mirror_refusal sets the rules for a mirror's address, and classify_list holds a base it reads
 * back to the same rules. place_at is the lenient counterpart, comparing addresses only after
 * address_of has normalised both.
 */
#include "core/sources.h"

#include <algorithm>
#include <charconv>

#include "core/branches.h"
#include "core/messages.h"
#include "core/utf8.h"

namespace core {

namespace {

constexpr std::string_view kLinePrefix = "deb [arch=amd64] ";
constexpr std::string_view kLineSuffix = " 1.8_x86-64 main contrib non-free non-free-firmware";

// The path below the base address of the subtree's main entry.
std::string main_path(Subtree subtree, std::string_view branch) {
  // An empty base leaves just prefix, path and suffix, so cutting both ends gives
  // "/stable/1.8_x86-64/main-repository/" and keeps this in step with entry_line.
  const std::string line = entry_line(subtree, branch, Repository::Main, "");
  return line.substr(kLinePrefix.size(), line.size() - kLinePrefix.size() - kLineSuffix.size());
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A host name's label: letters, digits and inner hyphens.
bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // Without a further dot the length passed to substr is clamped to the end, so the last label is
  // checked before the return. "a..b" and "a." fail on an empty label.
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    if (!valid_label(host.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// A path segment's characters: RFC 3986's unreserved ones and '+'. No
// percent-escapes: APT decodes them before its download method reads the
// address, so "%0a" would end up a line break in what the method is told.
bool path_char(char c) {
  return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+';
}

// The character to name in a refusal: itself when printable, else its code.
std::string shown(char c) {
  // Unsigned, since a negative char would index kHex out of bounds; a line feed becomes "\x0A".
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7f || byte >= 0x80) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
  }
  return std::string(1, c);
}

std::string refuse(std::string_view url, Message reason, std::string_view character = {}) {
  std::string address;
  // Credentials are masked before the address enters the message. Bytes from 0x80 up stay as they
  // are here, so that multibyte characters reach displayable_utf8 whole.
  for (const char c : shown_mirror(url))
    address += static_cast<unsigned char>(c) < 0x20 ? shown(c) : std::string(1, c);
  return say(Message::BadMirror,
             {{"url", displayable_utf8(address)}, {"reason", say(reason, {{"char", character}})}});
}

// An address as APT compares it: the scheme and the host in lower case,
// percent-escapes decoded, no user or password, no default port, the path
// with repeated slashes folded and no trailing one.
struct Address {
  std::string scheme, authority, path;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a malformed or cut-off escape is copied unchanged.
    // Decoding is a single pass: "%2541" gives "%41", not "A".
    const int high = i + 2 < text.size() && text[i] == '%' ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Gives nothing without a scheme before "://". Otherwise an authority "u:p@Host:80" under http
// becomes "host", and a path "//a/%62/" becomes "/a/b".
std::optional<Address> address_of(std::string_view uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  Address a;
  a.scheme = lower(std::string(uri.substr(0, scheme_end)));
  std::string_view rest = uri.substr(scheme_end + 3);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string host = lower(decoded(authority));
  const size_t colon = host.rfind(':');
  // A ']' after the last colon means the colon is inside a bracketed IPv6 address and starts no
  // port.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    const std::string port = host.substr(colon + 1);
    if (port.empty() || (a.scheme == "http" && port == "80") ||
        (a.scheme == "https" && port == "443"))
      host.resize(colon);
  }
  a.authority = host;
  // Decoded before folding, so an escaped slash counts as a separator too.
  for (const char c : decoded(path))
    if (c != '/' || a.path.empty() || a.path.back() != '/') a.path += c;
  while (!a.path.empty() && a.path.back() == '/') a.path.pop_back();
  return a;
}

}  // namespace

std::string Choice::words() const {
  return subtree == Subtree::Stable ? "stable" : "frozen " + branch;
}

// The mirror goes through shown_mirror, so a password in it does not reach the audit line.
std::string Choice::audit_name() const {
  std::string name = subtree == Subtree::Stable ? "stable" : "frozen:" + branch;
  if (mirror) name += "@" + shown_mirror(*mirror);
  return name;
}

// Where `uri` lies below `base`: nothing when it is elsewhere or either is no address, an empty
// string when it is the base itself, else "stable", "frozen BRANCH" as Choice::words puts it, or
// the remaining path.
std::optional<std::string> place_at(std::string_view uri, std::string_view base) {
  const std::optional<Address> at = address_of(uri), root = address_of(base);
  if (!at || !root || at->scheme != root->scheme || at->authority != root->authority)
    return std::nullopt;
  // The added slash keeps a base path "/korv" from matching "/korvinet".
  if (at->path != root->path && !at->path.starts_with(root->path + "/")) return std::nullopt;
  std::string_view path = std::string_view(at->path).substr(root->path.size());
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.starts_with("stable/") || path == "stable") return "stable";
  if (path.starts_with("frozen/")) {
    std::string_view rest = path.substr(7);
    // The release directory is optional: "frozen/1.8_x86-64/B/main-repository" and "frozen/B" both
    // give "frozen B".
    if (rest.starts_with("1.8_x86-64/")) rest.remove_prefix(11);
    return "frozen " + std::string(rest.substr(0, rest.find('/')));
  }
  return std::string(path);
}

// `base` must not end in a slash, as the path added begins with one. `branch` is ignored for the
// stable subtree.
std::string entry_line(Subtree subtree, std::string_view branch, Repository repository,
                       std::string_view base) {
  std::string line(kLinePrefix);
  line += base;
  if (subtree == Subtree::Stable) {
    line += "/stable/1.8_x86-64/";
  } else {
    line += "/frozen/1.8_x86-64/";
    line += branch;
    line += '/';
  }
  line += repository == Repository::Main ? "main-repository/" : "extended-repository/";
  line += kLineSuffix;
  return line;
}

// classify_list compares against exactly this text, so a change in order, spacing or line ends
// makes lists written earlier classify as Other.
std::string sources_list(Subtree subtree, std::string_view branch, std::string_view base) {
  return entry_line(subtree, branch, Repository::Main, base) + '\n' +
         entry_line(subtree, branch, Repository::Extended, base) + '\n';
}

std::string shown_mirror(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // Up to the last '@' anywhere: a password may hold a '/' (or anything
  // else), and whatever stands before an '@' may be one.
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  // The '@' itself is kept: after the scheme, "u:p/w@host" is shown as "***@host".
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(at));
}

// Returns nothing when the address is acceptable, else the full message for the first rule it
// breaks.
std::optional<std::string> mirror_refusal(std::string_view url) {
  if (url.empty()) return refuse(url, Message::MirrorEmpty);
  // Characters that could end the address's field or the line, or start an
  // option, are named first, wherever they are.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Refusing brackets here also rules out IPv6 literals as hosts.
    if (byte <= 0x20 || byte == 0x7f || byte >= 0x80 || c == '"' || c == '\'' || c == '[' ||
        c == ']' || c == '\\' || c == '`' || c == '<' || c == '>' || c == '{' || c == '}' ||
        c == '|' || c == '^')
      return refuse(url, Message::MirrorBadCharacter, shown(c));
  }
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return refuse(url, Message::MirrorNotHttp);
  }
  // A user or password in any form and anywhere: none is ever written.
  if (rest.find('@') != std::string_view::npos) return refuse(url, Message::MirrorCredentials);
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (!valid_host(host)) return refuse(url, Message::MirrorBadHost);
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first non-digit, so "80x" fails on the end check; a number too large
    // sets the error, and "080" fails on its leading zero.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535 || port.front() == '0')
      return refuse(url, Message::MirrorBadPort);
  }
  // entry_line puts its own slash after the base, so one here would be doubled.
  if (url.ends_with('/')) return refuse(url, Message::MirrorTrailingSlash);
  // Starts past the leading slash; an empty path skips the loop. In "/a//b" the second segment is
  // empty and is refused.
  for (size_t start = 1; start < path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..")
      return refuse(url, Message::MirrorBadPath);
    for (const char c : segment)
      if (!path_char(c)) return refuse(url, Message::MirrorBadCharacter, shown(c));
    start = end + 1;
  }
  return std::nullopt;
}

// No list gives a default ListContents, while an empty one is Other, as it lacks the prefix.
ListContents classify_list(const std::optional<std::string>& list) {
  if (!list) return {};
  const std::string_view text = *list;
  if (!text.starts_with(kLinePrefix)) return {ListContents::Kind::Other};
  const std::string_view first = text.substr(0, text.find('\n'));
  const std::string_view address =
      first.substr(kLinePrefix.size(), first.find(' ', kLinePrefix.size()) - kLinePrefix.size());
  const auto matches = [&](Subtree subtree,
                           std::string_view branch) -> std::optional<ListContents> {
    // The path is cut from the address's end and what is left is taken as the base.
    const std::string path = main_path(subtree, branch);
    if (!address.ends_with(path)) return std::nullopt;
    const std::string_view base = address.substr(0, address.size() - path.size());
    // The whole text must match, so an extra line, a comment or a missing final line break makes
    // the list Other.
    if (text != sources_list(subtree, branch, base)) return std::nullopt;
    // The vendor's own address is reported with an empty mirror.
    if (base == VendorRepositoryUrl)
      return ListContents{
          subtree == Subtree::Stable ? ListContents::Kind::Stable : ListContents::Kind::Frozen,
          std::string(branch), ""};
    // A value here means the base was refused, so the list is not taken as the program's own.
    if (mirror_refusal(base)) return std::nullopt;
    return ListContents{
        subtree == Subtree::Stable ? ListContents::Kind::Stable : ListContents::Kind::Frozen,
        std::string(branch), std::string(base)};
  };
  if (auto stable = matches(Subtree::Stable, "")) return *stable;
  // Only branches named in FrozenBranches are recognised; a well-formed list for another one ends
  // as Other.
  for (const std::string_view branch : FrozenBranches)
    if (auto frozen = matches(Subtree::Frozen, branch)) return *frozen;
  return {ListContents::Kind::Other};
}

}  // namespace core
