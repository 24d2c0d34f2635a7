// UTF-8 well-formedness as RFC 3629 defines it: no overlong forms, no surrogates, no
// code point above U+10FFFF. Portable; the same on every system.
#pragma once

#include <string_view>

namespace platform {

bool isValidUTF8(std::string_view bytes) noexcept;

}  // namespace platform
