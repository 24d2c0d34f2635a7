#include "profile.h"

#include "failure.h"

namespace sandbox {

Profile parseProfile(std::string_view text) {
  std::string error;
  auto profile = platform::sandbox_profile::parse(text, error);
  if (!profile) throw Failure("profile: " + error);
  return std::move(*profile);
}

}  // namespace sandbox
