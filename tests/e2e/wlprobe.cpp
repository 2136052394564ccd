// Test helper for the Wayland end-to-end tests: a window below the
// program's that reports the clicks it gets, a pointer of its own on
// compositors that have none (headless ones), and looks at screenshots.
//
//   wlprobe catch RRGGBB          a maximized window of that colour that
//                                 prints "ready" once shown and "press X Y"
//                                 (window coordinates) for every button press
//   wlprobe input W H             a virtual pointer and keyboard (the wlroots
//                                 protocols) on a W x H output, driven by
//                                 lines on standard input: "move X Y",
//                                 "down", "up" (the left button), "key NAME"
//                                 (a keysym of the US layout pressed and
//                                 released), "keydown NAME", "keyup NAME";
//                                 each is answered "ok" once the compositor
//                                 has it
//   wlprobe look FILE.ppm X Y W H RRGGBB
//                                 "ball K clear C blend B far F changed N" of
//                                 that rectangle of the picture (look.h)
//   wlprobe clear-rect FILE.ppm   "X Y W H": the bounds of the pixels of the
//                                 scene's clear colour (the whole window
//                                 while its outline is off)
//   wlprobe on-ball FILE.ppm X Y W H
//                                 "X Y": the point deepest inside a ball
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include "look.h"
#include "xdg-shell-client-protocol.h"

// Returns the exit status for a failure, so that a command can end with "return die(...)" and main
// passes it on.
static int die(const char *msg) {
    fprintf(stderr, "wlprobe: %s\n", msg);
    return 2;
}

// Pictures: binary PPM (P6, maxval 255) as 0xRRGGBB words.
struct picture {
    int w, h;
    // w * h words, row after row from the top with no padding, so pixel (x, y) is at y * w + x.
    unsigned long *px;
};

static int read_ppm(const char *path, struct picture *pic) {
    FILE *f = fopen(path, "rb");
    int maxval = 0;
    // The tests run left to right, so the sizes are looked at only once all three numbers were
    // read. The fgetc takes the one whitespace byte after maxval; a space in the format would also
    // swallow first pixels whose bytes happen to be whitespace.
    if (!f || fscanf(f, "P6 %d %d %d", &pic->w, &pic->h, &maxval) != 3 || maxval != 255 ||
        fgetc(f) == EOF || pic->w <= 0 || pic->h <= 0) {
        if (f) {
            fclose(f);
        }
        return -1;
    }
    size_t n = (size_t)pic->w * (size_t)pic->h;
    unsigned char *rgb = (unsigned char *)malloc(n * 3);
    pic->px = (unsigned long *)malloc(n * sizeof *pic->px);
    size_t got = fread(rgb, 3, n, f);
    fclose(f);
    for (size_t i = 0; i < n; i++) {
        pic->px[i] =
            (unsigned long)rgb[3 * i] << 16 | (unsigned long)rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    }
    free(rgb);
    // fread counts whole pixels of three bytes, so a picture cut short is refused.
    return got == n ? 0 : -1;
}

// The part of the picture within the rectangle, cut to the picture.
static int crop(const struct picture *pic, int x, int y, int w, int h, struct picture *out) {
    // A rectangle from x -10 of width 100 keeps columns 0 to 89: its right edge stays where it was
    // and the width shrinks to 90. The result is a copy with pixels of its own. When nothing is
    // left, out is not touched.
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w < pic->w ? x + w : pic->w, y1 = y + h < pic->h ? y + h : pic->h;
    if (x1 <= x0 || y1 <= y0) {
        return -1;
    }
    out->w = x1 - x0;
    out->h = y1 - y0;
    out->px = (unsigned long *)malloc((size_t)out->w * (size_t)out->h * sizeof *out->px);
    for (int j = 0; j < out->h; j++) {
        memcpy(out->px + (size_t)j * out->w, pic->px + (size_t)(y0 + j) * pic->w + x0,
               (size_t)out->w * sizeof *out->px);
    }
    return 0;
}

