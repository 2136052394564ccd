// The Windows shell on the host: src/main_win32.cpp against the Win32 test
// double, with the scene's hooks played by this file.
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "fake_win32.h"
#include "cmdline.h"
#include "dynarr.h"
#include "scene.h"

// The shell is compiled into this test; its state is reset before every
// test.
#include "../../src/main_win32.cpp"

#include "fail_alloc.h"

namespace {

typedef std::vector<std::string> log_t;
typedef std::vector<fake::message> batch;

struct scene_script {
    int init_result = 0;
    std::vector<batch> frames; // batch k is queued before frame k is drawn
    size_t displayed = 0;
    void (*on_display)(size_t frame) = nullptr;
} scene;

void note(const std::string &s) {
    fake::st.calls.push_back(s);
}

} // namespace

void reshape(int x, int y) {
    note("reshape(" + std::to_string(x) + "," + std::to_string(y) + ")");
}

int init(void) {
    note("init");
    return scene.init_result;
}

// Queues the next batch of messages; once the script has run out, the thread
// gets a quit message so that the loop ends.
void display(void) {
    note("display");
    size_t frame = scene.displayed++;
    if (scene.on_display) {
        scene.on_display(frame);
    }
    if (frame + 1 < scene.frames.size() && scene.displayed < 1000) {
        for (const fake::message &m : scene.frames[frame + 1]) {
            fake::post(m);
        }
    } else {
        fake::st.quit_posted = true;
    }
}

void keyboard(int key, int pressed) {
    note("keyboard(" + std::to_string(key) + "," + std::to_string(pressed) + ")");
    if (pressed && key == 27) {
        quit();
    }
}

void cleanup(void) {
    note("cleanup");
}

namespace {

const log_t setup_calls = {
    "GetStdHandle(-11)",
    "GetStdHandle(-12)",
    "GetModuleHandleA(null)",
    "LoadCursorA(null,IDC_ARROW)",
    "RegisterClassA(tarnwisp)",
    "AdjustWindowRect(0,0,600,600,2147483648,0)",
    "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,default,default,600,600,null,null,module,null)",
    "reshape(600,600)", // the size message sent during creation
    "GetDC(win)",
    "ChoosePixelFormat(dc)",
    "DescribePixelFormat(dc,7,40)",
    "SetPixelFormat(dc,7)",
    "wglCreateContext(dc)",
    "wglMakeCurrent(dc,ctx)",
    "glGetIntegerv(GL_MAX_VIEWPORT_DIMS)",
    "ShowWindow(win,1)",
    "reshape(600,600)",
    "init",
};

const log_t teardown_calls = {
    "cleanup",
    "wglMakeCurrent(null,null)",
    "wglDeleteContext(ctx)",
    "ReleaseDC(win,dc)",
    "DestroyWindow(win)",
    "PostQuitMessage(0)", // the window's own WM_DESTROY, sent by DestroyWindow
    "UnregisterClassA(tarnwisp,hinst)",
};

log_t concat(log_t a, const log_t &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The calls whose text starts with one of the prefixes, in order.
log_t only(const log_t &calls, const std::vector<std::string> &prefixes) {
    log_t out;
    for (const std::string &c : calls) {
        for (const std::string &p : prefixes) {
            if (c.compare(0, p.size(), p) == 0) {
                out.push_back(c);
                break;
            }
        }
    }
    return out;
}

// The calls after the first one equal to `from` (excluded).
log_t after(const log_t &calls, const std::string &from) {
    auto it = std::find(calls.begin(), calls.end(), from);
    return it == calls.end() ? log_t() : log_t(it + 1, calls.end());
}

bool has(const log_t &calls, const std::string &prefix) {
    return !only(calls, {prefix}).empty();
}

struct run_result {
    int status;
    std::string out, err;
};

class Win32Shell : public testing::Test {
  protected:
    void SetUp() override {
        release_args();
        fake::reset();
        scene = scene_script();
        win32 = win32_shell();
        win_width = win_height = 600;
        win_x = -1;
        win_y = 0;
        tex_fname = nullptr;
    }

    void TearDown() override {
        release_args();
    }

    // The program never releases its argument vector; each run here makes
    // a new one.
    static void release_args() {
        dynarr_free(win32.args);
        win32.args = nullptr;
    }

    // Runs the program with the command line; frames[k] is the batch of
    // messages waiting before frame k.
    run_result run(const char *cmdline, std::vector<batch> frames = {{}}) {
        text.assign(cmdline, cmdline + strlen(cmdline) + 1);
        scene.frames = frames;
        if (!frames.empty()) {
            for (const fake::message &m : frames[0]) {
                fake::post(m);
            }
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run_result r;
        r.status = WinMain(fake::entry, nullptr, text.data(), 0);
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }

    const log_t &calls() {
        return fake::st.calls;
    }

    std::vector<char> text; // the command line stays alive: tokens point into it
};

const char *const pixel_format_line =
    "got pixel format: 32 bpp (r8 g8 b8), 24 zbuffer, 8 stencil\n";

TEST_F(Win32Shell, DefaultStartRunsSetupOneFrameAndTeardownInOrder) {
    run_result r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pixel_format_line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(calls(), concat(concat(setup_calls, {"display"}), teardown_calls));
    EXPECT_FALSE(fake::st.class_registered);
    EXPECT_FALSE(fake::st.window_alive);
    EXPECT_EQ(tex_fname, nullptr);
}

TEST_F(Win32Shell, WindowClassAndPixelFormatRequest) {
    run("");
    const WNDCLASSA &wc = fake::st.wndclass;
    EXPECT_EQ(wc.style, 0x23u);
    EXPECT_NE(wc.lpfnWndProc, nullptr);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hInstance, fake::module);
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hCursor, fake::arrow);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.lpszMenuName, nullptr);
    EXPECT_STREQ(wc.lpszClassName, "tarnwisp");

