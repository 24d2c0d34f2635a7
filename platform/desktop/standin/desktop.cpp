// The desktop through the C interface that the embedding program exports.
#include "platform/desktop.h"

#include <dlfcn.h>

#include <atomic>
#include <utility>

#include "kobal/desktop_abi.h"

namespace platform::desktop {
namespace {

// Looked up until found, then kept: the program's symbols stay for the process's life.
const KobalDesktopInterface* provider() {
  // The cache needs no lock: threads that arrive together may each do the lookup, and each stores
  // the pointer it got.
  static std::atomic<const KobalDesktopInterface*> found{nullptr};
  const KobalDesktopInterface* known = found.load(std::memory_order_acquire);
  if (known != nullptr) return known;
  void* symbol = ::dlsym(RTLD_DEFAULT, KOBAL_DESKTOP_INTERFACE_SYMBOL);
  if (symbol == nullptr) return nullptr;
  known = reinterpret_cast<KobalDesktopGetInterfaceFunc>(symbol)();
  // Pairs with the acquire load above, so a thread that takes the cached pointer also sees the
  // writes made before this store. A null answer is stored too, which leaves the next call looking
  // again.
  found.store(known, std::memory_order_release);
  return known;
}

const KobalDesktopInterface* asProvider(const void* provider) {
  return static_cast<const KobalDesktopInterface*>(provider);
}

KobalDesktopWindowList* asList(void* list) { return static_cast<KobalDesktopWindowList*>(list); }

}  // namespace

bool runOnMainQueue(Task task, void* context) {
  const KobalDesktopInterface* desktop = provider();
  if (desktop == nullptr) return false;
  // The interface takes the context first, the reverse of this function's own order. True means
  // the task was handed over, not that it has run.
  desktop->mainQueueAsync(context, task);
  return true;
}

bool setActivationPolicy(std::int64_t policy) {
  const KobalDesktopInterface* desktop = provider();
  return desktop != nullptr && desktop->setActivationPolicy(policy) != 0;
}

WindowList::WindowList(WindowList&& other) noexcept
    : provider_(std::exchange(other.provider_, nullptr)),
      list_(std::exchange(other.list_, nullptr)) {}

WindowList& WindowList::operator=(WindowList&& other) noexcept {
  if (this != &other) {
    // Takes the old list and releases it at the end of this block. Without the self-check,
    // assigning a list to itself would release it and leave the object empty.
    WindowList dropped(std::move(*this));
    provider_ = std::exchange(other.provider_, nullptr);
    list_ = std::exchange(other.list_, nullptr);
  }
  return *this;
}

WindowList::~WindowList() {
  // A moved-from object holds null here, so each list is released once, through the provider that
  // made it.
  if (list_ != nullptr) asProvider(provider_)->windowListRelease(asList(list_));
}

std::size_t WindowList::size() const {
  return list_ == nullptr ? 0 : asProvider(provider_)->windowListCount(asList(list_));
}

// The index must be below size(); it is not checked here, and a moved-from list has no provider to
// call.
void WindowList::orderOut(std::size_t index) const {
  const KobalDesktopInterface* desktop = asProvider(provider_);
  desktop->orderOut(desktop->windowListAt(asList(list_), index), nullptr);
}

WindowList currentWindows() {
  const KobalDesktopInterface* desktop = provider();
  if (desktop == nullptr) return {};
  return WindowList(desktop, desktop->copyWindows());
}

}  // namespace platform::desktop
