#pragma once

#include <string>
#include <string_view>

namespace core {

/// `bytes` as valid UTF-8 that the toolkit can show: every byte that does not
/// start a well-formed sequence, and every NUL, becomes U+FFFD.
std::string displayable_utf8(std::string_view bytes);

}  // namespace core
