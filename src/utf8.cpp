#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "utf8.h"

static int is_high_surrogate(unsigned u) {
    return u >= 0xd800 && u <= 0xdbff;
}

static int is_low_surrogate(unsigned u) {
    return u >= 0xdc00 && u <= 0xdfff;
}

static char *put_code_point(char *out, uint32_t c) {
    if (c < 0x80) {
        *out++ = (char)c;
    } else if (c < 0x800) {
        *out++ = (char)(0xc0 | (c >> 6));
        *out++ = (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *out++ = (char)(0xe0 | (c >> 12));
        *out++ = (char)(0x80 | ((c >> 6) & 0x3f));
        *out++ = (char)(0x80 | (c & 0x3f));
    } else {
        *out++ = (char)(0xf0 | (c >> 18));
        *out++ = (char)(0x80 | ((c >> 12) & 0x3f));
        *out++ = (char)(0x80 | ((c >> 6) & 0x3f));
        *out++ = (char)(0x80 | (c & 0x3f));
    }
    return out;
}

char *utf8_from_utf16(const wchar_t *text) {
    size_t n = wcslen(text);
    // Three bytes a unit at most: a pair of units makes four.
    char *utf8 = (char *)malloc(3 * n + 1);
    if (!utf8) {
        return 0;
    }
    char *out = utf8;
    for (size_t i = 0; i < n; i++) {
        uint32_t c = (uint16_t)text[i];
        uint32_t next = i + 1 < n ? (uint16_t)text[i + 1] : 0;
        if (is_high_surrogate(c) && is_low_surrogate(next)) {
            c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
            i++;
        }
        out = put_code_point(out, c);
    }
    *out = 0;
    return utf8;
}

// Decodes the sequence at *p into *c and moves *p past it; 0 when it is no
// UTF-8 (a stray continuation byte, a sequence cut short, an overlong form,
// a value past U+10FFFF).
static int take_code_point(const unsigned char **p, uint32_t *c) {
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    const unsigned char *s = *p;
    int more;
    if (s[0] < 0x80) {
        *c = s[0];
        more = 0;
    } else if ((s[0] & 0xe0) == 0xc0) {
        *c = s[0] & 0x1f;
        more = 1;
    } else if ((s[0] & 0xf0) == 0xe0) {
        *c = s[0] & 0x0f;
        more = 2;
    } else if ((s[0] & 0xf8) == 0xf0) {
        *c = s[0] & 0x07;
        more = 3;
    } else {
        return 0;
    }
    for (int k = 1; k <= more; k++) {
        if ((s[k] & 0xc0) != 0x80) {
            return 0;
        }
        *c = (*c << 6) | (s[k] & 0x3f);
    }
    if (*c < least[more] || *c > 0x10ffff) {
        return 0;
    }
    *p = s + 1 + more;
    return 1;
}

wchar_t *utf8_to_utf16(const char *text) {
    // A unit for every byte at most: four bytes make two units.
    wchar_t *utf16 = (wchar_t *)malloc((strlen(text) + 1) * sizeof *utf16);
    if (!utf16) {
        return 0;
    }
    const unsigned char *in = (const unsigned char *)text;
    wchar_t *out = utf16;
    while (*in) {
        uint32_t c;
        if (!take_code_point(&in, &c)) {
            free(utf16);
            return 0;
        }
        if (c >= 0x10000) {
            *out++ = (wchar_t)(0xd800 + ((c - 0x10000) >> 10));
            *out++ = (wchar_t)(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            *out++ = (wchar_t)c;
        }
    }
    *out = 0;
    return utf16;
}
