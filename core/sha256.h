#pragma once

#include <string>
#include <string_view>

namespace core {

/// The SHA-256 digest of `data` in lower-case hexadecimal (FIPS 180-4).
std::string sha256_hex(std::string_view data);

}  // namespace core
