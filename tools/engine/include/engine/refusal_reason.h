// Why KobalFramesConfigure refused a session. The plug-in answers only false, so the
// player looks for the cause itself, in the order in which the plug-in checks: the
// identifiers, the session directory, the texture, then room and rights for the
// session's files in that directory.
#pragma once

#include <string>

#include "engine/options.h"

namespace engine {

// The cause, as the end of the player's refusal line.
std::string refusalReason(const Options& options);

}  // namespace engine
