// Sanitizer defaults for test executables run by hand; ctest sets the same through the
// environment, which child processes (quellin-cli, wombat) inherit.
extern "C" const char *__asan_default_options() { return "detect_leaks=1"; }
extern "C" const char *__lsan_default_options() { return "suppressions=" QUELLIN_LSAN_SUPPRESSIONS; }
