// The X11 shell's own logic, without a display: the conversion of
// scan rectangles to X's 16-bit rectangles and the memory of the last shape
// sent, the drag, visibility, the xcompmgr one-row undo, the choice of the
// alpha config, the size hints and the pacing judgement. The test links the
// shell's modules.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include "dynarr.h"
#include "scene.h"
#include "shape.h"
#include "x11_compositor.h"
#include "x11_display.h"
#include "x11_gl.h"
#include "x11_input.h"
#include "x11_outline.h"
#include "x11_pacing.h"
#include "x11_window.h"

// The scene's side that the modules call.
void keyboard(int, int) {}

TEST(X11ConvertRects, KeepsRectanglesThatFitAndTheirOrder) {
    const struct shape_rect in[] = {{3, 0, 10, 1}, {12, 0, 13, 1}, {0, 1, 600, 2}};
    XRectangle out[3];
    ASSERT_EQ(x11_convert_rects(in, 3, out), 3);
    const XRectangle want[] = {{3, 0, 7, 1}, {12, 0, 1, 1}, {0, 1, 600, 1}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(out[i].x, want[i].x) << i;
        EXPECT_EQ(out[i].y, want[i].y) << i;
        EXPECT_EQ(out[i].width, want[i].width) << i;
        EXPECT_EQ(out[i].height, want[i].height) << i;
    }
}

TEST(X11ConvertRects, ClampsToSixteenBitsInsteadOfWrapping) {
    const struct {
        struct shape_rect in;
        int kept;
        XRectangle out;
    } cases[] = {
        // Reaches past the largest x: cut at 32767.
        {{32000, 5, 40000, 6}, 1, {32000, 5, 767, 1}},
        // Starts past it (70000 would wrap to 4464): dropped.
        {{70000, 5, 70010, 6}, 0, {0, 0, 0, 0}},
        {{32767, 5, 32768, 6}, 0, {0, 0, 0, 0}},
        // A row below the largest y: dropped, not wrapped to the top.
        {{0, 65540, 10, 65541}, 0, {0, 0, 0, 0}},
        {{0, 32766, 10, 32767}, 1, {0, 32766, 10, 1}},
        // A run as wide as the widest window X allows.
        {{0, 0, 65535, 1}, 1, {0, 0, 32767, 1}},
    };
    for (const auto &c : cases) {
        XRectangle out = {-1, -1, 0, 0};
        ASSERT_EQ(x11_convert_rects(&c.in, 1, &out), c.kept) << c.in.left << "," << c.in.top;
        if (c.kept) {
            EXPECT_EQ(out.x, c.out.x);
            EXPECT_EQ(out.y, c.out.y);
            EXPECT_EQ(out.width, c.out.width);
            EXPECT_EQ(out.height, c.out.height);
        }
    }
}

TEST(X11ConvertRects, DroppedRowsLeaveTheRestInOrder) {
    const struct shape_rect in[] = {{1, 0, 2, 1}, {40000, 0, 40001, 1}, {5, 1, 9, 2}};
    XRectangle out[3];
    ASSERT_EQ(x11_convert_rects(in, 3, out), 2);
    EXPECT_EQ(out[0].x, 1);
    EXPECT_EQ(out[1].x, 5);
    EXPECT_EQ(out[1].y, 1);
}

static void fill_next(const XRectangle *r, int n) {
    ASSERT_EQ(x11_outline_grow_next(n), 0);
    memcpy(x11_outline_mem.next, r, (size_t)n * sizeof *r);
}

