// The program gets no controlling terminal of the caller's: through one, a program
// could reach the caller's session (its job control, and on kernels that still allow
// it, input pushed with TIOCSTI). The standard descriptors stay as they are, so a
// terminal among them still shows the program's output.
#pragma once

namespace sandbox {

// A session of its own; when the runner leads its process group (as a shell or the
// host starts it, so that a new session cannot be made), it gives up the controlling
// terminal instead. Throws Failure when the terminal cannot be let go.
void leaveCallersTerminal();

}  // namespace sandbox
