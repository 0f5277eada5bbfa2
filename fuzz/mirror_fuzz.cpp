// A site mirror's address as the check lets it through: one APT reads as it
// is written. Whatever the check accepts starts with http:// or https://,
// holds only characters that APT neither decodes (no percent-escape) nor
// reads as a field, an option or a credential, and gives the two entries of
// six fields each.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/sources.h"

namespace {

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == '~' || c == '+' || c == '/' || c == ':';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const auto refusal = core::mirror_refusal(url);
  // A refusal never shows what stands before an '@'.
  if (refusal) {
    const size_t at = url.rfind('@');
    const size_t scheme = url.find("://");
    if (at != std::string::npos && scheme != std::string::npos && at > scheme + 3) {
      const std::string hidden = url.substr(scheme + 3, at - scheme - 3);
      // Unless it also stands in what may be shown: the scheme, the mask and
      // what follows the '@'.
      const std::string visible = url.substr(0, scheme + 3) + "***" + url.substr(at);
      // (Checked for credentials of plain characters: others are shown
      // escaped or repaired, and could meet their escapes by chance.)
      bool typical = hidden.size() >= 4;
      for (const char c : hidden) typical = typical && plain(c);
      // The address as the refusal shows it, between its quotes (the rest is
      // the program's own words, which name "http://" themselves).
      const size_t open = refusal->find("\u00ab"), close = refusal->rfind("\u00bb");
      const std::string shown_url =
          open == std::string::npos || close == std::string::npos || close < open
              ? *refusal
              : refusal->substr(open, close - open);
      if (typical && shown_url.find(hidden) != std::string::npos &&
          visible.find(hidden) == std::string::npos)
        std::abort();
    }
    return 0;
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) std::abort();
  for (const char c : url)
    if (!plain(c)) std::abort();
  const std::string list = core::sources_list(core::Subtree::Stable, "", url);
  size_t lines = 0;
  for (size_t start = 0; start < list.size(); ++lines) {
    const size_t end = list.find('\n', start);
    const std::string_view line(list.data() + start, end - start);
    size_t fields = 1;
    for (const char c : line) fields += c == ' ';
    if (fields != 8) std::abort();  // deb [arch=amd64] URL DIST and four components
    start = end + 1;
  }
  if (lines != 2) std::abort();
  return 0;
}