TEST(X11ShapeMemory, SendsOnlyAListThatDiffersFromTheLastOne) {
    const XRectangle a[] = {{3, 0, 7, 1}, {0, 1, 9, 1}};
    const XRectangle b[] = {{3, 0, 7, 1}, {0, 1, 8, 1}};
    const struct {
        const char *what;
        const XRectangle *r;
        int n;
        int forget_first;
        int is_new;
    } steps[] = {
        {"first list", a, 2, 0, 1},
        {"same list again", a, 2, 0, 0},
        {"one width differs", b, 2, 0, 1},
        {"back to the first", a, 2, 0, 1},
        {"a prefix of it", a, 1, 0, 1},
        {"the prefix again", a, 1, 0, 0},
        {"same list after the shape was cleared", a, 1, 1, 1},
        {"and again", a, 1, 0, 0},
    };
    x11_outline_forget();
    for (const auto &s : steps) {
        if (s.forget_first) {
            x11_outline_forget();
        }
        fill_next(s.r, s.n);
        EXPECT_EQ(x11_outline_remember(s.n), s.is_new) << s.what;
        // What is remembered is what goes to the server.
        ASSERT_EQ(x11_outline_mem.sent_count, s.n) << s.what;
        EXPECT_EQ(memcmp(x11_outline_mem.sent, s.r, (size_t)s.n * sizeof *s.r), 0) << s.what;
    }
}

TEST(X11ShapeMemory, SurvivesGrowingPastTheFirstBuffer) {
    x11_outline_forget();
    std::vector<XRectangle> big(5000);
    for (int i = 0; i < 5000; i++) {
        big[i] = {(short)(i % 7), (short)i, 3, 1};
    }
    fill_next(big.data(), 5000);
    EXPECT_EQ(x11_outline_remember(5000), 1);
    fill_next(big.data(), 5000);
    EXPECT_EQ(x11_outline_remember(5000), 0);
    big[4999].width = 4;
    fill_next(big.data(), 5000);
    EXPECT_EQ(x11_outline_remember(5000), 1);
}

// YXBanded: rectangles sorted by y, then x, within a band the same y and
// height and no overlap. The server refuses a list declared banded that
// is not.
static bool is_yx_banded(const XRectangle *r, int n) {
    for (int i = 1; i < n; i++) {
        const XRectangle &a = r[i - 1], &b = r[i];
        if (b.y < a.y) {
            return false;
        }
        if (b.y == a.y && (b.height != a.height || b.x < a.x + a.width)) {
            return false;
        }
        if (b.y > a.y && b.y < a.y + a.height) {
            return false;
        }
    }
    return true;
}

TEST(X11ConvertRects, AScannedMaskGivesAYXBandedList) {
    // Blobs and speckles of different values, runs touching both edges.
    const int w = 97, h = 61;
    std::vector<unsigned char> mask(w * h);
    unsigned seed = 12345;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            int dx = x - 40, dy = y - 30;
            bool blob = dx * dx + dy * dy < 400 || x < 3 || x > w - 4;
            mask[y * w + x] =
                blob || (seed >> 16) % 7 == 0 ? (unsigned char)(1 + (seed >> 8) % 255) : 0;
        }
    }
    struct shape_rect brect;
    struct shape_rect *rects = shape_scan(mask.data(), w, h, &brect);
    ASSERT_NE(rects, nullptr);
    int n = dynarr_size(rects);
    ASSERT_GT(n, h);
    std::vector<XRectangle> out(n);
    ASSERT_EQ(x11_convert_rects(rects, n, out.data()), n);
    dynarr_free(rects);
    EXPECT_TRUE(is_yx_banded(out.data(), n));

    // The list covers exactly the nonzero bytes; window row y is mask row h-1-y.
    std::vector<unsigned char> cover(w * h);
    for (const XRectangle &r : out) {
        for (int x = r.x; x < r.x + r.width; x++) {
            cover[(h - 1 - r.y) * w + x]++;
        }
    }
    for (int i = 0; i < w * h; i++) {
        ASSERT_EQ(cover[i], mask[i] ? 1 : 0) << "byte " << i;
    }
}

