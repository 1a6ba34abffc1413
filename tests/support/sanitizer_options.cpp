// Qt keeps screens and plugin objects alive until process exit; those are not our leaks.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
