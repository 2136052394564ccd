// Text between UTF-16, as Windows gives and takes names, and UTF-8, as the
// program keeps them. wchar_t holds one UTF-16 unit (it is 16 bits wide on
// Windows; elsewhere, where only the tests use it, the low 16 bits count).
#ifndef UTF8_H_
#define UTF8_H_

#include <wchar.h>

// The UTF-8 form of the NUL-terminated UTF-16 text, in a new block to give
// to free(); null when out of memory. A lone surrogate, which Windows
// names may hold, is written as its own three bytes, so that
// utf8_to_utf16 gives every name back unchanged.
char *utf8_from_utf16(const wchar_t *text);

// The UTF-16 form of the NUL-terminated UTF-8 text (lone surrogates
// included, as utf8_from_utf16 writes them), in a new block to give to
// free(); null when the text is not such UTF-8 or out of memory.
wchar_t *utf8_to_utf16(const char *text);

#endif
