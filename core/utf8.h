#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

/// `bytes` as valid UTF-8 that the toolkit can show: every byte that does not
/// start a well-formed sequence, and every NUL, becomes U+FFFD.
std::string displayable_utf8(std::string_view bytes);

/// The same for a value that may be missing (a release file that is not
/// there stays missing).
std::optional<std::string> displayable_utf8_if_any(const std::optional<std::string>& bytes);

}  // namespace core
