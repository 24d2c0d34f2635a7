// The program's authorisation for the X display: an untrusted one, made by the
// display's SECURITY extension with the caller's own authorisation, so that the
// program's connection can neither read nor drive the windows of other clients
// (their pixels, their properties, input through XTEST) while its own windows work
// as before. It is handed over in an authority file of the program's own folders,
// which XAUTHORITY names; the caller's authority file is out of the program's reach.
// A display that admits any client without an authorisation admits the program as
// a trusted client whatever it is handed: only a display that demands one keeps it
// to the untrusted authorisation.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// For the display DISPLAY names (`display`), when it is one of this machine's:
// makes the untrusted authorisation, writes it to an authority file in the first of
// `folders` that is a folder, and points XAUTHORITY at it. Where the display cannot
// be reached or has no SECURITY extension, says so in one "sandbox-exec: " line and
// leaves the environment as it is. Throws Failure when the display has the extension
// but the authorisation cannot be made or handed over.
void handUntrustedAuthorisation(const char* display, const std::vector<std::string>& folders);

}  // namespace sandbox
