// ThreadSanitizer's suppressions for the programs that run the Khronos validation
// layer. The layer's own threads hand objects guarded by its read-write locks to the
// caller's thread, which frees them right after the other thread's unlock; the
// sanitizer sees the unlock and the free unordered; and it takes its own locks in
// orders that the sanitizer reports as possible deadlocks. Only reports with the
// layer's own code in a stack are suppressed.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libVkLayer_khronos_validation.so\n"
         "deadlock:libVkLayer_khronos_validation.so\n";
}