static int cmd_look(const struct picture *pic, int x, int y, int w, int h, const char *hex) {
    struct picture part;
    if (crop(pic, x, y, w, h, &part) == -1) {
        return die("the rectangle is off the picture");
    }
    // The colour given must be the one the desktop shows in this picture, since every count
    // depends on telling it apart.
    struct look_counts c = look_count(part.px, part.w, part.h, strtoul(hex, NULL, 16));
    printf("ball %ld clear %ld blend %ld far %ld changed %ld\n", c.ball, c.clear, c.blend, c.far,
           c.changed);
    return 0;
}

// Any desktop colour but a grey one does: clear pixels are grey.
static int cmd_clear_rect(const struct picture *pic) {
    // The bounds start inside out, so the first match sets all four, and x1 still at -1 means that
    // there was none. A single stray pixel of the clear colour widens the rectangle.
    int x0 = pic->w, y0 = pic->h, x1 = -1, y1 = -1;
    for (int y = 0; y < pic->h; y++) {
        for (int x = 0; x < pic->w; x++) {
            if (look_classify(pic->px[(size_t)y * pic->w + x], 0x00ff00) == LOOK_CLEAR) {
                x0 = x < x0 ? x : x0;
                y0 = y < y0 ? y : y0;
                x1 = x > x1 ? x : x1;
                y1 = y > y1 ? y : y1;
            }
        }
    }
    if (x1 < 0) {
        return die("no pixel of the clear colour");
    }
    // Both bounds are inclusive, hence the 1: columns 10 to 19 are 10 wide.
    printf("%d %d %d %d\n", x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    return 0;
}

// The ball pixel farthest inside a ball: the most ball pixels on its row
// and column in both directions, each way counted to the first pixel that
// is not one. The balls move; a point deep inside stays on one for a while.
static int cmd_on_ball(const struct picture *pic, int x, int y, int w, int h) {
    struct picture part;
    if (crop(pic, x, y, w, h, &part) == -1) {
        return die("the rectangle is off the picture");
    }
    int pw = part.w, ph = part.h;
    size_t n = (size_t)pw * (size_t)ph;
    // Runs of ball pixels ending at each pixel, from the left, right, top
    // and bottom; the least of the four is how deep the pixel lies.
    int *run[4];
    for (int d = 0; d < 4; d++) {
        run[d] = (int *)calloc(n, sizeof(int));
    }
    auto ball = [&](int i, int j) {
        return look_classify(part.px[(size_t)j * pw + i], 0x00ff00) == LOOK_BALL;
    };
    for (int j = 0; j < ph; j++) {
        for (int i = 0; i < pw; i++) {
            // k walks the row from the left while kr walks it from the right, so the neighbour
            // each run extends, k - 1 or kr + 1, is already filled in. At i = 0 there is no
            // neighbour in this row, and the index would reach into another one.
            size_t k = (size_t)j * pw + i, kr = (size_t)j * pw + (pw - 1 - i);
            run[0][k] = ball(i, j) ? (i ? run[0][k - 1] : 0) + 1 : 0;
            run[1][kr] = ball(pw - 1 - i, j) ? (i ? run[1][kr + 1] : 0) + 1 : 0;
        }
    }
    for (int i = 0; i < pw; i++) {
        for (int j = 0; j < ph; j++) {
            // The same for the columns: k goes down and kb goes up, and the neighbour is one row,
            // pw items, away.
            size_t k = (size_t)j * pw + i, kb = (size_t)(ph - 1 - j) * pw + i;
            run[2][k] = ball(i, j) ? (j ? run[2][k - pw] : 0) + 1 : 0;
            run[3][kb] = ball(i, ph - 1 - j) ? (j ? run[3][kb + pw] : 0) + 1 : 0;
        }
    }
    int best = 0;
    size_t at = 0;
    for (size_t k = 0; k < n; k++) {
        int depth = run[0][k];
        for (int d = 1; d < 4; d++) {
            depth = run[d][k] < depth ? run[d][k] : depth;
        }
        // Being strictly greater keeps the first of equally deep points in reading order. Any ball
        // pixel has a depth of at least 1, so best stays 0 only when there is none. Runs also end
        // at the rectangle's edge, so a ball cut by it counts only with the part inside.
        if (depth > best) {
            best = depth;
            at = k;
        }
    }
    for (int d = 0; d < 4; d++) {
        free(run[d]);
    }
    if (!best) {
        return die("no ball in the rectangle");
    }
    // The index is turned back into column and row and moved to where crop began, which is 0 for a
    // negative x or y. With x 100 and pw 200, index 450 is column 50 of row 2, so 150 is printed
    // for X.
    printf("%d %d\n", (x < 0 ? 0 : x) + (int)(at % (size_t)pw),
           (y < 0 ? 0 : y) + (int)(at / (size_t)pw));
    return 0;
}

// The globals the client commands use.
static struct {
    // Filled in by on_global. What the compositor does not offer stays NULL, and each command
    // tests for what it needs. The two managers are plain proxies because their protocols have no
    // generated types here.
    struct wl_display *display;
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct wl_seat *seat;
    struct xdg_wm_base *wm_base;
    struct wl_proxy *pointer_manager;
    struct wl_proxy *keyboard_manager;
} g;

// The wlroots virtual pointer protocol, which no Debian package ships: its
// two interfaces as the wire sees them, requests in the protocol's order.
extern const struct wl_interface vpointer_interface;
// One entry per argument, NULL where the argument is not a typed object. Five is enough for the
// longest request, motion_absolute, and the keyboard's tables share it.
static const struct wl_interface *vpointer_no_types[] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_interface *vpointer_create_types[] = {&wl_seat_interface,
                                                             &vpointer_interface};
// A request's place in the table is its opcode on the wire, so even requests that are not sent
// must stay in the list. In the signatures u is unsigned, i signed, f fixed point, o an object, n
// a new object, h a file descriptor, and ? allows null.
static const struct wl_message vpointer_requests[] = {
    {"motion", "uff", vpointer_no_types},   {"motion_absolute", "uuuuu", vpointer_no_types},
    {"button", "uuu", vpointer_no_types},   {"axis", "uuf", vpointer_no_types},
    {"frame", "", vpointer_no_types},       {"axis_source", "u", vpointer_no_types},
    {"axis_stop", "uu", vpointer_no_types}, {"axis_discrete", "uufi", vpointer_no_types},
    {"destroy", "", vpointer_no_types},
};
// Version 1 with nine requests and no events, so the object needs no listener. The requests count
// must match the table above.
const struct wl_interface vpointer_interface = {"zwlr_virtual_pointer_v1", 1, 9,
                                                vpointer_requests,         0, NULL};
static const struct wl_message vpointer_manager_requests[] = {
    {"create_virtual_pointer", "?on", vpointer_create_types},
    {"destroy", "", vpointer_no_types},
};
static const struct wl_interface vpointer_manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, vpointer_manager_requests, 0, NULL};
// Opcodes, that is places in the tables above: the first three in the pointer's table, VP_CREATE
// in the manager's.
enum { VP_MOTION_ABSOLUTE = 1, VP_BUTTON = 2, VP_FRAME = 4, VP_CREATE = 0 };

