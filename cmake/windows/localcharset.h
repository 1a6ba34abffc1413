/* FreeXL asks for the locale's character set (iconv.c answers). */
#ifndef QUELLIN_LOCALCHARSET_H
#define QUELLIN_LOCALCHARSET_H
#ifdef __cplusplus
extern "C" {
#endif
const char *locale_charset(void);
#ifdef __cplusplus
}
#endif
#endif
