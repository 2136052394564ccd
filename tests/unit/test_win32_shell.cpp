// The Windows shell on the host: src/main_win32.cpp and src/win32_stdio.cpp
// linked against the Win32 test double, which keeps the state of the window
// system they change; the scene's hooks are played by this file, which
// notes what the shell hands the scene and what the window system looks
// like at each hook.
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "fake_win32.h"
#include "cmdline.h"
#include "scene.h"

#include "fail_alloc.h"

namespace {

typedef std::vector<std::string> events_t;
typedef std::vector<fake::message> batch;

// The window's place and size: left, top, width, height.
typedef std::vector<int> place_t;

place_t place_of(const RECT &r) {
    return {(int)r.left, (int)r.top, (int)(r.right - r.left), (int)(r.bottom - r.top)};
}

// The window system as the scene's init saw it.
struct at_init {
    bool visible = false, context_current = false;
    place_t place;
    std::string tex; // tex_fname, "(null)" for none
};

// The window system at the end of a frame.
struct at_frame {
    place_t place;
    HWND capture;
    int moves, swaps, region_sets;
    HRGN region;
};

struct scene_script {
    int init_result = 0;
    const char *init_message = nullptr; // printed to standard error by init
    std::vector<batch> frames;          // batch k is queued before frame k is drawn
    void (*on_display)(size_t frame) = nullptr;

    events_t events; // the hooks the shell called, in order
    at_init init;
    std::vector<at_frame> drawn;
    bool cleanup_with_context = false;
} scene;

void note(const std::string &s) {
    scene.events.push_back(s);
}

} // namespace

void reshape(int x, int y) {
    note("reshape(" + std::to_string(x) + "," + std::to_string(y) + ")");
}

int init(void) {
    note("init");
    scene.init.visible = fake::st.visible;
    scene.init.context_current = fake::st.current == fake::context;
    scene.init.place = place_of(fake::st.window_rect);
    scene.init.tex = tex_fname ? tex_fname : "(null)";
    if (scene.init_message) {
        fprintf(stderr, "%s\n", scene.init_message);
    }
    return scene.init_result;
}

// Queues the next batch of messages; once the script has run out, the thread
// gets a quit message so that the loop ends.
void display(void) {
    note("display");
    size_t frame = scene.drawn.size();
    if (scene.on_display) {
        scene.on_display(frame);
    }
    const fake::state &st = fake::st;
    scene.drawn.push_back({place_of(st.window_rect), st.capture, st.moves, st.swaps, st.region_sets,
                           st.window_region});
    if (frame + 1 < scene.frames.size() && frame < 1000) {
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
    scene.cleanup_with_context = fake::st.current == fake::context;
}

namespace {

const char *const pixel_format_line =
    "got pixel format: 32 bpp (r8 g8 b8), 24 zbuffer, 8 stencil\n";

// The program's own name, which the shell skips, comes first on a Windows
// command line.
const wchar_t *const program = L"\"C:\\Program Files\\tarnwisp\\tarnwisp.exe\" ";

struct run_result {
    int status;
    std::string out, err;
};

// The hooks of the scene, for a run whose frames end in quitting.
events_t events(const char *size, int frames) {
    std::string shown = std::string("reshape(") + size + ")";
    events_t e = {shown, shown, "init"};
    e.insert(e.end(), frames, "display");
    e.push_back("cleanup");
    return e;
}

events_t only(const events_t &events, const std::string &prefix) {
    events_t out;
    for (const std::string &e : events) {
        if (e.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(e);
        }
    }
    return out;
}

bool has(const events_t &events, const std::string &prefix) {
    return !only(events, prefix).empty();
}

class Win32Shell : public testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        scene = scene_script();
        win_width = win_height = 600;
        win_x = -1;
        win_y = 0;
        tex_fname = nullptr;
    }

    // Runs the program with the arguments after its name; frames[k] is the
    // batch of messages waiting before frame k.
    run_result run(const std::wstring &args, std::vector<batch> frames = {{}}) {
        fake::st.command_line = program + args;
        scene.frames = frames;
        if (!frames.empty()) {
            for (const fake::message &m : frames[0]) {
                fake::post(m);
            }
        }
        // The shell reads the command line as UTF-16, never this one.
        char ansi[] = "-bogus ??????";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run_result r;
        r.status = WinMain(fake::module, nullptr, ansi, 0);
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }

    // Nothing of the window system is left: class, window, device context
    // and GL context are given back.
    static void expect_all_released() {
        EXPECT_FALSE(fake::st.class_registered);
        EXPECT_FALSE(fake::st.window_alive);
        EXPECT_FALSE(fake::st.dc_held);
        EXPECT_FALSE(fake::st.context_alive);
        EXPECT_EQ(fake::st.current, nullptr);
    }
};