// The virtual keyboard protocol that wlroots offers, likewise.
extern const struct wl_interface vkeyboard_interface;
static const struct wl_interface *vkeyboard_create_types[] = {&wl_seat_interface,
                                                              &vkeyboard_interface};
static const struct wl_message vkeyboard_requests[] = {
    {"keymap", "uhu", vpointer_no_types},
    {"key", "uuu", vpointer_no_types},
    {"modifiers", "uuuu", vpointer_no_types},
    {"destroy", "", vpointer_no_types},
};
const struct wl_interface vkeyboard_interface = {"zwp_virtual_keyboard_v1", 1, 4,
                                                 vkeyboard_requests,        0, NULL};
static const struct wl_message vkeyboard_manager_requests[] = {
    {"create_virtual_keyboard", "on", vkeyboard_create_types},
};
static const struct wl_interface vkeyboard_manager_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, vkeyboard_manager_requests, 0, NULL};
// VK_CREATE is a place in the manager's table, the other two in the keyboard's, which is why two
// of them can be 0.
enum { VK_CREATE = 0, VK_KEYMAP = 0, VK_KEY = 1 };

static void on_ping(void *, struct xdg_wm_base *wm_base, uint32_t serial) {
    // A client that leaves pings unanswered may be taken for hung by the compositor.
    xdg_wm_base_pong(wm_base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {on_ping};

static void on_global(void *, struct wl_registry *reg, uint32_t name, const char *iface, uint32_t) {
    // Each global is bound at version 1, so the compositor sends only the events that version has,
    // whatever newer version it offers. Of several seats the first is kept.
    if (strcmp(iface, "wl_compositor") == 0) {
        g.compositor =
            (struct wl_compositor *)wl_registry_bind(reg, name, &wl_compositor_interface, 1);
    } else if (strcmp(iface, "wl_shm") == 0) {
        g.shm = (struct wl_shm *)wl_registry_bind(reg, name, &wl_shm_interface, 1);
    } else if (strcmp(iface, "wl_seat") == 0 && !g.seat) {
        g.seat = (struct wl_seat *)wl_registry_bind(reg, name, &wl_seat_interface, 1);
    } else if (strcmp(iface, "xdg_wm_base") == 0) {
        g.wm_base = (struct xdg_wm_base *)wl_registry_bind(reg, name, &xdg_wm_base_interface, 1);
        // Set along with the binding, so that a ping finds its handler from the start.
        xdg_wm_base_add_listener(g.wm_base, &wm_base_listener, NULL);
    } else if (strcmp(iface, vkeyboard_manager_interface.name) == 0) {
        g.keyboard_manager =
            (struct wl_proxy *)wl_registry_bind(reg, name, &vkeyboard_manager_interface, 1);
    } else if (strcmp(iface, vpointer_manager_interface.name) == 0) {
        g.pointer_manager =
            (struct wl_proxy *)wl_registry_bind(reg, name, &vpointer_manager_interface, 1);
    }
}
static void on_global_remove(void *, struct wl_registry *, uint32_t) {}
static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static int connect_globals(void) {
    // NULL takes the display named by the environment.
    g.display = wl_display_connect(NULL);
    if (!g.display) {
        return -1;
    }
    struct wl_registry *reg = wl_display_get_registry(g.display);
    wl_registry_add_listener(reg, &registry_listener, NULL);
    // The compositor announces its globals before it answers the round trip, so g is filled when
    // this returns.
    return wl_display_roundtrip(g.display) == -1 ? -1 : 0;
}

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Cut to the 32 bits the protocols carry, so it wraps after about 49 days. Their time stamps
    // have no fixed starting point.
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The US layout's keymap, given to the compositor as the keyboard's.
static struct xkb_keymap *us_keymap(void) {
    struct xkb_context *ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    return ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
}

static struct wl_proxy *make_keyboard(struct xkb_keymap *keymap) {
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The closing zero is part of what is sent, and the size given to the compositor counts it.
    size_t size = strlen(text) + 1;
    int fd = memfd_create("wlprobe-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        return NULL;
    }
    free(text);
    // The NULL at the end holds the place of the new object's id, which the library fills in.
    struct wl_proxy *kb = wl_proxy_marshal_flags(g.keyboard_manager, VK_CREATE,
                                                 &vkeyboard_interface, 1, 0, g.seat, NULL);
    // The keymap must go out before any key, since a key code means nothing to the compositor
    // without one.
    wl_proxy_marshal_flags(kb, VK_KEYMAP, NULL, 1, 0, (uint32_t)XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                           (uint32_t)size);
    // The library duplicates the descriptor when it queues the request, so this one can be closed
    // at once.
    close(fd);
    return kb;
}

// The evdev code of the key whose first keysym has that name; 0 for none.
static uint32_t key_of(struct xkb_keymap *keymap, const char *name) {
    xkb_keysym_t wanted = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap);
         k++) {
        const xkb_keysym_t *syms;
        // Only the first layout's unshifted level is searched: "a" is found, "A" is not.
        if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) > 0 && syms[0] == wanted) {
            // XKB key codes are the evdev codes plus 8: Escape is 9 there and 1 here. Code 0 is no
            // real key, which leaves it free to mean none.
            return k - 8;
        }
    }
    return 0;
}

