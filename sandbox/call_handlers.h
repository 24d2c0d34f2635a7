// The supervisor's answers, one kind of call each. Every handler reads what the call
// names from the thread's memory, makes sure the call still waits (so that what was
// read is what it was made with), and then answers it exactly once.
#pragma once

#include <vector>

#include "blocking_opens.h"
#include "link_broker.h"
#include "listener.h"
#include "path_resolver.h"
#include "rules.h"
#include "serving_threads.h"

namespace sandbox {

struct Supervision {
  const Listener& listener;
  const Rules& rules;
  const PathResolver& resolver;
  LinkBroker& broker;
  BlockingOpens& blocking;
  ServingThreads& threads;
};

// open, creat, openat, openat2: the supervisor opens the file itself and hands the
// thread the descriptor, or answers EPERM. An open that may wait goes to `blocking`.
bool isOpenCall(int number);
void answerOpen(const Supervision& supervision, const Call& call);

// Calls that create, remove, rename or link names, or truncate: EPERM outside the
// rules; inside them the kernel carries the call out under its own confinement.
bool isPathCall(int number);
void answerPathCall(const Supervision& supervision, const Call& call);
void addPathCalls(std::vector<int>& numbers);

// Calls that change a file's mode, owner, times or extended attributes: decided like
// a write, by the path or by the descriptor's file, and carried out by the supervisor
// on the object it checked.
bool isMetadataCall(int number);
void answerMetadataCall(const Supervision& supervision, const Call& call);
void addMetadataCalls(std::vector<int>& numbers);

// readlink, readlinkat: another process's /proc/<pid>/exe, which the kernel's
// confinement refuses, is read by the link broker and its text handed to the thread;
// every other link is read by the kernel, as outside (a link's text is metadata,
// which is not confined).
bool isLinkReadCall(int number);
void answerLinkRead(const Supervision& supervision, const Call& call);
void addLinkReadCalls(std::vector<int>& numbers);

// connect and bind: a local socket file is decided like opening it for writing (the
// X display's socket aside), and the supervisor carries the call out itself; bind of
// an abstract name is refused.
bool isSocketCall(int number);
void answerSocketCall(const Supervision& supervision, const Call& call);
void addSocketCalls(std::vector<int>& numbers);

// Calls that change another process's limits, priority or processors: only a process
// of the sandbox, never the supervisor; anything else is refused. The calls whose
// first argument is the process reach the supervisor only for another process than
// the caller (`processCallsUnlessSelf`).
bool isProcessCall(int number);
void answerProcessCall(const Supervision& supervision, const Call& call);
void addProcessCalls(std::vector<int>& numbers);
std::vector<int> processCallsUnlessSelf();

}  // namespace sandbox
