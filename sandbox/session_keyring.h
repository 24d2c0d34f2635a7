// The program's kernel keys: a new anonymous session keyring, so that the keys of the
// caller's session (a login's secrets) are not the program's. The filter refuses every
// key call besides (seccomp_filter.h), so none reaches the user's keyring either.
#pragma once

namespace sandbox {

// Joins the calling process to a new session keyring, which what it starts inherits.
// A kernel without keys has none to give away. Throws Failure otherwise.
void leaveCallersKeyring();

}  // namespace sandbox