static int cmd_input(int out_w, int out_h) {
    struct xkb_keymap *keymap = us_keymap();
    if (!g.pointer_manager || !g.keyboard_manager || !keymap) {
        return die("the compositor has no virtual pointers and keyboards");
    }
    struct wl_proxy *ptr = wl_proxy_marshal_flags(g.pointer_manager, VP_CREATE, &vpointer_interface,
                                                  1, 0, g.seat, NULL);
    struct wl_proxy *kb = make_keyboard(keymap);
    if (!kb) {
        return die("cannot hand over the keymap");
    }
    char line[128], verb[16], name[64];
    int x, y;
    // One line at a time: the requests are queued, the round trip sends them and waits, and only
    // then comes the answer. The end of the input ends the command with status 0.
    while (fgets(line, sizeof line, stdin)) {
        if (sscanf(line, "move %d %d", &x, &y) == 2) {
            // The position is given as a share of the extent that follows: x 640 of 1280 is the
            // middle of the output, so W and H must be the output's size for X and Y to be its
            // pixels.
            wl_proxy_marshal_flags(ptr, VP_MOTION_ABSOLUTE, NULL, 1, 0, now_ms(), (uint32_t)x,
                                   (uint32_t)y, (uint32_t)out_w, (uint32_t)out_h);
            // A frame closes a group of pointer events that belong together; the compositor may
            // hold them back until it comes.
            wl_proxy_marshal_flags(ptr, VP_FRAME, NULL, 1, 0);
        } else if (strncmp(line, "down", 4) == 0 || strncmp(line, "up", 2) == 0) {
            uint32_t state =
                line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
            wl_proxy_marshal_flags(ptr, VP_BUTTON, NULL, 1, 0, now_ms(), 0x110u, state);
            wl_proxy_marshal_flags(ptr, VP_FRAME, NULL, 1, 0);
        } else if (sscanf(line, "%15s %63s", verb, name) == 2 && key_of(keymap, name) &&
                   (!strcmp(verb, "key") || !strcmp(verb, "keydown") || !strcmp(verb, "keyup"))) {
            uint32_t code = key_of(keymap, name);
            // "keydown" passes only this test and "keyup" only the next, while "key" passes both
            // and so presses and releases.
            if (strcmp(verb, "keyup") != 0) {
                wl_proxy_marshal_flags(kb, VK_KEY, NULL, 1, 0, now_ms(), code,
                                       (uint32_t)WL_KEYBOARD_KEY_STATE_PRESSED);
            }
            if (strcmp(verb, "keydown") != 0) {
                wl_proxy_marshal_flags(kb, VK_KEY, NULL, 1, 0, now_ms(), code,
                                       (uint32_t)WL_KEYBOARD_KEY_STATE_RELEASED);
            }
        } else {
            // Also reached for a key name that the layout does not have, as the test above
            // includes the lookup.
            return die("unknown input command");
        }
        // The answer to the round trip shows that the compositor has read the requests before it,
        // so a script can go on to its next step after "ok".
        if (wl_display_roundtrip(g.display) == -1) {
            return die("lost the compositor");
        }
        printf("ok\n");
        // Output to a pipe is held in a buffer, and the script waiting for the line would hang
        // without this.
        fflush(stdout);
    }
    return 0;
}

