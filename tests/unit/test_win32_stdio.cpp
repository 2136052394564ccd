// The Windows program's standard streams with the real runtime (run under
// Wine): the cases where standard error is there; the shell's test covers
// the ones where it is not, through the Win32 test double.
#include <stdio.h>
#include <string>
#include <gtest/gtest.h>
#include "win32_stdio.h"

namespace {

std::string contents(const std::string &path) {
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (f) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            s.append(buf, n);
        }
        fclose(f);
    }
    return s;
}

// The runtime buffers a stream to a file or pipe: without the program's own
// setting, a message would reach the log only when the program ends.
TEST(Win32Stdio, StandardErrorReachesItsFileAsItIsWritten) {
    std::string path = testing::TempDir() + "tarnwisp_stderr.txt";
    ASSERT_NE(freopen(path.c_str(), "w", stderr), nullptr);
    win32_stdio_open();
    fputs("written, no line end yet", stderr);
    std::string seen = contents(path);
    fputs("\n", stderr);
    win32_stdio_started();
    fputs("and on while it runs", stderr);
    std::string later = contents(path);
    win32_stdio_close(1);
    EXPECT_EQ(seen, "written, no line end yet");
    EXPECT_EQ(later, "written, no line end yet\r\nand on while it runs");
}

} // namespace
