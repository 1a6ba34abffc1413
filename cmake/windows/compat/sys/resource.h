/* METIS's timers include this POSIX header; its CPU-time statistic is never printed here. */
#ifndef QUELLIN_COMPAT_SYS_RESOURCE_H
#define QUELLIN_COMPAT_SYS_RESOURCE_H
#include <string.h>
#include <sys/time.h>
#define RUSAGE_SELF 0
struct rusage {
    struct timeval ru_utime;
    struct timeval ru_stime;
};
static inline int getrusage(int who, struct rusage *usage)
{
    (void)who;
    memset(usage, 0, sizeof *usage);
    return 0;
}
#endif
