#pragma once

#include <string>

namespace core {

/// The program's file-error text for a system error number ("File not found",
/// "Access denied", ..., "Unknown Run-Time error : 040").
std::string file_error_message(int err);

}  // namespace core
