// GLib allocates its quark table in its library constructor and keeps it for the
// process's life, by design. Under AddressSanitizer the leak check would report it in
// every GStreamer test, so allocations made while a library's constructor runs (and only
// those) are set aside; the full unwind on each allocation is what lets the check see
// that a stack passed through the constructor, which the frame-pointer walk cannot
// through GLib.
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
__attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
__attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n";
}
}
#endif
