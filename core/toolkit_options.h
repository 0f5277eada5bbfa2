#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core {

/// Whether this process is root acting for someone else: started through
/// pkexec or sudo (PKEXEC_UID, SUDO_UID), set-user-ID, or root for a login
/// that is not root's (the kernel's login uid).
bool acting_for_another_user();

/// The first of `args` (the command line after the program's name) that
/// would have the toolkit load code, or point it at code, from its caller:
/// --gtk-module in either of its forms. Nothing after "--" is the
/// toolkit's. None: there is none.
std::optional<std::string> code_loading_option(std::span<const std::string_view> args);

}  // namespace core