TEST_F(Win32Shell, DefaultStartShowsA600SquarePopUpDrawsAndReleasesEverything) {
    run_result r = run(L"");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, pixel_format_line);
    EXPECT_EQ(r.err, "");
    // Once from the size message of the window's creation, once when shown.
    EXPECT_EQ(scene.events, events("600,600", 1));

    EXPECT_EQ(fake::st.windows_created, 1);
    EXPECT_EQ(fake::st.window_class, "tarnwisp");
    EXPECT_EQ(fake::st.title, "tarnwisp");
    EXPECT_EQ(fake::st.style, (DWORD)WS_POPUP);
    EXPECT_EQ(fake::st.ex_style, 0u);
    EXPECT_TRUE(fake::st.placed_by_system);
    EXPECT_EQ(fake::st.show_cmd, SW_SHOWNORMAL);

    // The scene starts in a shown window with its context current, and
    // cleans up while the context still is.
    EXPECT_TRUE(scene.init.visible);
    EXPECT_TRUE(scene.init.context_current);
    EXPECT_EQ(scene.init.place, (place_t{fake::st.default_x, fake::st.default_y, 600, 600}));
    EXPECT_EQ(scene.init.tex, "(null)");
    EXPECT_TRUE(scene.cleanup_with_context);
    expect_all_released();
    EXPECT_EQ(tex_fname, nullptr);
}

TEST_F(Win32Shell, WindowClassAndPixelFormatRequest) {
    run(L"");
    const WNDCLASSEXA &wc = fake::st.wndclass;
    EXPECT_EQ(wc.cbSize, sizeof(WNDCLASSEXA));
    EXPECT_EQ(wc.style, (UINT)(CS_OWNDC | CS_HREDRAW | CS_VREDRAW));
    EXPECT_NE(wc.lpfnWndProc, nullptr);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hInstance, fake::module);
    EXPECT_EQ(wc.hCursor, fake::arrow);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.lpszMenuName, nullptr);
    EXPECT_EQ(fake::st.class_name, "tarnwisp");

    PIXELFORMATDESCRIPTOR want;
    memset(&want, 0, sizeof want);
    want.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 24;
    want.cDepthBits = 24;
    want.cStencilBits = 8;
    EXPECT_EQ(memcmp(&fake::st.chosen_request, &want, sizeof want), 0);
    // The format is set with the description of the chosen one.
    EXPECT_EQ(memcmp(&fake::st.set_request, &fake::st.described, sizeof want), 0);
}

// The exe's icon, at the sizes the system shows, on the window and on its
// taskbar button; without one the system's default stands and the program
// runs all the same.
TEST_F(Win32Shell, ClassCarriesTheExesIconLargeAndSmall) {
    struct {
        int large, small;
        std::vector<int> resources;
        HICON want_large, want_small;
    } cases[] = {
        {32, 16, {1}, fake::icon(1, 32, 32), fake::icon(1, 16, 16)},
        {48, 24, {1}, fake::icon(1, 48, 48), fake::icon(1, 24, 24)},
        {32, 16, {}, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.large << "/" << c.small << " px, " << c.resources.size() << " icon");
        SetUp();
        fake::st.icon_size = c.large;
        fake::st.small_icon_size = c.small;
        fake::st.icon_resources = c.resources;
        run_result r = run(L"");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fake::st.wndclass.hIcon, c.want_large);
        EXPECT_EQ(fake::st.wndclass.hIconSm, c.want_small);
    }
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
        run_result r = run(L"");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.line);
        EXPECT_TRUE(has(scene.events, "display"));
    }
}

TEST_F(Win32Shell, GeometryPlacesAndSizesTheWindow) {
    struct {
        const wchar_t *args;
        bool by_system;
        place_t place; // left and top only where the program places it
        const char *size;
    } cases[] = {
        {L"-geometry 800x600+100-50", false, {100, -50, 800, 600}, "800,600"},
        {L"-geometry 800x600+100+50", false, {100, 50, 800, 600}, "800,600"},
        {L"-geometry 800x600-100+50", true, {30, 20, 800, 600}, "800,600"},
        {L"-geometry 320x200", true, {30, 20, 320, 200}, "320,200"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.args);
        SetUp();
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fake::st.placed_by_system, c.by_system);
        EXPECT_EQ(scene.init.place, c.place);
        EXPECT_EQ(scene.events, events(c.size, 1));
    }
}

