// ThreadSanitizer options for the window tests.
//
// Qt's raster engine splits large fills across its own worker threads and joins them with locks
// that ThreadSanitizer cannot see in an uninstrumented Qt, so it would report races between Qt's
// workers. Memory accesses made inside uninstrumented libraries are therefore ignored; all of
// the project's own code, instrumented, stays checked. TSAN_OPTIONS may still add to this.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "ignore_noninstrumented_modules=1";
}
#endif
