/* The iconv stand-in FreeXL uses on Windows (cmake/windows/iconv.c): Korean, Western and
   UTF-16LE text to UTF-8, bytes from the code pages' published tables. Run under Wine by
   scripts/windows-test.sh. */
#include <stdio.h>
#include <string.h>
#include "iconv.h"
#include "localcharset.h"
static int conv(const char *from, const char *in, size_t n, const char *want) {
    char out[64]; char *ip = (char *)in, *op = out; size_t il = n, ol = sizeof out;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == (iconv_t)-1) { printf("open %s failed\n", from); return 1; }
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1) { printf("conv %s failed\n", from); return 1; }
    iconv_close(cd);
    int ok = (size_t)(op - out) == strlen(want) && memcmp(out, want, strlen(want)) == 0 && il == 0;
    printf("%s %s\n", from, ok ? "ok" : "WRONG"); return !ok;
}
int main(void) {
    int bad = 0;
    bad += conv("CP949", "\xC7\xD1\xB1\xDB", 4, "\xED\x95\x9C\xEA\xB8\x80");      /* 한글 */
    bad += conv("UTF-16LE", "\x5C\xD5\x00\xAE", 4, "\xED\x95\x9C\xEA\xB8\x80");
    bad += conv("CP1252", "caf\xE9", 4, "caf\xC3\xA9");
    bad += conv("ASCII", "abc", 3, "abc");
    printf("charset %s\n", locale_charset());
    return bad;
}