TEST(X11ConvertRects, TheBandCheckSeesDisorder) {
    const XRectangle overlap[] = {{0, 0, 5, 1}, {4, 0, 2, 1}};
    const XRectangle back_in_x[] = {{6, 0, 2, 1}, {0, 0, 2, 1}};
    const XRectangle back_in_y[] = {{0, 1, 2, 1}, {0, 0, 2, 1}};
    const XRectangle fine[] = {{0, 0, 2, 1}, {3, 0, 2, 1}, {0, 1, 9, 1}};
    EXPECT_FALSE(is_yx_banded(overlap, 2));
    EXPECT_FALSE(is_yx_banded(back_in_x, 2));
    EXPECT_FALSE(is_yx_banded(back_in_y, 2));
    EXPECT_TRUE(is_yx_banded(fine, 3));
}

TEST(X11ModeRate, IsDotClockOverPixelsAFrameInMillihertz) {
    const struct {
        unsigned long dot_clock;
        unsigned int h_total, v_total;
        unsigned long flags;
        unsigned int mhz;
    } cases[] = {
        {148500000, 2200, 1125, 0, 60000},           // 1920x1080 at 60 Hz
        {148351648, 2200, 1125, 0, 59940},           // the same at 60/1.001 Hz
        {325080000, 2000, 1129, 0, 143968},          // 1920x1080 at 144 Hz, reduced blanking
        {74250000, 2200, 1125, RR_Interlace, 60000}, // 1080i: 60 fields a second
        {25175000, 800, 449, RR_DoubleScan, 35043},  // each line drawn twice
        {0, 0, 0, 0, 0},                             // Xvfb: no timings, rate unknown
        {148500000, 0, 1125, 0, 0},
    };
    for (const auto &c : cases) {
        XRRModeInfo m;
        memset(&m, 0, sizeof m);
        m.dotClock = c.dot_clock;
        m.hTotal = c.h_total;
        m.vTotal = c.v_total;
        m.modeFlags = c.flags;
        EXPECT_EQ(x11_mode_rate_mhz(&m), c.mhz)
            << c.dot_clock << " Hz " << c.h_total << "x" << c.v_total;
    }
}

TEST(X11SwapsWait, OnlyARunFasterThanTheDisplaySaysTheyDoNot) {
    // Runs of 30 frames; 30 frames at 60 Hz take 500 ms.
    const struct {
        unsigned int elapsed, rate_mhz;
        int wait;
    } cases[] = {
        {500, 60000, 1}, {475, 60000, 1}, {474, 60000, 0},  {435, 60000, 0}, // 69 a second
        {375, 60000, 0}, {0, 60000, 0},   {198, 144000, 1}, {197, 144000, 0},
        {476, 59940, 1}, {475, 59940, 0}, {2000, 60000, 1}, // slower than the display: it
                                                            // may wait or not
    };
    for (const auto &c : cases) {
        EXPECT_EQ(x11_swaps_wait(c.elapsed, c.rate_mhz), c.wait)
            << c.elapsed << " ms at " << c.rate_mhz << " mHz";
    }
}

static unsigned int rate_60hz(void) {
    return 60000;
}

// Frames on an injected clock: each frame's time as the driver and the
// machine give it, through the pacing's decisions. Returns the frames shown
// in the last second of a run of seconds, and whether it sleeps by then.
struct paced_run {
    int frames_last_second;
    int sleeps;
};
static paced_run run_paced(unsigned int seconds, unsigned int (*frame_ms)(unsigned int now)) {
    struct x11_pacing p = {};
    unsigned int now = 1000; // any reading will do
    x11_pace_restart(&p, now);
    const unsigned int end = now + seconds * 1000;
    int last = 0;
    while (now < end) {
        now += frame_ms(now);
        if (now >= end - 1000 && now < end) {
            last++;
        }
        now += x11_pace_after_frame(&p, now, rate_60hz);
    }
    return {last, p.sleeps};
}

