/*
 * Converts text to UTF-8 with the Windows code page functions, in the shape of the iconv API. The
 * handle is no pointer but the code page number itself, so opening allocates nothing and closing
 * frees nothing. Each conversion goes through a temporary UTF-16 buffer, measured first and then
 * filled.
 */
#include "iconv.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* A converter is the source code page; 1200 stands for UTF-16LE. Only UTF-8 output. */
iconv_t iconv_open(const char *to, const char *from)
{
    /* Names are matched without regard to case. "CP1252" gives 1252 through atoi, while "CP"
       followed by no positive number ends in EINVAL. */
    unsigned cp;
    if (_stricmp(to, "UTF-8") != 0) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    if (_stricmp(from, "UTF-16LE") == 0)
        cp = 1200;
    else if (_stricmp(from, "ASCII") == 0)
        cp = 20127;
    else if (_stricmp(from, "MacRoman") == 0)
        cp = 10000;
    else if (_strnicmp(from, "CP", 2) == 0 && atoi(from + 2) > 0)
        cp = (unsigned)atoi(from + 2);
    else {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    /* 1200 skips this check because iconv() copies UTF-16LE itself and never hands that number to
       MultiByteToWideChar. */
    if (cp != 1200 && !IsValidCodePage(cp)) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    return (iconv_t)(uintptr_t)cp;
}

/* Converts the whole input at once, as FreeXL hands it over. */
size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left)
{
    const unsigned cp = (unsigned)(uintptr_t)cd;
    /* No input means nothing to do: the converter keeps no state between calls that would need a
       reset or a flush. */
    if (!in || !*in || *in_left == 0)
        return 0;
    int wide_len;
    wchar_t *wide;
    if (cp == 1200) {
        /* UTF-16 units take two bytes, so an odd count such as 5 ends in half a unit and is
           refused. */
        if (*in_left % 2) {
            errno = EINVAL;
            return (size_t)-1;
        }
        wide_len = (int)(*in_left / 2);
        wide = malloc((size_t)wide_len * sizeof(wchar_t));
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        memcpy(wide, *in, *in_left);
    } else {
        /* This call only measures. MB_ERR_INVALID_CHARS makes bytes the code page does not define
           fail here as EILSEQ instead of turning into substitutes. */
        wide_len = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, *in, (int)*in_left, NULL, 0);
        if (wide_len <= 0) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        wide = malloc((size_t)wide_len * sizeof(wchar_t));
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        /* The flag can be left out now, since the same bytes passed the strict call above. */
        MultiByteToWideChar(cp, 0, *in, (int)*in_left, wide, wide_len);
    }
    const int need = WideCharToMultiByte(CP_UTF8, 0, wide, wide_len, NULL, 0, NULL, NULL);
    /* The size is checked before anything is written, so on E2BIG the output and all four in/out
       values are unchanged and the caller can retry with a larger buffer. */
    if (need <= 0 || (size_t)need > *out_left) {
        free(wide);
        errno = need <= 0 ? EILSEQ : E2BIG;
        return (size_t)-1;
    }
    WideCharToMultiByte(CP_UTF8, 0, wide, wide_len, *out, need, NULL, NULL);
    /* The pointers move only after success. One CP1252 byte E9 becomes C3 A9: in_left falls from 1
       to 0 and out_left by 2. No terminator is written. */
    free(wide);
    *in += *in_left;
    *in_left = 0;
    *out += need;
    *out_left -= (size_t)need;
    return 0;
}

int iconv_close(iconv_t cd)
{
    (void)cd;
    return 0;
}

/* The ANSI code page, named as iconv_open takes it. */
const char *locale_charset(void)
{
    /* Static storage: the caller must not free it, and the next call writes it again. */
    static char name[16];
    snprintf(name, sizeof name, "CP%u", GetACP());
    return name;
}
