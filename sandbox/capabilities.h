// No capabilities for the program, whatever its user: a uid 0 program is confined
// like any other (root's capabilities would reach past every rule: fanotify, network
// interfaces, BPF, system-wide performance events).
#pragma once

namespace sandbox {

// Drops the bounding set, the ambient set and the effective, permitted and
// inheritable sets of the calling thread (inherited by what it starts), and sets
// no_new_privs, so that no program it runs gains any back. A bounding set that cannot
// be dropped (no CAP_SETPCAP) gives nothing under no_new_privs with no permitted
// capability. Throws Failure when a capability stays.
void dropCapabilities();

}  // namespace sandbox