    PIXELFORMATDESCRIPTOR want;
    memset(&want, 0, sizeof want);
    want.nSize = 40;
    want.nVersion = 1;
    want.dwFlags = 0x25;
    want.iPixelType = 0;
    want.cColorBits = 24;
    want.cDepthBits = 24;
    want.cStencilBits = 8;
    EXPECT_EQ(memcmp(&fake::st.chosen_request, &want, sizeof want), 0);
    // The format is set with the description of the chosen one.
    EXPECT_EQ(memcmp(&fake::st.set_request, &fake::st.described, sizeof want), 0);
}

TEST_F(Win32Shell, ChosenFormatIsReportedAndUsedWhateverItOffers) {
    struct {
        int color, red, green, blue, depth, stencil;
        const char *line;
    } cases[] = {
        {24, 8, 8, 8, 24, 8, "got pixel format: 24 bpp (r8 g8 b8), 24 zbuffer, 8 stencil\n"},
        {16, 5, 6, 5, 16, 0, "got pixel format: 16 bpp (r5 g6 b5), 16 zbuffer, 0 stencil\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        fake::st.described.cColorBits = c.color;
        fake::st.described.cRedBits = c.red;
        fake::st.described.cGreenBits = c.green;
        fake::st.described.cBlueBits = c.blue;
        fake::st.described.cDepthBits = c.depth;
        fake::st.described.cStencilBits = c.stencil;
        run_result r = run("");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.line);
        EXPECT_TRUE(has(calls(), "display"));
    }
}