// The catch window.
static struct {
    unsigned long colour;
    struct wl_surface *surface;
    // Also marks the size as settled: once it is set, later configures change nothing of the
    // picture.
    struct wl_buffer *buffer;
    int width, height, shown;
    // The pointer's last place on the window, kept because button events carry none.
    double px, py;
} c;

static struct wl_buffer *solid_buffer(int w, int h, unsigned long rgb) {
    // Four bytes a pixel, with rows of w * 4 bytes and no padding, as the buffer is described
    // below.
    size_t size = (size_t)w * (size_t)h * 4;
    int fd = memfd_create("wlprobe", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0) {
        return NULL;
    }
    uint32_t *px = (uint32_t *)mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    for (size_t i = 0; i < size / 4; i++) {
        // The top byte is unused in XRGB8888.
        px[i] = 0xff000000u | (uint32_t)rgb;
    }
    munmap(px, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(g.shm, fd, (int32_t)size);
    struct wl_buffer *b = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, so the pool and the
    // descriptor are not needed after it is made.
    wl_shm_pool_destroy(pool);
    close(fd);
    return b;
}

static void on_shown(void *, struct wl_callback *cb, uint32_t) {
    // A frame callback fires once and is then the client's to destroy.
    wl_callback_destroy(cb);
    if (!c.shown) {
        c.shown = 1;
        // The callback comes when the compositor is ready for a next frame after the commit that
        // brought the buffer, so a script that waits for this line does not click before the
        // window is up.
        printf("ready\n");
        fflush(stdout);
    }
}
static const struct wl_callback_listener shown_listener = {on_shown};

static void on_surface_configure(void *, struct xdg_surface *xs, uint32_t serial) {
    // The protocol wants the configure acknowledged before the first buffer is attached.
    xdg_surface_ack_configure(xs, serial);
    if (c.buffer) {
        // The acknowledgement takes effect with a commit; the buffer already attached stays as it
        // is.
        wl_surface_commit(c.surface);
        return;
    }
    c.buffer = solid_buffer(c.width, c.height, c.colour);
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    wl_surface_damage(c.surface, 0, 0, c.width, c.height);
    // The callback is part of the surface's pending state, so it must be asked for before the
    // commit it is to follow.
    wl_callback_add_listener(wl_surface_frame(c.surface), &shown_listener, NULL);
    wl_surface_commit(c.surface);
}
static const struct xdg_surface_listener surface_listener = {on_surface_configure};

static void on_toplevel_configure(void *, struct xdg_toplevel *, int32_t w, int32_t h,
                                  struct wl_array *) {
    // This event comes before the surface's configure, which then makes the buffer in the size
    // stored here. A size of 0 leaves the choice to the client, and the one set in cmd_catch
    // stands.
    if (w > 0 && h > 0 && !c.buffer) {
        c.width = w;
        c.height = h;
    }
}
static void on_close(void *, struct xdg_toplevel *) {
    exit(0);
}
// These two events belong to later versions than the one bound, but a listener's slots are better
// filled: the library aborts on an event whose slot is NULL.
static void on_bounds(void *, struct xdg_toplevel *, int32_t, int32_t) {}
static void on_caps(void *, struct xdg_toplevel *, struct wl_array *) {}
static const struct xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_close,
                                                               on_bounds, on_caps};