TEST(X11Pacing, NeverMoreFramesThanTheDisplayShows) {
    const struct {
        const char *what;
        unsigned int (*frame_ms)(unsigned int now);
        int sleeps, least, most;
    } cases[] = {
        // A software renderer: swaps return at once.
        {"fast frames that do not wait", [](unsigned int) { return 3u; }, 1, 59, 61},
        // The busy machine: 69 frames a second without waiting.
        {"frames a little too fast", [](unsigned int) { return 14u; }, 1, 59, 61},
        // Swaps that wait: each frame takes the display's period, as kept
        // by a display's own clock.
        {"frames that wait",
         [](unsigned int now) { return 1000u * ((now * 60 / 1000) + 1) / 60 - now + 1; }, 0, 59,
         61},
        // Slower than the display: sleeping would not help, and is harmless.
        {"slow frames that do not wait", [](unsigned int) { return 25u; }, 0, 39, 41},
        // A busy start that clears after two seconds.
        {"a busy start that clears", [](unsigned int now) { return now < 3000 ? 30u : 3u; }, 1, 59,
         61},
        // A driver that queues two frames before its swaps wait.
        {"frames that wait after a queue",
         [](unsigned int now) {
             static unsigned int first = 0, n = 0;
             if (!first || now < first) {
                 first = now, n = 0;
             }
             return ++n <= 2 ? 1u : 1000u * ((now * 60 / 1000) + 1) / 60 - now + 1;
         },
         0, 59, 61},
    };
    for (const auto &c : cases) {
        paced_run r = run_paced(5, c.frame_ms);
        EXPECT_EQ(r.sleeps, c.sleeps) << c.what;
        EXPECT_GE(r.frames_last_second, c.least) << c.what;
        EXPECT_LE(r.frames_last_second, c.most) << c.what;
    }
}

TEST(X11ComposedMode, OnlyWhereTheDesktopComposesAndTheWindowHasAlpha) {
    const struct { int argb, cm, composed; } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(x11_composed_mode(c.argb, c.cm), c.composed) << c.argb << c.cm;
    }
}

TEST(X11ListsAtom, FindsTheAtomAnywhereInTheList) {
    const Atom list[] = {301, 302, 303};
    EXPECT_TRUE(x11_lists_atom(list, 3, 301));
    EXPECT_TRUE(x11_lists_atom(list, 3, 303));
    EXPECT_FALSE(x11_lists_atom(list, 3, 304));
    EXPECT_FALSE(x11_lists_atom(list, 2, 303)); // only the first n count
    EXPECT_FALSE(x11_lists_atom(list, 0, 301));
}

// The program's own drag: the travel between frames is summed from the
// press on, and taken once.
TEST(X11Drag, OwnDragSumsTheTravelBetweenFrames) {
    struct x11_drag d = {};
    EXPECT_EQ(x11_drag_press(&d, 100, 50, 0, 1), DRAG_GRAB);
    x11_drag_motion(&d, 110, 52);
    x11_drag_motion(&d, 125, 40);
    int dx, dy;
    ASSERT_TRUE(x11_drag_take(&d, &dx, &dy));
    EXPECT_EQ(dx, 25);
    EXPECT_EQ(dy, -10);
    EXPECT_FALSE(x11_drag_take(&d, &dx, &dy)) << "taken once";
    x11_drag_motion(&d, 120, 45);
    ASSERT_TRUE(x11_drag_take(&d, &dx, &dy));
    EXPECT_EQ(dx, -5);
    EXPECT_EQ(dy, 5);
    EXPECT_EQ(x11_drag_release(&d), DRAG_UNGRAB);
}

// Handed to the window manager: a release that still reaches the program
// calls the manager's move off; a click already over starts nothing.
// A manager that took the last press for itself (mutter does, after its own
// move) passes on the motion and release of a drag whose press the program
// never saw: the window stays, wherever the last press was.
TEST(X11Drag, MotionWithoutItsPressMovesNothing) {
    for (int wm_moves = 0; wm_moves <= 1; wm_moves++) {
        struct x11_drag d = {};
        x11_drag_press(&d, 400, 350, wm_moves, 1);
        x11_drag_release(&d);
        int dx, dy;
        x11_drag_take(&d, &dx, &dy);
        x11_drag_motion(&d, 480, 400);
        EXPECT_FALSE(x11_drag_take(&d, &dx, &dy)) << "manager moves " << wm_moves;
        x11_drag_release(&d);
    }
}

