// What the sanitizers are told in a sanitized build's programs that run GStreamer (the
// tests of the source element, the host stand-in), since GLib and GStreamer are not
// built with them. Nothing without a sanitizer.
//
// AddressSanitizer: GLib allocates its quark table in its library constructor and keeps
// it for the process's life, by design; allocations made while a library's constructor
// runs (and only those) are set aside. The full unwind on each allocation is what lets
// the check see that a stack passed through the constructor, which the frame-pointer
// walk cannot through GLib.
//
// ThreadSanitizer: GLib's locks and GStreamer's hand-over of buffers between threads
// are futexes and atomics in code it does not see, so every buffer that crosses from a
// streaming thread to another looks like a race. Races with a GLib or GStreamer frame in
// a stack are set aside, and so are the lock orders of GStreamer's own locks (a pad's
// stream lock and its object lock, taken in either order by design), as the validation
// layer's are for the engine.
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
__attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
__attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n";
}
}
#elif defined(__SANITIZE_THREAD__)
extern "C" {
// The longest history, so that the stack of a buffer's write on a streaming thread can
// still be restored when a test reads the buffer much later; without it the report has
// no GStreamer frame to be set aside by.
__attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "history_size=7";
}
__attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgstreamer-1.0.so\n"
         "race:libgstbase-1.0.so\n"
         "race:libgstvideo-1.0.so\n"
         "race:libgstcheck-1.0.so\n"
         "deadlock:libglib-2.0.so\n"
         "deadlock:libgstreamer-1.0.so\n"
         "deadlock:libgstbase-1.0.so\n";
}
}
#endif
