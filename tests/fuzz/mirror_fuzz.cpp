// A site mirror's address as the check lets it through: one APT reads as it
// is written. Whatever the check accepts starts with http:// or https://,
// holds only characters that APT neither decodes (no percent-escape) nor
// reads as a field, an option or a credential, and gives the two entries of
// six fields each. Whatever it refuses, it shows without the credential:
// the address shown is the same whatever stands between "://" and the last
// '@'. (Each property compares what the program shows with what it shows,
// never with a copy of its escaping: a fuzzer must fail on faults only.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "core/sources.h"

namespace {

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == '~' || c == '+' || c == '/' || c == ':';
}

// The refusal's text around the address: "…«" before it and "» …: " after
// it, from the messages table.
struct Around {
  std::string_view before, after;
};
Around around_the_address() {
  for (const core::MessageText& m : core::messages())
    if (m.message == core::Message::BadMirror) {
      const size_t url = m.text.find("{url}"), reason = m.text.find("{reason}");
      return {m.text.substr(0, url), m.text.substr(url + 5, reason - url - 5)};
    }
  std::abort();
}

// The address as a refusal shows it. The reason after it never holds the
// words that follow the address, so their last occurrence ends it.
std::string shown_address(const std::string& refusal) {
  static const Around text = around_the_address();
  const size_t end = refusal.rfind(text.after);
  if (!refusal.starts_with(text.before) || end == std::string::npos || end < text.before.size())
    std::abort();
  return refusal.substr(text.before.size(), end - text.before.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const auto refusal = core::mirror_refusal(url);
  if (refusal) {
    const size_t scheme = url.find("://");
    const size_t at = url.rfind('@');
    if (scheme == std::string::npos || at == std::string::npos || at <= scheme + 3) return 0;
    // The same address with another credential in place of its own.
    const std::string other = url.substr(0, scheme + 3) + "K" + url.substr(at);
    const auto other_refusal = core::mirror_refusal(other);
    if (!other_refusal) std::abort();  // a credential is never accepted
    if (shown_address(*refusal) != shown_address(*other_refusal)) std::abort();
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
