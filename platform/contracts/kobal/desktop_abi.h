/* The desktop as the plug-in sees it: the process-wide main queue, the application's
 * activation policy and its windows. A C contract between the plug-in and the program
 * that embeds it (on Linux the desktop stand-in that the engine links), so that each
 * can be built on its own.
 *
 * The embedding program exports one function with default visibility, named by
 * KOBAL_DESKTOP_INTERFACE_SYMBOL, that returns the interface table below; the plug-in
 * finds it at run time in the process's global symbol scope. A process without it has
 * no desktop.
 *
 * Threads: mainQueueAsync may be called from any thread. Every other entry belongs to
 * the main thread, the one that drains the main queue: a task queued with
 * mainQueueAsync may call them; a provider refuses them elsewhere. */
#ifndef KOBAL_DESKTOP_ABI_H
#define KOBAL_DESKTOP_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KobalDesktopWindow KobalDesktopWindow;
typedef struct KobalDesktopWindowList KobalDesktopWindowList;

enum {
  KOBAL_DESKTOP_POLICY_REGULAR = 0,    /* Dock icon and menu bar */
  KOBAL_DESKTOP_POLICY_ACCESSORY = 1,  /* neither */
  KOBAL_DESKTOP_POLICY_PROHIBITED = 2
};

typedef struct KobalDesktopInterface {
  /* Queues work(context) on the main queue and returns at once, without waiting.
   * Tasks run one at a time, in the order queued, on the main thread. A task still
   * queued when the process ends never runs. */
  void (*mainQueueAsync)(void* context, void (*work)(void* context));
  /* Sets the application's activation policy; nonzero when it was accepted. */
  int (*setActivationPolicy)(int64_t policy);
  /* new: the application's windows at this moment, in list order, each held by the
   * list until windowListRelease. */
  KobalDesktopWindowList* (*copyWindows)(void);
  size_t (*windowListCount)(const KobalDesktopWindowList* list);
  /* borrowed from the list */
  KobalDesktopWindow* (*windowListAt)(const KobalDesktopWindowList* list, size_t index);
  void (*windowListRelease)(KobalDesktopWindowList* list);
  /* Takes the window off the screen without closing it; sender may be null. */
  void (*orderOut)(KobalDesktopWindow* window, void* sender);
} KobalDesktopInterface;

#define KOBAL_DESKTOP_INTERFACE_SYMBOL "KobalDesktopGetInterface"
typedef const KobalDesktopInterface* (*KobalDesktopGetInterfaceFunc)(void);

#ifdef __cplusplus
}
#endif

#endif
