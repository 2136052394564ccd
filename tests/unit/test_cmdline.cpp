/*
 * Checks the path from a raw command line to the program's settings: skip_program_name drops the
 * program's name, chop_args cuts the rest into an argument vector, and parse_args turns that into
 * the window and texture globals. Most tests walk a table of inputs and expected results through a
 * small helper. The tokens point into the text they were cut from, so each test keeps its writable
 * copy alive while it looks at them, and frees only the vector. The allocation tests use
 * fail_alloc to make a chosen step of chop_args fail.
 */
#include <limits.h>
#include <string.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "cmdline.h"
#include "dynarr.h"

#include "fail_alloc.h"

namespace {

// The full text expected for -help and -h when element zero is "tarnwisp"; it is compared byte for
// byte, so the column spacing counts.
const char *const usage = "Usage: tarnwisp [options]\n"
                          "options:\n"
                          " -geometry [WxH][+X+Y]  set window size and/or position\n"
                          " -help                  print usage and exit\n";

// parse_args writes these globals and they outlive a test, so they are put back before each parse.
// The values are the ones the rows without options expect: 600 x 600 at -1, 0, with no texture.
void reset_settings() {
    win_width = 600;
    win_height = 600;
    win_x = -1;
    win_y = 0;
    tex_fname = nullptr;
}

// Copies the tokens into strings so that the vector can be freed here. The text comes by reference
// because chop_args cuts it in place.
std::vector<std::string> split(std::vector<char> &text) {
    // Starts at a value no vector size can equal, so a chop_args that left argc unset would fail
    // the comparison with dynarr_size.
    int argc = -1;
    char **argv = chop_args(text.data(), &argc);
    EXPECT_NE(argv, nullptr);
    std::vector<std::string> args;
    // An EXPECT does not stop the function, and an ASSERT cannot be used in one that returns a
    // value, so null needs its own way out.
    if (!argv) {
        return args;
    }
    EXPECT_EQ(argc, dynarr_size(argv));
    for (int i = 0; i < argc; i++) {
        args.push_back(argv[i]);
    }
    dynarr_free(argv);
    return args;
}

// The terminator is copied too, so even an empty command line gives a one-byte buffer that
// chop_args can read and write.
std::vector<char> writable(const char *s) {
    return std::vector<char>(s, s + strlen(s) + 1);
}

struct split_case {
    const char *cmdline;
    std::vector<std::string> args;
};

TEST(ChopArgs, SplitsOnEveryDelimiterAndKeepsOtherCharacters) {
    const split_case cases[] = {
        {"", {"tarnwisp"}},
        {" \t\v\n\r  \t", {"tarnwisp"}},
        {"a", {"tarnwisp", "a"}},
        {"  a  ", {"tarnwisp", "a"}},
        {"a\tb\vc\nd\re f", {"tarnwisp", "a", "b", "c", "d", "e", "f"}},
        {"-geometry\t\t800x600  -help", {"tarnwisp", "-geometry", "800x600", "-help"}},
        {"a\\ b", {"tarnwisp", "a\\", "b"}},
        {"tarnwisp", {"tarnwisp", "tarnwisp"}},
    };
    for (const split_case &c : cases) {
        std::vector<char> text = writable(c.cmdline);
        EXPECT_EQ(split(text), c.args) << "command line: \"" << c.cmdline << "\"";
    }
}

// Double quotes as Windows programs read them: what a shell or Explorer
// passes for a path with blanks.
TEST(ChopArgs, QuotesGroupAndAreDropped) {
    // Backslashes are special only in front of a quote, where each pair becomes one. Two and a
    // quote give one backslash and the quote still groups; three and a quote give one backslash
    // and a literal quote. In x\\y both stay.
    const split_case cases[] = {
        {"\"C:\\My Maps\\room.tga\"", {"tarnwisp", "C:\\My Maps\\room.tga"}},
        {"\"room.tga\"", {"tarnwisp", "room.tga"}},
        {"-geometry \"800x600\" \"my\tfile.tga\"",
         {"tarnwisp", "-geometry", "800x600", "my\tfile.tga"}},
        // In the middle of an argument, and more than one pair.
        {"C:\\My\" \"Maps\\room.tga", {"tarnwisp", "C:\\My Maps\\room.tga"}},
        {"\"C:\\My Maps\"\\room.tga", {"tarnwisp", "C:\\My Maps\\room.tga"}},
        {"a\"b c\"d e", {"tarnwisp", "ab cd", "e"}},
        {"\"a b\"x\"c d\"", {"tarnwisp", "a bxc d"}},
        // Unbalanced: the quote runs to the end of the line.
        {"\"C:\\My Maps\\room.tga", {"tarnwisp", "C:\\My Maps\\room.tga"}},
        {"a \"b c  ", {"tarnwisp", "a", "b c  "}},
        {"\"", {"tarnwisp", ""}},
        // Empty quotes are an empty argument; next to text they vanish.
        {"\"\"", {"tarnwisp", ""}},
        {"a \"\" b", {"tarnwisp", "a", "", "b"}},
        {"a\"\"b", {"tarnwisp", "ab"}},
        // A quote doubled inside quotes, and backslashes before a quote.
        {"\"say \"\"hi\"\"\"", {"tarnwisp", "say \"hi\""}},
        {"\\\"a\\\"", {"tarnwisp", "\"a\""}},
        {"\\\\\"a b\\\\\"", {"tarnwisp", "\\a b\\"}},
        {"a\\\\\\\"b", {"tarnwisp", "a\\\"b"}},
        {"C:\\dir\\ x\\\\y", {"tarnwisp", "C:\\dir\\", "x\\\\y"}},
    };
    for (const split_case &c : cases) {
        std::vector<char> text = writable(c.cmdline);
        EXPECT_EQ(split(text), c.args) << "command line: [" << c.cmdline << "]";
    }
}

TEST(ChopArgs, QuotedArgumentsAreCutInPlaceToo) {
    std::vector<char> text = writable("\"a b\" c");
    int argc = 0;
    char **argv = chop_args(text.data(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, 3);
    // The token slides down over its opening quote: a, blank, b move from offsets 1 to 3 to
    // offsets 0 to 2. The c was at offset 6 and does not move.
    EXPECT_EQ(argv[1], text.data());
    EXPECT_STREQ(argv[1], "a b");
    EXPECT_EQ(argv[2], text.data() + 6);
    EXPECT_STREQ(argv[2], "c");
    dynarr_free(argv);
}

TEST(ChopArgs, TokensPointIntoTheTextWhichIsCutInPlace) {
    std::vector<char> text = writable(" ab\tcd  ef");
    int argc = 0;
    char **argv = chop_args(text.data(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[0], "tarnwisp");
    // In the text a stands at offset 1, c at 4 and e at 8. Without quotes nothing has to move, so
    // the tokens start where they were typed.
    EXPECT_EQ(argv[1], text.data() + 1);
    EXPECT_EQ(argv[2], text.data() + 4);
    EXPECT_EQ(argv[3], text.data() + 8);
    // The first delimiter after each token became its terminator.
    EXPECT_EQ(text[3], '\0');
    EXPECT_EQ(text[6], '\0');
    // Only the first of the two blanks after cd is overwritten; the second is skipped and left as
    // it was.
    EXPECT_EQ(text[7], ' ');
    dynarr_free(argv);
}

// Enough tokens to make the vector grow many times over. Had chop_args kept an old address after a
// move, tokens would be lost or the returned pointer would be stale.
TEST(ChopArgs, ManyTokensSurviveTheVectorMoving) {
    std::string line;
    for (int i = 0; i < 300; i++) {
        line += "t" + std::to_string(i) + " ";
    }
    std::vector<char> text = writable(line.c_str());
    std::vector<std::string> args = split(text);
    // The 300 tokens and the program name; an ASSERT, because the loop below indexes up to 300.
    ASSERT_EQ(args.size(), 301u);
    EXPECT_EQ(args[0], "tarnwisp");
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(args[i + 1], "t" + std::to_string(i));
    }
}

// One row of the parse tables. The four geometry numbers are compared only when result is 0, so in
// a failing row they are placeholders, while tex, out and err are checked in either case.
struct parse_case {
    const char *cmdline;
    int result;
    int width, height, x, y;
    const char *tex; // expected tex_fname, or null
    const char *out; // expected standard output
    const char *err; // expected standard error
};

// Splits and parses the case's command line from the default settings.
void check_parse(const parse_case &c) {
    // Adds the command line to any failure below, since every row reports from the same lines.
    SCOPED_TRACE(std::string("command line: \"") + c.cmdline + "\"");
    reset_settings();
    std::vector<char> text = writable(c.cmdline);
    int argc = 0;
    char **argv = chop_args(text.data(), &argc);
    // An ASSERT in this helper leaves only the helper, so the calling loop still goes on to the
    // next row.
    ASSERT_NE(argv, nullptr);

    // Capturing starts after the split, so out and err hold only what parse_args itself printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = parse_args(argc, argv);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    if (c.result == 0) {
        EXPECT_EQ(win_width, c.width);
        EXPECT_EQ(win_height, c.height);
        EXPECT_EQ(win_x, c.x);
        EXPECT_EQ(win_y, c.y);
    }
    // tex_fname is checked after failures as well: a file name met before the faulty argument
    // stays set, as in "a.tga -x". It points into text, so it is of no use once this function
    // returns.
    if (c.tex) {
        ASSERT_NE(tex_fname, nullptr);
        EXPECT_STREQ(tex_fname, c.tex);
    } else {
        EXPECT_EQ(tex_fname, nullptr);
    }
    dynarr_free(argv);
}

TEST(ParseArgs, CommandLines) {
    const char *const bad_geom = "invalid -geometry string\n";
    // A position counts only when both of its numbers convert. 800x600+100 gives three fields and
    // leaves x and y at -1, and so does a plain 800x600, although y starts at 0. A later -geometry
    // replaces the earlier one whole, position included. Sizes are not limited at this stage:
    // 0x-5+0+0 is accepted as 0 and -5.
    const parse_case cases[] = {
        // Defaults.
        {"", 0, 600, 600, -1, 0, nullptr, "", ""},
        {" \t\v\r\n ", 0, 600, 600, -1, 0, nullptr, "", ""},
        // Geometry values and how many fields they convert.
        {"-geometry 800x600", 0, 800, 600, -1, -1, nullptr, "", ""},
        {"-geometry 800x600+100+50", 0, 800, 600, 100, 50, nullptr, "", ""},
        {"-geometry 800x600+100-50", 0, 800, 600, 100, -50, nullptr, "", ""},
        {"-geometry 800x600-100+50", 0, 800, 600, -100, 50, nullptr, "", ""},
        {"-geometry 800x600+100", 0, 800, 600, -1, -1, nullptr, "", ""},
        {"-geometry 800x600junk", 0, 800, 600, -1, -1, nullptr, "", ""},
        {"-geometry 0x-5+0+0", 0, 0, -5, 0, 0, nullptr, "", ""},
        {"-geometry 800x600+10+20 -geometry 640x480", 0, 640, 480, -1, -1, nullptr, "", ""},
        {"-geometry 640x480 -geometry 800x600+10+20", 0, 800, 600, 10, 20, nullptr, "", ""},
        {"-geometry +100+50", -1, 100, 600, -1, 0, nullptr, "", bad_geom},
        {"-geometry 800X600", -1, 800, 600, -1, 0, nullptr, "", bad_geom},
        {"-geometry x600", -1, 600, 600, -1, 0, nullptr, "", bad_geom},
        {"-geometry", -1, 600, 600, -1, 0, nullptr, "", bad_geom},
        {"a.tga -geometry", -1, 600, 600, -1, 0, "a.tga", "", bad_geom},
        // The value is taken whatever it looks like.
        {"-geometry -help", -1, 600, 600, -1, 0, nullptr, "", bad_geom},
        {"-geometry 800x600 a.tga", 0, 800, 600, -1, -1, "a.tga", "", ""},
        // Help stops the parse and start-up goes on.
        {"-help", 0, 600, 600, -1, 0, nullptr, usage, ""},
        {"-h", 0, 600, 600, -1, 0, nullptr, usage, ""},
        {"-help -bogus a.tga b.tga", 0, 600, 600, -1, 0, nullptr, usage, ""},
        {"-geometry 800x600 -help", 0, 800, 600, -1, -1, nullptr, usage, ""},
        {"a.tga -h -geometry 1x1", 0, 600, 600, -1, 0, "a.tga", usage, ""},
        {"-bogus -help", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -bogus\n"},
        // Options are compared whole and case-sensitively.
        {"-Geometry 800x600", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -Geometry\n"},
        {"-HELP", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -HELP\n"},
        {"-H", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -H\n"},
        {"-geometry=640x480", -1, 600, 600, -1, 0, nullptr, "",
         "invalid option: -geometry=640x480\n"},
        {"--help", -1, 600, 600, -1, 0, nullptr, "", "invalid option: --help\n"},
        {"-helpme", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -helpme\n"},
        {"-", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -\n"},
        // File names.
        {"tex.tga", 0, 600, 600, -1, 0, "tex.tga", "", ""},
        {"\"quoted.tga\"", 0, 600, 600, -1, 0, "quoted.tga", "", ""},
        {"\"C:\\My Maps\\room.tga\"", 0, 600, 600, -1, 0, "C:\\My Maps\\room.tga", "", ""},
        {"\"a.tga\" \"b c.tga\"", -1, 600, 600, -1, 0, "a.tga", "",
         "unexpected argument: b c.tga\n"},
        {"\"-geometry\" 10x10", 0, 10, 10, -1, -1, nullptr, "", ""},
        {"a.tga b.tga", -1, 600, 600, -1, 0, "a.tga", "", "unexpected argument: b.tga\n"},
        {"a.tga -x", -1, 600, 600, -1, 0, "a.tga", "", "invalid option: -x\n"},
        // The first faulty argument decides the message.
        {"a.tga b.tga -x", -1, 600, 600, -1, 0, "a.tga", "", "unexpected argument: b.tga\n"},
        {"-x a.tga b.tga", -1, 600, 600, -1, 0, nullptr, "", "invalid option: -x\n"},
    };
    for (const parse_case &c : cases) {
        check_parse(c);
    }
}

// Numbers are read as the runtime's %d reads them, and one past int is no
// number: the geometry is refused like any other that is not one.
TEST(ParseArgs, GeometryNumbersAtTheEdgesOfInt) {
    const char *const bad_geom = "invalid -geometry string\n";
    const int min = INT_MIN, max = INT_MAX;
    // The largest and smallest int are accepted and one step beyond is refused, in whichever of
    // the four fields it stands. The limit is on the value, not on the digits: a long run of
    // leading zeros before 800 still reads as 800.
    const parse_case cases[] = {
        {"-geometry 2147483647x2147483647+2147483647-2147483648", 0, max, max, max, min, nullptr,
         "", ""},
        {"-geometry -2147483648x-2147483648", 0, min, min, -1, -1, nullptr, "", ""},
        {"-geometry 000000000000000000000800x+0000000000000000600", 0, 800, 600, -1, -1, nullptr,
         "", ""},
        {"-geometry 2147483648x5", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry -2147483649x5", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry 99999999999999999999x5", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry 5x99999999999999999999", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry 5x5+2147483648+0", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry 5x5+0-2147483649", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry 5x5+1+99999999999999999999999999", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        // Blanks before a number are skipped, not before the x.
        {"-geometry \" 800x 600 +10\t+20\"", 0, 800, 600, 10, 20, nullptr, "", ""},
        {"-geometry \"800 x600\"", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        // A sign with no digit ends the numbers.
        {"-geometry 800x600+", 0, 800, 600, -1, -1, nullptr, "", ""},
        {"-geometry 800x600+10+", 0, 800, 600, -1, -1, nullptr, "", ""},
        {"-geometry 800x-", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
        {"-geometry \"\"", -1, 0, 0, 0, 0, nullptr, "", bad_geom},
    };
    for (const parse_case &c : cases) {
        check_parse(c);
    }
}

TEST(ParseArgs, FileNameIsTheTokenItself) {
    reset_settings();
    std::vector<char> text = writable("-geometry 10x10 tex.tga");
    int argc = 0;
    char **argv = chop_args(text.data(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(parse_args(argc, argv), 0);
    // "-geometry " takes ten characters and "10x10 " six, so the name starts at offset 16. No copy
    // is made, so the text has to outlive the use of tex_fname.
    EXPECT_EQ(tex_fname, text.data() + 16);
    dynarr_free(argv);
}

TEST(ParseArgs, UsageNamesElementZeroAndAlignsDescriptions) {
    // Arrays rather than literals, because argv holds pointers to writable char. A name other than
    // "tarnwisp" shows that the usage line prints argv[0] and not a fixed word.
    char name[] = "other";
    char help[] = "-help";
    char *argv[] = {name, help};
    reset_settings();
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_args(2, argv), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Usage: other [options]\n");

    // Descriptions start in the 25th column.
    std::vector<std::string> lines;
    // Collects the lines without their newlines. Anything after the last newline would be dropped,
    // so the count of four below also needs the final line to be ended.
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        lines.push_back(out.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 4u);
    // find counts from 0, so the 25th column is 24. The longer option fills 22 columns and leaves
    // two blanks; " -help" fills six and needs 18.
    EXPECT_EQ(lines[2].find("set window"), 24u);
    EXPECT_EQ(lines[3].find("print usage"), 24u);
    EXPECT_EQ(lines[2].substr(0, 24), " -geometry [WxH][+X+Y]  ");
    EXPECT_EQ(lines[3].substr(0, 24), " -help" + std::string(18, ' '));
}

TEST(ChopArgs, VectorThatCannotBeCreatedIsReported) {
    REQUIRE_FAIL_ALLOC();
    std::vector<char> text = writable("-geometry 10x10");
    int argc = -1;
    // The very next counted allocation fails. The text is built before this, so that its own
    // storage is not the one refused.
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    char **argv = chop_args(text.data(), &argc);
    std::string err = testing::internal::GetCapturedStderr();
    // A failure that fired has already left -1 here; this covers a run in which it did not, so
    // that it cannot strike in a later test.
    fail_alloc.fail_after = -1;
    EXPECT_EQ(argv, nullptr);
    // argc began at -1, so the 0 shows that chop_args sets it even when it returns null.
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(err, "failed to allocate the argument vector\n");
}

TEST(ChopArgs, TokenThatCannotBeStoredIsLeftOut) {
    REQUIRE_FAIL_ALLOC();
    // Creation, then growth for "tarnwisp" (capacity 1), for "a" (2), for
    // "b" (4): the third allocation is the one for "a".
    std::vector<char> text = writable("a b c");
    int argc = 0;
    // Two allocations pass, the creation and the growth for "tarnwisp", and the growth for "a" is
    // refused. The vector stays usable and grows again for "b".
    fail_alloc.fail_after = 2;
    testing::internal::CaptureStderr();
    char **argv = chop_args(text.data(), &argc);
    std::string err = testing::internal::GetCapturedStderr();
    fail_alloc.fail_after = -1;
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(err, "failed to resize\n");
    // argc counts the arguments stored, not those found: "b" and "c" move down one place and no
    // gap is left for "a".
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[0], "tarnwisp");
    EXPECT_STREQ(argv[1], "b");
    EXPECT_STREQ(argv[2], "c");
    dynarr_free(argv);
}

// The runtime's cut of a whole command line before WinMain: quotes group
// blanks in the program's name and have no escapes; blanks and control
// characters after it go.
TEST(SkipProgramName, LeavesTheArguments) {
    // A closing quote does not end the name, so -h stuck to it is dropped with it. In t.exe\" the
    // backslash does not escape, so the quote opens and takes the rest of the line. Blanks after
    // the arguments stay. The row with bytes above 0x7f matters where char is signed: they are
    // negative there and must not pass for blanks.
    const struct {
        const char *cmdline, *args;
    } cases[] = {
        {"", ""},
        {"tarnwisp.exe", ""},
        {"tarnwisp.exe a b", "a b"},
        {"tarnwisp.exe \t\x01 a ", "a "},
        {"\"C:\\Program Files\\tarnwisp.exe\" -geometry 1x1", "-geometry 1x1"},
        {"C:\\my\" \"maps\\tarnwisp.exe \"a b\"", "\"a b\""},
        {"\"C:\\a\\t.exe\"-h x", "x"},
        {"C:\\t.exe\\\" a", ""},
        {"\"C:\\Program Files\\tarnwisp.exe", ""},
        {"C:\\\xd0\xba\xd0\xb0\\t.exe map.tga", "map.tga"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmdline);
        std::vector<char> text = writable(c.cmdline);
        char *args = skip_program_name(text.data());
        EXPECT_STREQ(args, c.args);
        // The result must lie within the buffer, at most on its terminator, which is where it
        // belongs when there are no arguments.
        EXPECT_GE(args, text.data());
        EXPECT_LE(args, text.data() + text.size() - 1);
    }
}

TEST(WindowExtentCap, CutToTheWindowSystemAndTheGlAndAtLeastOne) {
    // The result is the smallest of v, 32767 and gl_max, then raised to at least 1. A gl_max of 0
    // or below sets no limit: 5 with -1 stays 5. So 40000 with 65536 gives 32767, and 10000 with
    // 8192 gives 8192.
    const struct {
        int v, gl_max, want;
    } cases[] = {
        {600, 0, 600},
        {1, 16384, 1},
        {0, 0, 1},
        {0, 16384, 1},
        {-5, 16384, 1},
        {INT_MIN, 0, 1},
        {32767, 0, 32767},
        {32768, 0, 32767},
        {INT_MAX, 0, 32767},
        {INT_MAX, 16384, 16384},
        {16385, 16384, 16384},
        {10000, 8192, 8192},
        {40000, 65536, 32767},
        {5, -1, 5},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(window_extent_cap(c.v, c.gl_max), c.want) << c.v << ", GL " << c.gl_max;
    }
}

} // namespace