TEST_F(Win32Shell, GeometryPlacesAndSizesTheWindow) {
    struct {
        const char *cmdline;
        const char *create;
        const char *reshape;
    } cases[] = {
        {"-geometry 800x600+100-50",
         "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,100,-50,800,600,null,null,module,null)",
         "reshape(800,600)"},
        {"-geometry 800x600+100+50",
         "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,100,50,800,600,null,null,module,null)",
         "reshape(800,600)"},
        {"-geometry 800x600-100+50",
         "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,default,default,800,600,null,null,module,"
         "null)",
         "reshape(800,600)"},
        {"-geometry 320x200",
         "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,default,default,320,200,null,null,module,"
         "null)",
         "reshape(320,200)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmdline);
        SetUp();
        run_result r = run(c.cmdline);
        EXPECT_EQ(r.status, 0);
        // Once from the size message of the window's creation, once at the
        // end of the set-up.
        EXPECT_EQ(only(calls(), {"CreateWindowExA", "reshape"}),
                  (log_t{c.create, c.reshape, c.reshape}));
    }
}

// Sizes beyond 16 bits or beyond the GL's viewport (16384 unless a case
// says otherwise; 0 when the GL does not say) are cut before the window
// shows. The window is first made no larger than 16384 a side, and grown
// only when the GL takes more.
TEST_F(Win32Shell, WindowSizesAreCutToWhatWindowsAndTheGlTake) {
    const int swp = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    struct {
        const char *cmdline;
        int max_viewport;
        int create_w, create_h; // the size the window is created with
        int w, h;               // and the size it shows with
    } cases[] = {
        {"-geometry 16384x16384", 16384, 16384, 16384, 16384, 16384},
        {"-geometry 16385x1", 16384, 16384, 1, 16384, 1},
        {"-geometry 1x32767", 16384, 1, 16384, 1, 16384},
        {"-geometry 1x32769", 16384, 1, 16384, 1, 16384},
        {"-geometry 65535x65535", 16384, 16384, 16384, 16384, 16384},
        {"-geometry 1x99999999", 16384, 1, 16384, 1, 16384},
        {"-geometry 1x99999999", 65536, 1, 16384, 1, 32767},
        {"-geometry 20000x600", 20000, 16384, 600, 20000, 600},
        {"-geometry 40000x32768", 0, 16384, 16384, 32767, 32767},
        {"-geometry 10000x600", 8192, 10000, 600, 8192, 600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cmdline) + ", viewport " + std::to_string(c.max_viewport));
        SetUp();
        fake::st.max_viewport[0] = fake::st.max_viewport[1] = c.max_viewport;
        run_result r = run(c.cmdline);
        EXPECT_EQ(r.status, 0);
        std::string create = "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,default,default," +
                             std::to_string(c.create_w) + "," + std::to_string(c.create_h) +
                             ",null,null,module,null)";
        std::string made = std::to_string(c.create_w) + "," + std::to_string(c.create_h);
        std::string size = std::to_string(c.w) + "," + std::to_string(c.h);
        log_t want = {create, "reshape(" + made + ")"};
        if (size != made) {
            want.push_back("SetWindowPos(win,null,0,0," + size + "," + std::to_string(swp) + ")");
            want.push_back("reshape(" + size + ")");
        }
        want.push_back("ShowWindow(win,1)");
        want.push_back("reshape(" + size + ")");
        EXPECT_EQ(only(calls(), {"CreateWindowExA", "reshape", "SetWindowPos", "ShowWindow"}),
                  want);
    }
}

TEST_F(Win32Shell, RejectedCommandLineEndsBeforeAnyWindow) {
    struct {
        const char *cmdline;
        const char *err;
    } cases[] = {
        {"-bogus", "invalid option: -bogus\n"},
        {"a.tga b.tga", "unexpected argument: b.tga\n"},
        {"-geometry", "invalid -geometry string\n"},
        {"-geometry 800X600", "invalid -geometry string\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmdline);
        SetUp();
        run_result r = run(c.cmdline);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(calls(), (log_t{"GetStdHandle(-11)", "GetStdHandle(-12)"}));
    }
}

TEST_F(Win32Shell, HelpPrintsUsageAndTheWindowStillOpens) {
    run_result r = run("-geometry 640x480 -help -bogus");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Usage: tarnwisp [options]\n"
                                 "options:\n"
                                 " -geometry [WxH][+X+Y]  set window size and/or position\n"
                                 " -help                  print usage and exit\n") +
                         "got pixel format: 32 bpp (r8 g8 b8), 24 zbuffer, 8 stencil\n");
    EXPECT_EQ(only(calls(), {"reshape", "display"}),
              (log_t{"reshape(640,480)", "reshape(640,480)", "display"}));
}

TEST_F(Win32Shell, TextureFileNameReachesTheScene) {
    run_result r = run("\"C:\\My Maps\\room.tga\"");
    EXPECT_EQ(r.status, 0);
    ASSERT_NE(tex_fname, nullptr);
    EXPECT_STREQ(tex_fname, "C:\\My Maps\\room.tga");
}

