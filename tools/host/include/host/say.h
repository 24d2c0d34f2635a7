// The host stand-in's own lines on standard error, each led by its name (the host's
// bundle identifier, as it is named) and a colon.
#pragma once

namespace host {

[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

}  // namespace host
