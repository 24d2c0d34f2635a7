// The sandbox profile, read only as far as renderer-launcher writes it
// (platform/sandbox_profile.h).
#pragma once

#include <string_view>

#include "platform/sandbox_profile.h"

namespace sandbox {

using Profile = platform::sandbox_profile::Lists;

// Throws Failure, saying where the text leaves the form, for anything else.
Profile parseProfile(std::string_view text);

}  // namespace sandbox