TEST_F(Win32Shell, EachSetupFailurePrintsReleasesWhatExistsAndExits1) {
    struct {
        bool fake::state::*flag;
        const char *err;
        const char *failing_call;
        log_t then;
        const char *out;
    } cases[] = {
        {&fake::state::fail_register,
         "failed to register window class\n",
         "RegisterClassA(tarnwisp)",
         {},
         ""},
        {&fake::state::fail_create_window,
         "failed to create window\n",
         "CreateWindowExA(0,tarnwisp,tarnwisp,2147483648,default,default,600,600,null,null,module,"
         "null)",
         {"UnregisterClassA(tarnwisp,module)"},
         ""},
        {&fake::state::fail_choose_pixel_format,
         "failed to find suitable pixel format\n",
         "ChoosePixelFormat(dc)",
         {"DestroyWindow(win)", "PostQuitMessage(0)", "UnregisterClassA(tarnwisp,module)"},
         ""},
        {&fake::state::fail_create_context,
         "failed to create OpenGL context\n",
         "wglCreateContext(dc)",
         {"DestroyWindow(win)", "PostQuitMessage(0)", "UnregisterClassA(tarnwisp,module)"},
         pixel_format_line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        SetUp();
        fake::st.*c.flag = true;
        run_result r = run("");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(after(calls(), c.failing_call), c.then);
        // Everything before the failing call is the normal set-up.
        auto it = std::find(calls().begin(), calls().end(), c.failing_call);
        ASSERT_NE(it, calls().end());
        EXPECT_TRUE(std::equal(calls().begin(), it + 1, setup_calls.begin()));
        EXPECT_FALSE(fake::st.class_registered);
        EXPECT_FALSE(fake::st.window_alive);
    }
}

TEST_F(Win32Shell, FailedInitRunsCleanupAndTeardownWithoutAFrameAndExits1) {
    scene.init_result = -1;
    run_result r = run("", {{fake::key_down(65)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(calls(), concat(setup_calls, teardown_calls));
}

TEST_F(Win32Shell, DragsBetweenTwoFramesGiveOneMoveByTheirSum) {
    // The window is placed by the system at (30, 20); the drag adds up to
    // (+10, +5) in three steps, then (+5, +5) in the next frame.
    run_result r = run("", {{fake::button_down(100, 100), fake::mouse_move(103, 101, true),
                             fake::mouse_move(107, 104, true), fake::mouse_move(110, 105, true)},
                            {fake::mouse_move(115, 110, true), fake::button_up(115, 110)},
                            {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(only(calls(), {"MoveWindow", "display", "SetCapture", "ReleaseCapture"}),
              (log_t{"SetCapture(win)", "MoveWindow(win,40,25,600,600,1)", "display",
                     "ReleaseCapture", "MoveWindow(win,45,30,600,600,1)", "display", "display"}));
    // The move comes after every pending message and right before the frame.
    log_t first = after(calls(), "init");
    ASSERT_GE(first.size(), 3u);
    auto move = std::find(first.begin(), first.end(), "MoveWindow(win,40,25,600,600,1)");
    ASSERT_NE(move, first.end());
    EXPECT_EQ(*(move - 1), "GetWindowRect(win)");
    EXPECT_EQ(*(move - 2), "GetCursorPos");
    EXPECT_EQ(*(move + 1), "display");
    EXPECT_EQ(win32.win_move_dx, 0);
    EXPECT_EQ(win32.win_move_dy, 0);
}

TEST_F(Win32Shell, MovesWithoutTheButtonChangeNothing) {
    run_result r = run("", {{fake::mouse_move(50, 50, false), fake::mouse_move(80, 90, false)},
                            {fake::button_down(80, 90), fake::button_up(80, 90),
                             fake::mouse_move(200, 200, false)},
                            {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(has(calls(), "MoveWindow"));
    // Only the button-down reads the cursor.
    EXPECT_EQ(only(calls(), {"GetCursorPos"}).size(), 1u);
}

TEST_F(Win32Shell, FirstDragDistanceIsMeasuredFromTheButtonDown) {
    // Earlier moves without the button, in this frame and the one before,
    // do not shift the start of the drag.
    run_result r = run("", {{fake::mouse_move(500, 500, false)},
                            {fake::mouse_move(10, 10, false), fake::button_down(60, 70),
                             fake::mouse_move(64, 67, true)},
                            {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(only(calls(), {"MoveWindow"}), (log_t{"MoveWindow(win,34,17,600,600,1)"}));
}

TEST_F(Win32Shell, QuitKeyEndsTheLoopBeforeAnotherFrameAndDispatchesNothingAfterIt) {
    run_result r = run(
        "", {{}, {fake::key_down(65), fake::key_down(27), fake::key_down(66), fake::size(10, 10)}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        after(calls(), "keyboard(65,1)"),
        concat({"TranslateMessage(WM_KEYDOWN)", "DispatchMessageA(WM_KEYDOWN)", "keyboard(27,1)"},
               teardown_calls));
    EXPECT_EQ(only(calls(), {"display"}).size(), 1u);
    EXPECT_EQ(fake::st.queue.size(), 2u);
}

TEST_F(Win32Shell, DestroyedWindowEndsWithTeardownAndStatus0) {
    run_result r = run("", {{}, {fake::close()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        after(calls(), "display"),
        concat({"TranslateMessage(WM_CLOSE)", "DispatchMessageA(WM_CLOSE)",
                "DefWindowProcA(WM_CLOSE)", "DestroyWindow(win)", "PostQuitMessage(0)"},
               // The window is gone already, so destroying it again
               // sends nothing.
               {"cleanup", "wglMakeCurrent(null,null)", "wglDeleteContext(ctx)",
                "ReleaseDC(win,dc)", "DestroyWindow(win)", "UnregisterClassA(tarnwisp,hinst)"}));
}

TEST_F(Win32Shell, SizeMessagesReachReshapeWithBothHalvesUnsigned) {
    run_result r = run("", {{fake::size(600, 600), fake::size(640, 480), fake::size(1, 65535),
                             fake::size(65535, 2)},
                            {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        only(after(calls(), "init"), {"reshape"}),
        (log_t{"reshape(600,600)", "reshape(640,480)", "reshape(1,65535)", "reshape(65535,2)"}));
}

TEST_F(Win32Shell, KeysPassTheirCodeAndOtherMessagesGoToTheDefault) {
    run_result r = run("", {{fake::key_down(83), fake::key_down(83), fake::key_up(83),
                             fake::other(WM_CHAR), fake::other(WM_SYSKEYDOWN), fake::key_down(113)},
                            {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        only(calls(), {"keyboard", "DefWindowProcA", "TranslateMessage(WM_CHAR)"}),
        (log_t{"keyboard(83,1)", "keyboard(83,1)", "keyboard(83,0)", "TranslateMessage(WM_CHAR)",
               "DefWindowProcA(WM_CHAR)", "DefWindowProcA(WM_SYSKEYDOWN)", "keyboard(113,1)"}));
}

TEST_F(Win32Shell, SwapBuffersAndShapeCallsFromAFrame) {
    // The scene's calls during a frame reach the window and its context.
    scene.on_display = [](size_t frame) {
        swap_buffers();
        unsigned char mask[6] = {0, 0, 1, 1, 0, 1};
        window_shape(frame == 0 ? mask : nullptr, 6, 1);
    };
    run("", {{}, {}});
    EXPECT_EQ(
        only(calls(), {"display", "SwapBuffers", "ExtCreateRegion", "SetWindowRgn"}),
        (log_t{"display", "SwapBuffers(dc)", "ExtCreateRegion(null,64)", "SetWindowRgn(win,rgn1,1)",
               "display", "SwapBuffers(dc)", "SetWindowRgn(win,null,1)"}));
}

TEST_F(Win32Shell, ConsoleIsBorrowedOnlyWithoutStandardHandles) {
    run("");
    EXPECT_FALSE(has(calls(), "AttachConsole"));
    SetUp();
    fake::st.std_handles_valid = false;
    run_result r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(only(calls(), {"GetStdHandle", "AttachConsole", "GetModuleHandleA"}),
              (log_t{"GetStdHandle(-11)", "GetStdHandle(-12)", "AttachConsole(-1)",
                     "GetModuleHandleA(null)"}));
}

// Region descriptions: little-endian 32-bit words.
std::vector<unsigned char> words(const std::vector<int> &w) {
    std::vector<unsigned char> out;
    for (int v : w) {
        for (int i = 0; i < 4; i++) {
            out.push_back((unsigned char)((unsigned)v >> (8 * i)));
        }
    }
    return out;
}

class WindowShape : public Win32Shell {
  protected:
    void SetUp() override {
        Win32Shell::SetUp();
        win32.win = fake::window;
    }
};

TEST_F(WindowShape, RegionDescriptionBytes) {
    std::vector<unsigned char> m10x4(40, 0);
    m10x4[3] = 7;
    std::vector<unsigned char> m6x1 = {0, 0, 1, 1, 0, 1};
    std::vector<unsigned char> m5x3(15, 255);
    struct {
        const char *name;
        std::vector<unsigned char> *mask;
        int xsz, ysz;
        std::vector<int> want; // header, then the rectangles
    } cases[] = {
        {"10x4", &m10x4, 10, 4, {32, 1, 1, 0, 3, 3, 4, 4, /**/ 3, 3, 4, 4}},
        {"6x1", &m6x1, 6, 1, {32, 1, 2, 0, 2, 0, 6, 1, /**/ 2, 0, 4, 1, 5, 0, 6, 1}},
        {"5x3 all set", &m5x3, 5, 3, {32, 1, 3, 0, 0, 0, 5, 3, /**/ 0, 0,
                                      5,  1, 0, 1, 5, 2, 0, 2, 5,      3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<unsigned char> before = *c.mask;
        window_shape(c.mask->data(), c.xsz, c.ysz);
        std::vector<unsigned char> want = words(c.want);
        EXPECT_EQ(calls(), (log_t{"ExtCreateRegion(null," + std::to_string(want.size()) + ")",
                                  "SetWindowRgn(win,rgn1,1)"}));
        ASSERT_EQ(fake::st.region_data.size(), 1u);
        EXPECT_EQ(fake::st.region_data[0], want);
        EXPECT_EQ(*c.mask, before);
    }
}

TEST_F(WindowShape, NullMaskRemovesTheRegionWhateverTheSize) {
    const int sizes[][2] = {{600, 600}, {0, 0}, {-5, 7}};
    for (const auto &sz : sizes) {
        SetUp();
        window_shape(nullptr, sz[0], sz[1]);
        EXPECT_EQ(calls(), (log_t{"SetWindowRgn(win,null,1)"}));
    }
}

TEST_F(WindowShape, NothingToCutLeavesTheWindowAlone) {
    std::vector<unsigned char> zeros(40, 0), ones(40, 1);
    struct {
        unsigned char *mask;
        int xsz, ysz;
    } cases[] = {
        {zeros.data(), 10, 4}, {ones.data(), 0, 4}, {ones.data(), 10, 0}, {ones.data(), -1, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.xsz << "x" << c.ysz);
        SetUp();
        window_shape(c.mask, c.xsz, c.ysz);
        EXPECT_TRUE(calls().empty());
    }
}

TEST_F(WindowShape, FailedRegionKeepsThePreviousOne) {
    unsigned char mask[6] = {1, 1, 0, 0, 0, 0};
    window_shape(mask, 6, 1);
    HRGN first = fake::st.window_region;
    ASSERT_NE(first, nullptr);
    fake::st.fail_create_region = true;
    mask[5] = 1;
    window_shape(mask, 6, 1);
    EXPECT_EQ(only(calls(), {"ExtCreateRegion", "SetWindowRgn"}),
              (log_t{"ExtCreateRegion(null,48)", "SetWindowRgn(win,rgn1,1)",
                     "ExtCreateRegion(null,64)"}));
    EXPECT_EQ(fake::st.window_region, first);
}

TEST_F(Win32Shell, ArgumentVectorThatCannotBeCreatedEndsStartUpWith1) {
    fail_alloc.fail_after = 0;
    run_result r = run("-geometry 10x10");
    fail_alloc.fail_after = -1;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "failed to allocate the argument vector\n");
    EXPECT_EQ(calls(), (log_t{"GetStdHandle(-11)", "GetStdHandle(-12)"}));
}

TEST_F(WindowShape, AllocationFailuresLeaveTheRegionOrDropOneRectangle) {
    // The list is created, grows for the first rectangle and for the
    // second, then the description is allocated.
    struct {
        int allocs_before_failure;
        log_t calls;
        std::vector<int> description;
        const char *err;
    } cases[] = {
        {0, {}, {}, ""},
        {3, {}, {}, ""},
        // The first rectangle is missing; the bound still covers it.
        {1,
         {"ExtCreateRegion(null,48)", "SetWindowRgn(win,rgn1,1)"},
         {32, 1, 1, 0, 2, 0, 6, 1, /**/ 5, 0, 6, 1},
         "failed to resize\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allocs_before_failure);
        SetUp();
        unsigned char mask[6] = {0, 0, 1, 1, 0, 1};
        testing::internal::CaptureStderr();
        fail_alloc.fail_after = c.allocs_before_failure;
        window_shape(mask, 6, 1);
        fail_alloc.fail_after = -1;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(calls(), c.calls);
        if (!c.description.empty()) {
            ASSERT_EQ(fake::st.region_data.size(), 1u);
            EXPECT_EQ(fake::st.region_data[0], words(c.description));
        }
    }
}

} // namespace
