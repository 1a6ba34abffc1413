/* The iconv calls FreeXL makes (code page or UTF-16LE to UTF-8), on Windows's own converters:
   MinGW has no iconv, and Debian ships no Windows iconv source. */
#ifndef QUELLIN_ICONV_H
#define QUELLIN_ICONV_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *iconv_t;
iconv_t iconv_open(const char *to, const char *from);
size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left);
int iconv_close(iconv_t cd);
#ifdef __cplusplus
}
#endif
#endif
