// The static runner's host name lookup, which libxcb links for a display on a network
// host: the C library's own would load its name service modules at run time, from
// whatever version is installed. The runner asks only a local display socket, so no
// lookup is ever made; one that were would fail rather than load anything.
#include <netdb.h>

extern "C" {

int getaddrinfo(const char* /*node*/, const char* /*service*/, const addrinfo* /*hints*/,
                addrinfo** result) {
  *result = nullptr;
  return EAI_FAIL;
}

void freeaddrinfo(addrinfo* /*list*/) noexcept {}

}  // extern "C"