TEST(X11Drag, TheManagersMoveIsCalledOffByAReleaseThatReachesTheProgram) {
    struct x11_drag d = {};
    EXPECT_EQ(x11_drag_press(&d, 10, 10, 1, 1), DRAG_HAND_TO_WM);
    EXPECT_EQ(x11_drag_release(&d), DRAG_CANCEL_WM);
    EXPECT_EQ(x11_drag_release(&d), DRAG_UNGRAB) << "the move is off once";

    EXPECT_EQ(x11_drag_press(&d, 10, 10, 1, 0), DRAG_NOTHING);
    EXPECT_EQ(x11_drag_release(&d), DRAG_UNGRAB);
}

// Whoever takes the drag, the window moves once by the pointer's travel:
// while the manager owns it the program moves nothing, whether motion and
// the release still reach it or not, on a first drag and on a later one.
TEST(X11Drag, WhileTheManagerMovesTheProgramMovesNothing) {
    struct step {
        int wm_moves, events_reach, later;
    };
    const step cases[] = {
        {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1},
    };
    for (const step &c : cases) {
        SCOPED_TRACE(testing::Message() << "manager moves " << c.wm_moves << ", events reach "
                                        << c.events_reach << ", later drag " << c.later);
        struct x11_drag d = {};
        int dx, dy;
        if (c.later) {
            // An earlier drag of the program's own, somewhere else.
            x11_drag_press(&d, 10, 20, 0, 1);
            x11_drag_motion(&d, 15, 22);
            x11_drag_release(&d);
            x11_drag_take(&d, &dx, &dy);
        }
        enum x11_drag_action a = x11_drag_press(&d, 300, 200, c.wm_moves, 1);
        EXPECT_EQ(a, c.wm_moves ? DRAG_HAND_TO_WM : DRAG_GRAB);
        // The program's own grab always brings it the motion.
        if (c.events_reach || !c.wm_moves) {
            x11_drag_motion(&d, 320, 210);
            x11_drag_motion(&d, 340, 225);
        }
        int moved = x11_drag_take(&d, &dx, &dy);
        if (c.events_reach || !c.wm_moves) {
            x11_drag_release(&d);
        }
        if (c.wm_moves) {
            EXPECT_FALSE(moved) << "moved itself by " << dx << "," << dy;
        } else {
            ASSERT_TRUE(moved);
            EXPECT_EQ(dx, 40);
            EXPECT_EQ(dy, 25);
        }
    }
}

static XEvent window_event(int type, Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.type = type;
    // Each event names the window in a field of its own.
    switch (type) {
    case MapNotify:
        ev.xmap.window = w;
        break;
    case UnmapNotify:
        ev.xunmap.window = w;
        break;
    default:
        ev.xany.window = w;
        break;
    }
    return ev;
}

static XEvent visibility_event(Window w, int state) {
    XEvent ev = window_event(VisibilityNotify, w);
    ev.xvisibility.state = state;
    return ev;
}

static XEvent property_event(Window w, Atom atom) {
    XEvent ev = window_event(PropertyNotify, w);
    ev.xproperty.atom = atom;
    return ev;
}