static void on_enter(void *, struct wl_pointer *, uint32_t, struct wl_surface *, wl_fixed_t x,
                     wl_fixed_t y) {
    // A pointer that enters and clicks without moving sends no motion, so the place is taken here
    // too.
    c.px = wl_fixed_to_double(x);
    c.py = wl_fixed_to_double(y);
}
static void on_leave(void *, struct wl_pointer *, uint32_t, struct wl_surface *) {}
static void on_motion(void *, struct wl_pointer *, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    c.px = wl_fixed_to_double(x);
    c.py = wl_fixed_to_double(y);
}
static void on_button(void *, struct wl_pointer *, uint32_t, uint32_t, uint32_t, uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        // The fraction is dropped: 10.7 is printed as 10. Any button counts, not only the left.
        printf("press %d %d\n", (int)c.px, (int)c.py);
        fflush(stdout);
    }
}
static void on_axis(void *, struct wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
static void on_frame(void *, struct wl_pointer *) {}
static void on_axis_source(void *, struct wl_pointer *, uint32_t) {}
static void on_axis_stop(void *, struct wl_pointer *, uint32_t, uint32_t) {}
// Fits two slots of the listener, both of which carry an axis and a signed number.
static void on_axis_int(void *, struct wl_pointer *, uint32_t, int32_t) {}
static const struct wl_pointer_listener pointer_listener = {
    on_enter, on_leave,       on_motion,    on_button,   on_axis,
    on_frame, on_axis_source, on_axis_stop, on_axis_int, on_axis_int};

// Compositors without input devices of their own get a pointer only once
// a virtual one is made.
static void on_capabilities(void *, struct wl_seat *seat, uint32_t caps) {
    // Kept between calls, as the capabilities are sent again whenever they change, and a second
    // pointer would report each press twice.
    static struct wl_pointer *pointer;
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointer_listener, NULL);
    }
}
static void on_seat_name(void *, struct wl_seat *, const char *) {}
static const struct wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