// Sizes beyond 16 bits or beyond the GL's viewport (16384 unless a case
// says otherwise; 0 when the GL does not say) are cut before the window
// shows. The window is first made no larger than 16384 a side, and grown
// only when the GL takes more. Zero and negative sizes make a window of one
// pixel, as on X.
TEST_F(Win32Shell, WindowSizesAreCutToWhatWindowsAndTheGlTake) {
    struct {
        const wchar_t *args;
        int max_viewport;
        int create_w, create_h; // the size the window is created with
        int w, h;               // and the size it shows with
    } cases[] = {
        {L"-geometry 16384x16384", 16384, 16384, 16384, 16384, 16384},
        {L"-geometry 16385x1", 16384, 16384, 1, 16384, 1},
        {L"-geometry 1x32767", 16384, 1, 16384, 1, 16384},
        {L"-geometry 1x32769", 16384, 1, 16384, 1, 16384},
        {L"-geometry 65535x65535", 16384, 16384, 16384, 16384, 16384},
        {L"-geometry 1x99999999", 16384, 1, 16384, 1, 16384},
        {L"-geometry 1x99999999", 65536, 1, 16384, 1, 32767},
        {L"-geometry 20000x600", 20000, 16384, 600, 20000, 600},
        {L"-geometry 40000x32768", 0, 16384, 16384, 32767, 32767},
        {L"-geometry 10000x600", 8192, 10000, 600, 8192, 600},
        {L"-geometry 0x0", 16384, 1, 1, 1, 1},
        {L"-geometry 0x-5+10+10", 16384, 1, 1, 1, 1},
        {L"-geometry -2147483648x-1", 16384, 1, 1, 1, 1},
        {L"-geometry -300x200", 16384, 1, 200, 1, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.args << ", viewport " << c.max_viewport);
        SetUp();
        fake::st.max_viewport[0] = fake::st.max_viewport[1] = c.max_viewport;
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(place_of(fake::st.created_rect)[2], c.create_w);
        EXPECT_EQ(place_of(fake::st.created_rect)[3], c.create_h);
        EXPECT_EQ(scene.init.place[2], c.w);
        EXPECT_EQ(scene.init.place[3], c.h);
        bool grown = c.create_w != c.w || c.create_h != c.h;
        EXPECT_EQ(fake::st.resizes, grown ? 1 : 0);
        EXPECT_EQ(fake::st.resizes_while_visible, 0);
        // The scene hears of each size, the shown one last, and of no size
        // below one pixel.
        std::string made = std::to_string(c.create_w) + "," + std::to_string(c.create_h);
        std::string size = std::to_string(c.w) + "," + std::to_string(c.h);
        events_t want = {"reshape(" + made + ")"};
        if (grown) {
            want.push_back("reshape(" + size + ")");
        }
        want.push_back("reshape(" + size + ")");
        EXPECT_EQ(only(scene.events, "reshape"), want);
    }
}

TEST_F(Win32Shell, RejectedCommandLineEndsBeforeAnyWindow) {
    struct {
        const wchar_t *args;
        const char *err;
    } cases[] = {
        {L"-bogus", "invalid option: -bogus\n"},
        {L"a.tga b.tga", "unexpected argument: b.tga\n"},
        {L"-geometry", "invalid -geometry string\n"},
        {L"-geometry 800X600", "invalid -geometry string\n"},
        {L"-geometry 99999999999999999999x5", "invalid -geometry string\n"},
        {L"a.tga \x043a\x0430\x0440\x0442\x0430.tga", "unexpected argument: карта.tga\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.args);
        SetUp();
        run_result r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fake::st.classes_registered, 0);
        EXPECT_EQ(fake::st.windows_created, 0);
        EXPECT_TRUE(scene.events.empty());
        EXPECT_TRUE(fake::st.boxes.empty());
    }
}

