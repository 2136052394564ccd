#include <stdlib.h>
#include <string>
#include <gtest/gtest.h>
#include "fail_alloc.h"
#include "utf8.h"

namespace {

std::string from_utf16(const std::wstring &w) {
    char *s = utf8_from_utf16(w.c_str());
    EXPECT_NE(s, nullptr);
    std::string out = s ? s : "";
    free(s);
    return out;
}

// One case per length of sequence and per edge of it, the pairs and the
// lone halves of them that Windows names may hold.
TEST(Utf8, FromUtf16AndBack) {
    const struct {
        std::wstring utf16;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"map.tga", "map.tga"},
        {L"\x7f", "\x7f"},
        {L"caf\xe9", "caf\xc3\xa9"},
        {L"\x43a\x430\x440\x442\x430", "\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0"},
        {L"\x7ff", "\xdf\xbf"},
        {L"\x800", "\xe0\xa0\x80"},
        {L"\xfffd\xffff", "\xef\xbf\xbd\xef\xbf\xbf"},
        {L"\xd800\xdc00", "\xf0\x90\x80\x80"},
        {L"m\xd83c\xdf10.tga", "m\xf0\x9f\x8c\x90.tga"},
        {L"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},
        // Lone surrogates keep their own three bytes.
        {L"a\xd800", "a\xed\xa0\x80"},
        {L"\xdc00"
         L"b",
         "\xed\xb0\x80"
         "b"},
        {L"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},
        {L"\xd800\xd800\xdc00", "\xed\xa0\x80\xf0\x90\x80\x80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(from_utf16(c.utf16), c.utf8);
        wchar_t *back = utf8_to_utf16(c.utf8.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::wstring(back), c.utf16);
        free(back);
    }
}

TEST(Utf8, TextThatIsNoUtf8IsRefused) {
    const char *const cases[] = {
        "\x80",                 // a continuation byte first
        "caf\xe9",              // Latin-1
        "\xc3",                 // cut short at the end
        "\xc3(",                // cut short by a plain byte
        "\xe2\x82",             // three bytes cut short
        "\xc0\xaf",             // overlong forms
        "\xe0\x80\xaf",         //
        "\xf0\x80\x80\xaf",     //
        "\xf4\x90\x80\x80",     // past U+10FFFF
        "\xf8\x88\x80\x80\x80", // five bytes
        "\xff",                 //
    };
    for (const char *c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        wchar_t *w = utf8_to_utf16(c);
        EXPECT_EQ(w, nullptr);
        free(w);
    }
}

TEST(Utf8, FailedAllocationGivesNull) {
    REQUIRE_FAIL_ALLOC();
    fail_alloc.fail_after = 0;
    char *s = utf8_from_utf16(L"abc");
    fail_alloc.fail_after = 0;
    wchar_t *w = utf8_to_utf16("abc");
    fail_alloc.fail_after = -1;
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(w, nullptr);
}

} // namespace