static int cmd_catch(const char *hex) {
    if (!g.compositor || !g.shm || !g.wm_base) {
        return die("the compositor lacks wl_shm or xdg-shell");
    }
    c.colour = strtoul(hex, NULL, 16);
    // The size for a compositor that names none.
    c.width = 1280;
    c.height = 800;
    c.surface = wl_compositor_create_surface(g.compositor);
    struct xdg_surface *xs = xdg_wm_base_get_xdg_surface(g.wm_base, c.surface);
    xdg_surface_add_listener(xs, &surface_listener, NULL);
    struct xdg_toplevel *top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &toplevel_listener, NULL);
    xdg_toplevel_set_app_id(top, "wlprobe");
    xdg_toplevel_set_title(top, "catch");
    xdg_toplevel_set_maximized(top);
    // The seat is not required: without one the window still shows, and no press is reported.
    if (g.seat) {
        wl_seat_add_listener(g.seat, &seat_listener, NULL);
    }
    // A first commit without a buffer asks for the first configure, and on_surface_configure draws
    // from there. The listeners must be in place before the events are read in the loop below.
    wl_surface_commit(c.surface);
    // The handlers do all the work. The loop ends only when the connection fails; a close request
    // leaves through on_close with status 0.
    while (wl_display_dispatch(g.display) != -1) {
    }
    return die("lost the compositor");
}

int main(int argc, char **argv) {
    const char *cmd = argc > 1 ? argv[1] : "";
    struct picture pic;
    // The picture commands come before the connection is made, so they also run where there is no
    // compositor.
    if (argc >= 3 && (strcmp(cmd, "look") == 0 || strcmp(cmd, "clear-rect") == 0 ||
                      strcmp(cmd, "on-ball") == 0)) {
        if (read_ppm(argv[2], &pic) == -1) {
            return die("cannot read the picture");
        }
        if (strcmp(cmd, "look") == 0 && argc == 8) {
            return cmd_look(&pic, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
                            argv[7]);
        }
        if (strcmp(cmd, "clear-rect") == 0 && argc == 3) {
            return cmd_clear_rect(&pic);
        }
        if (strcmp(cmd, "on-ball") == 0 && argc == 7) {
            return cmd_on_ball(&pic, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
        }
        // A picture command with the wrong number of arguments ends here and does not go on to
        // connect.
        return die("wrong arguments");
    }
    if (connect_globals() == -1) {
        return die("cannot connect to the compositor");
    }
    if (strcmp(cmd, "catch") == 0 && argc == 3) {
        return cmd_catch(argv[2]);
    }
    if (strcmp(cmd, "input") == 0 && argc == 4) {
        return cmd_input(atoi(argv[2]), atoi(argv[3]));
    }
    return die("unknown command or wrong arguments");
}