TEST_F(Win32Shell, HelpPrintsUsageAndTheWindowStillOpens) {
    run_result r = run(L"-geometry 640x480 -help -bogus");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Usage: tarnwisp [options]\n"
                                 "options:\n"
                                 " -geometry [WxH][+X+Y]  set window size and/or position\n"
                                 " -help                  print usage and exit\n") +
                         pixel_format_line);
    EXPECT_EQ(scene.events, events("640,480", 1));
}

// The name reaches the scene in UTF-8 whatever the ANSI code page holds,
// and the program's own name before it is skipped.
TEST_F(Win32Shell, TextureFileNameReachesTheSceneInUtf8) {
    struct {
        std::wstring command_line;
        const char *tex;
    } cases[] = {
        {std::wstring(program) + L"\"C:\\My Maps\\room.tga\"", "C:\\My Maps\\room.tga"},
        {std::wstring(program) + L"C:\\caf\x00e9\\room.tga", "C:\\café\\room.tga"},
        {std::wstring(program) + L"\"C:\\\x043a\x0430\x0440\x0442\x044b \x043c\x043e\x0438\\"
                                 L"\x043a\x0430\x0440\x0442\x0430.tga\"",
         "C:\\карты мои\\карта.tga"},
        // A character beyond 16 bits, as a surrogate pair.
        {std::wstring(program) + L"m\xd83c\xdf10.tga", "m\xf0\x9f\x8c\x90.tga"},
        {L"tarnwisp.exe\tmap.tga", "map.tga"},
        {L"C:\\my\" \"dir\\tarnwisp.exe map.tga", "map.tga"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tex);
        SetUp();
        fake::st.command_line = c.command_line;
        char ansi[] = "?";
        testing::internal::CaptureStdout();
        int status = WinMain(fake::module, nullptr, ansi, 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(scene.init.tex, c.tex);
    }
}

TEST_F(Win32Shell, EachSetupFailurePrintsReleasesWhatExistsAndExits1) {
    struct {
        bool fake::state::*flag;
        const char *err;
        int windows; // made before the failure
        const char *out;
    } cases[] = {
        {&fake::state::fail_register, "failed to register window class\n", 0, ""},
        {&fake::state::fail_create_window, "failed to create window\n", 0, ""},
        {&fake::state::fail_choose_pixel_format, "failed to find suitable pixel format\n", 1, ""},
        {&fake::state::fail_create_context, "failed to create OpenGL context\n", 1,
         pixel_format_line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        SetUp();
        fake::st.*c.flag = true;
        run_result r = run(L"");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(fake::st.windows_created, c.windows);
        EXPECT_FALSE(has(scene.events, "init"));
        expect_all_released();
        EXPECT_TRUE(fake::st.boxes.empty());
    }
}

TEST_F(Win32Shell, FailedInitRunsCleanupAndTeardownWithoutAFrameAndExits1) {
    scene.init_result = -1;
    run_result r = run(L"", {{fake::key_down(65)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(scene.events, events("600,600", 0));
    EXPECT_TRUE(scene.cleanup_with_context);
    expect_all_released();
}

TEST_F(Win32Shell, DragsBetweenTwoFramesGiveOneMoveByTheirSum) {
    // The window is placed by the system at (30, 20); the drag adds up to
    // (+10, +5) in three steps, then (+5, +5) in the next frame.
    run_result r = run(L"", {{fake::button_down(100, 100), fake::mouse_move(103, 101, true),
                              fake::mouse_move(107, 104, true), fake::mouse_move(110, 105, true)},
                             {fake::mouse_move(115, 110, true), fake::button_up(115, 110)},
                             {}});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(scene.drawn.size(), 3u);
    // Each frame shows the window where every message before it put it,
    // with at most one move a frame and the size kept.
    const int moves[] = {1, 2, 2};
    const place_t places[] = {{40, 25, 600, 600}, {45, 30, 600, 600}, {45, 30, 600, 600}};
    const HWND capture[] = {fake::window, nullptr, nullptr};
    for (size_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(scene.drawn[k].place, places[k]);
        EXPECT_EQ(scene.drawn[k].moves, moves[k]);
        EXPECT_EQ(scene.drawn[k].capture, capture[k]);
    }
}

TEST_F(Win32Shell, MovesWithoutTheButtonChangeNothing) {
    run_result r = run(L"", {{fake::mouse_move(50, 50, false), fake::mouse_move(80, 90, false)},
                             {fake::button_down(80, 90), fake::button_up(80, 90),
                              fake::mouse_move(200, 200, false)},
                             {}});
    EXPECT_EQ(r.status, 0);
    for (const at_frame &f : scene.drawn) {
        EXPECT_EQ(f.place, (place_t{30, 20, 600, 600}));
    }
    EXPECT_EQ(fake::st.moves, 0);
}

TEST_F(Win32Shell, FirstDragDistanceIsMeasuredFromTheButtonDown) {
    // Earlier moves without the button, in this frame and the one before,
    // and an earlier drag do not shift the start of the drag.
    run_result r = run(L"", {{fake::mouse_move(500, 500, false)},
                             {fake::mouse_move(10, 10, false), fake::button_down(60, 70),
                              fake::mouse_move(64, 67, true)},
                             {fake::button_up(64, 67), fake::mouse_move(300, 300, false),
                              fake::button_down(0, 0), fake::mouse_move(1, 2, true)},
                             {}});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(scene.drawn.size(), 4u);
    EXPECT_EQ(scene.drawn[1].place, (place_t{34, 17, 600, 600}));
    EXPECT_EQ(scene.drawn[2].place, (place_t{35, 19, 600, 600}));
}

TEST_F(Win32Shell, QuitKeyEndsTheLoopBeforeAnotherFrameAndDispatchesNothingAfterIt) {
    run_result r =
        run(L"",
            {{}, {fake::key_down(65), fake::key_down(27), fake::key_down(66), fake::size(10, 10)}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(scene.events, (events_t{"reshape(600,600)", "reshape(600,600)", "init", "display",
                                      "keyboard(65,1)", "keyboard(27,1)", "cleanup"}));
    EXPECT_EQ(fake::st.queue.size(), 2u);
    expect_all_released();
}

TEST_F(Win32Shell, DestroyedWindowEndsWithTeardownAndStatus0) {
    run_result r = run(L"", {{}, {fake::close()}});
    EXPECT_EQ(r.status, 0);
    // The window system's close command is its default: it destroys the
    // window, whose end ends the loop.
    EXPECT_EQ(fake::st.default_handled, (std::vector<UINT>{WM_CLOSE}));
    EXPECT_EQ(scene.events, events("600,600", 1));
    expect_all_released();
}

TEST_F(Win32Shell, SizeMessagesReachReshapeWithBothHalvesUnsigned) {
    run_result r = run(L"", {{fake::size(600, 600), fake::size(640, 480), fake::size(1, 65535),
                              fake::size(65535, 2)},
                             {}});
    EXPECT_EQ(r.status, 0);
    events_t e = only(scene.events, "reshape");
    EXPECT_EQ(events_t(e.begin() + 2, e.end()), (events_t{"reshape(600,600)", "reshape(640,480)",
                                                          "reshape(1,65535)", "reshape(65535,2)"}));
}

TEST_F(Win32Shell, KeysPassTheirCodeAndOtherMessagesGoToTheDefault) {
    run_result r =
        run(L"", {{fake::key_down(83), fake::key_down(83), fake::key_up(83), fake::other(WM_CHAR),
                   fake::other(WM_SYSKEYDOWN), fake::key_down(113)},
                  {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(only(scene.events, "keyboard"),
              (events_t{"keyboard(83,1)", "keyboard(83,1)", "keyboard(83,0)", "keyboard(113,1)"}));
    EXPECT_EQ(fake::st.default_handled, (std::vector<UINT>{WM_CHAR, WM_SYSKEYDOWN}));
}

TEST_F(Win32Shell, StandardHandlesDecideWhetherTheConsoleIsBorrowed) {
    run(L"");
    EXPECT_EQ(fake::st.attach_attempts, 0);
    SetUp();
    fake::st.std_handles_valid = false;
    run_result r = run(L"");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fake::st.attach_attempts, 1);
    EXPECT_EQ(fake::st.windows_when_attached, 0);
    EXPECT_TRUE(fake::st.boxes.empty());
}

// With no standard error and no console to borrow, a start that fails shows
// what it printed in a box, after giving everything back; one that goes on
// shows nothing, whatever it printed.
TEST_F(Win32Shell, FailedStartWithoutStandardErrorIsShownInABox) {
    struct {
        const wchar_t *args;
        bool fake::state::*flag;
        const char *init_message;
        int init_result;
        int status;
        const wchar_t *text; // null: no box
    } cases[] = {
        {L"-bogus", nullptr, nullptr, 0, 1, L"invalid option: -bogus"},
        {L"a.tga \x043a\x0430\x0440\x0442\x0430.tga", nullptr, nullptr, 0, 1,
         L"unexpected argument: \x043a\x0430\x0440\x0442\x0430.tga"},
        {L"-geometry 1x99999999999", nullptr, nullptr, 0, 1, L"invalid -geometry string"},
        {L"", &fake::state::fail_register, nullptr, 0, 1, L"failed to register window class"},
        {L"", &fake::state::fail_create_context, nullptr, 0, 1, L"failed to create OpenGL context"},
        {L"", nullptr, "failed to create the polygonizer", -1, 1,
         L"failed to create the polygonizer"},
        {L"", nullptr, nullptr, 0, 0, nullptr},
        {L"missing.tga", nullptr, "failed to load image file: missing.tga", 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.args << "' " << c.status);
        SetUp();
        fake::st.std_handles_valid = false;
        if (c.flag) {
            fake::st.*c.flag = true;
        }
        scene.init_message = c.init_message;
        scene.init_result = c.init_result;
        run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        if (c.text) {
            ASSERT_EQ(fake::st.boxes.size(), 1u);
            const fake::box &b = fake::st.boxes[0];
            EXPECT_EQ(b.text, c.text);
            EXPECT_EQ(b.caption, L"tarnwisp");
            EXPECT_EQ(b.type, (UINT)(MB_OK | MB_ICONERROR));
            EXPECT_FALSE(b.window_alive);
            EXPECT_FALSE(b.class_registered);
        } else {
            EXPECT_TRUE(fake::st.boxes.empty());
        }
        expect_all_released();
        // The messages were kept in a temporary file, gone now.
        ASSERT_EQ(fake::st.temp_files.size(), 1u);
        EXPECT_NE(access(fake::st.temp_files[0].c_str(), F_OK), 0);
    }
}

TEST_F(Win32Shell, CommandLineThatCannotBeKeptEndsStartUpWith1) {
    REQUIRE_FAIL_ALLOC();
    // The UTF-8 text comes first, then the argument vector.
    struct {
        int allocs_before_failure;
        const char *err;
    } cases[] = {
        {0, "failed to allocate the command line\n"},
        {1, "failed to allocate the argument vector\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        SetUp();
        fake::st.command_line = std::wstring(program) + L"-geometry 10x10";
        char ansi[] = "";
        testing::internal::CaptureStderr();
        fail_alloc.fail_after = c.allocs_before_failure;
        int status = WinMain(fake::module, nullptr, ansi, 0);
        fail_alloc.fail_after = -1;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fake::st.windows_created, 0);
    }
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

// The scene's calls from a frame: the mask of each frame, or none for a
// null mask.
struct shape_script {
    std::vector<std::vector<unsigned char>> masks;
    std::vector<int> xsz, ysz;
    std::vector<bool> null_mask;
    bool fail_region_from_frame_1 = false;
    int allocs_before_failure = -1; // in frame 0's call
} shapes;

void shape_each_frame(size_t frame) {
    swap_buffers();
    if (frame >= shapes.masks.size()) {
        return;
    }
    if (frame == 1 && shapes.fail_region_from_frame_1) {
        fake::st.fail_create_region = true;
    }
    fail_alloc.fail_after = frame == 0 ? shapes.allocs_before_failure : -1;
    window_shape(shapes.null_mask[frame] ? nullptr : shapes.masks[frame].data(), shapes.xsz[frame],
                 shapes.ysz[frame]);
    fail_alloc.fail_after = -1;
}

class WindowShape : public Win32Shell {
  protected:
    void SetUp() override {
        Win32Shell::SetUp();
        shapes = shape_script();
    }

    void frame(std::vector<unsigned char> mask, int xsz, int ysz, bool null_mask = false) {
        shapes.masks.push_back(mask);
        shapes.xsz.push_back(xsz);
        shapes.ysz.push_back(ysz);
        shapes.null_mask.push_back(null_mask);
    }

    // Runs one frame for each mask given.
    run_result run_frames() {
        scene.on_display = shape_each_frame;
        return run(L"", std::vector<batch>(shapes.masks.size()));
    }

    // The description the window's region was made from after frame k.
    static std::vector<unsigned char> region_after(size_t k) {
        HRGN rgn = scene.drawn.at(k).region;
        return rgn ? fake::st.regions.at(rgn) : std::vector<unsigned char>();
    }
};

const std::vector<unsigned char> m6x1 = {0, 0, 1, 1, 0, 1};
const std::vector<int> m6x1_region = {32, 1, 2, 0, 2, 0, 6, 1, /**/ 2, 0, 4, 1, 5, 0, 6, 1};

TEST_F(WindowShape, RegionFollowsTheMaskRowsFromTheTop) {
    std::vector<unsigned char> m10x4(40, 0);
    m10x4[3] = 7;
    std::vector<unsigned char> m5x3(15, 255);
    const int header = sizeof(RGNDATAHEADER);
    struct {
        const char *name;
        std::vector<unsigned char> mask;
        int xsz, ysz;
        std::vector<int> want; // header, then the rectangles
    } cases[] = {
        // Row 0 of the mask is the window's bottom row.
        {"10x4", m10x4, 10, 4, {header, RDH_RECTANGLES, 1, 0, 3, 3, 4, 4, /**/ 3, 3, 4, 4}},
        {"6x1", m6x1, 6, 1, m6x1_region},
        {"5x3 all set",
         m5x3,
         5,
         3,
         {header, RDH_RECTANGLES, 3, 0, 0, 0, 5, 3, /**/ 0, 0, 5, 1, 0, 1, 5, 2, 0, 2, 5, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        frame(c.mask, c.xsz, c.ysz);
        run_frames();
        EXPECT_EQ(region_after(0), words(c.want));
        EXPECT_EQ(shapes.masks[0], c.mask);
        EXPECT_EQ(scene.drawn.at(0).swaps, 1);
    }
}

TEST_F(WindowShape, NullMaskRemovesTheRegionWhateverTheSize) {
    const int sizes[][2] = {{600, 600}, {0, 0}, {-5, 7}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1]);
        SetUp();
        frame(m6x1, 6, 1);
        frame({}, sz[0], sz[1], true);
        run_frames();
        EXPECT_NE(scene.drawn.at(0).region, nullptr);
        EXPECT_EQ(scene.drawn.at(1).region, nullptr);
        EXPECT_EQ(scene.drawn.at(1).region_sets, 2);
    }
}

TEST_F(WindowShape, NothingToCutLeavesTheRegionAlone) {
    std::vector<unsigned char> zeros(40, 0), ones(40, 1);
    struct {
        std::vector<unsigned char> *mask;
        int xsz, ysz;
    } cases[] = {{&zeros, 10, 4}, {&ones, 0, 4}, {&ones, 10, 0}, {&ones, -1, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.xsz << "x" << c.ysz);
        SetUp();
        frame(m6x1, 6, 1);
        frame(*c.mask, c.xsz, c.ysz);
        run_frames();
        EXPECT_EQ(scene.drawn.at(1).region, scene.drawn.at(0).region);
        EXPECT_EQ(scene.drawn.at(1).region_sets, 1);
        EXPECT_EQ(fake::st.regions_created, 1);
    }
}

TEST_F(WindowShape, FailedRegionKeepsThePreviousOne) {
    frame({1, 1, 0, 0, 0, 0}, 6, 1);
    frame({1, 1, 0, 0, 0, 1}, 6, 1);
    shapes.fail_region_from_frame_1 = true;
    run_frames();
    EXPECT_EQ(region_after(0), words({32, 1, 1, 0, 0, 0, 2, 1, /**/ 0, 0, 2, 1}));
    EXPECT_EQ(scene.drawn.at(1).region, scene.drawn.at(0).region);
    EXPECT_EQ(scene.drawn.at(1).region_sets, 1);
}

TEST_F(WindowShape, AllocationFailuresLeaveTheRegionOrDropOneRectangle) {
    REQUIRE_FAIL_ALLOC();
    // The list is created, grows for the first rectangle and for the
    // second, then the description is allocated.
    struct {
        int allocs_before_failure;
        std::vector<int> description; // empty: no region
        const char *err;
    } cases[] = {
        {0, {}, ""},
        {3, {}, ""},
        // The first rectangle is missing; the bound still covers it.
        {1, {32, 1, 1, 0, 2, 0, 6, 1, /**/ 5, 0, 6, 1}, "failed to resize\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allocs_before_failure);
        SetUp();
        frame(m6x1, 6, 1);
        shapes.allocs_before_failure = c.allocs_before_failure;
        run_result r = run_frames();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(region_after(0),
                  c.description.empty() ? std::vector<unsigned char>() : words(c.description));
    }
}

} // namespace