TEST(X11Visibility, FollowsTheWindowsOwnEvents) {
    const Window win = 0x400001, other = 0x400002;
    const Atom wm_state = 77;
    const struct {
        const char *what;
        XEvent ev;
        int visible, reread;
    } steps[] = {
        {"mapped", window_event(MapNotify, win), 1, 0},
        {"another window unmapped", window_event(UnmapNotify, other), 1, 0},
        {"wholly covered", visibility_event(win, VisibilityFullyObscured), 0, 0},
        {"another window uncovered", visibility_event(other, VisibilityUnobscured), 0, 0},
        {"partly uncovered", visibility_event(win, VisibilityPartiallyObscured), 1, 0},
        {"unmapped (minimised)", window_event(UnmapNotify, win), 0, 0},
        {"mapped again", window_event(MapNotify, win), 1, 0},
        {"its state changed", property_event(win, wm_state), 1, 1},
        {"another property", property_event(win, wm_state + 1), 1, 0},
        {"another window's state", property_event(other, wm_state), 1, 0},
        {"uncovered", visibility_event(win, VisibilityUnobscured), 1, 0},
    };
    struct x11_visibility v = {0, 0, 0};
    for (const auto &s : steps) {
        EXPECT_EQ(x11_vis_on_event(&v, win, wm_state, &s.ev), s.reread) << s.what;
        EXPECT_EQ(x11_vis_visible(&v), s.visible) << s.what;
    }
    v.minimised = 1;
    EXPECT_FALSE(x11_vis_visible(&v)) << "minimised but kept mapped";
}

// xcompmgr's one row: only the height asked for a moment is given back, once.
TEST(X11Compositor, TheOneRowShrinkIsUndoneOnceAtItsOwnHeight) {
    x11_cm.shrunk_height = 599;
    EXPECT_EQ(x11_compositor_height_to_restore(600), 0) << "another size passes";
    EXPECT_EQ(x11_compositor_height_to_restore(599), 600);
    EXPECT_EQ(x11_compositor_height_to_restore(599), 0) << "undone once";
    x11_cm.shrunk_height = 0;
    EXPECT_EQ(x11_compositor_height_to_restore(0), 0) << "no shrink under way";
}

TEST(X11GlConfig, TheAlphaConfigIsTheFirstWithA32BitVisualWithAlpha) {
    const struct x11_config_desc no_visual = {0, 32, 0xff}, rgb24 = {1, 24, 0}, rgb32 = {1, 32, 0},
                                 argb = {1, 32, 0xff}, alpha24 = {1, 24, 0xff};
    const struct {
        std::vector<struct x11_config_desc> list;
        int picked;
    } cases[] = {
        {{}, -1},
        {{rgb24, rgb32, alpha24}, -1},
        {{no_visual, rgb24, argb, argb}, 2},
        {{argb}, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(x11_pick_argb_config(c.list.data(), (int)c.list.size()), c.picked)
            << c.list.size() << " configs";
    }
}

TEST(X11SizeHints, AFixedSizeAndTheUsersPlace) {
    XSizeHints fixed = x11_size_hints(600, 400, 1, 0, 0, 0);
    EXPECT_EQ(fixed.flags, USSize | PMinSize | PMaxSize);
    EXPECT_EQ(fixed.width, 600);
    EXPECT_EQ(fixed.height, 400);
    EXPECT_EQ(fixed.min_width, 600);
    EXPECT_EQ(fixed.max_width, 600);
    EXPECT_EQ(fixed.min_height, 400);
    EXPECT_EQ(fixed.max_height, 400);

    XSizeHints placed = x11_size_hints(600, 399, 0, 1, -20, 35);
    EXPECT_EQ(placed.flags, USSize | USPosition) << "a size let go";
    EXPECT_EQ(placed.height, 399);
    EXPECT_EQ(placed.x, -20);
    EXPECT_EQ(placed.y, 35);
}

TEST(X11Outline, NoRequestCarriesMoreRectanglesThanItsLengthHolds) {
    const struct {
        long max_units;
        int per_request;
    } cases[] = {
        {65535, 32765}, // a server's usual largest plain request
        {4096, 2046},   {4194303, 65535}, {5, 1}, {0, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(x11_rects_per_request(c.max_units), c.per_request) << c.max_units;
    }
}
