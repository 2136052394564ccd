// The Linux program: the entry, which runs the Wayland shell where it can
// (main_wayland.h), and on X11 the start-up order, the event dispatch and
// loop, and the services the scene calls. Each X11 concern lives in an
// x11_* module of its own.
#include <stdio.h>
#include <stdlib.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <GL/glx.h>
#include "cmdline.h"
#include "dynarr.h"
#include "main_wayland.h"
#include "scene.h"
#include "timer.h"
#include "x11_compositor.h"
#include "x11_display.h"
#include "x11_gl.h"
#include "x11_input.h"
#include "x11_outline.h"
#include "x11_pacing.h"
#include "x11_window.h"

#ifdef TARNWISP_FRAME_STATS
#include "x11_frame_stats.h" // the measurement build of bench/x11_fps.sh
#else
#define STATS(call)
#endif

static int done;

// The argument vector, kept for the life of the process: tex_fname points
// into it.
static char **args;

// Errors that follow the destruction of our window by someone else are the
// expected tail of it: the loop ends as for a close request. Any other error
// ends the program with one line.
static void judge_x_errors(void) {
    const XErrorEvent *e = x11_untrapped_error();
    if (!e) {
        return;
    }
    XSync(x11_disp.dpy, False);
    XEvent ev;
    if (x11_win.gone || XCheckTypedWindowEvent(x11_disp.dpy, x11_win.win, DestroyNotify, &ev)) {
        x11_win.gone = 1;
        done = 1;
        // The rest of the frame must not reach the driver with the drawable
        // gone: without a current context its calls do nothing.
        glXMakeCurrent(x11_disp.dpy, None, NULL);
        return;
    }
    x11_die_of_error(e);
}

// A window destroyed from outside shows first as errors while the driver
// asks the server about the drawable during the swap; they are judged at
// once, before the scene reads the frame back.
//
// After a swap, Mesa's software driver takes the drawable's size anew at
// the next read of the framebuffer. When the window has just been resized,
// a large read that does this (the scene's stencil read-back) can run past
// the new buffers and crash; a one-pixel read takes that step first.
void swap_buffers(void) {
    if (wl_shell_active()) {
        wl_shell_swap_buffers();
        return;
    }
    x11_compositor_ask_for_no_shadow();
    STATS(stats_mark(STATS_SWAP_BEGIN));
    glXSwapBuffers(x11_disp.dpy, x11_win.glxwin);
    judge_x_errors();
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    STATS(stats_mark(STATS_SWAP_END));
}

void quit(void) {
    if (wl_shell_active()) {
        wl_shell_quit();
        return;
    }
    done = 1;
}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (wl_shell_active()) {
        wl_shell_window_shape(pixels, xsz, ysz);
        return;
    }
    if (!x11_outline_available()) {
        return;
    }
    if (!pixels) {
        x11_outline_clear();
        STATS(stats_shape_cleared());
        return;
    }
    STATS(stats_mark(STATS_SCAN_BEGIN));
    int n = x11_outline_scan(pixels, xsz, ysz);
    STATS(stats_mark(STATS_SCAN_END));
    // An empty mask leaves the shape as it was, as does an unchanged one.
    x11_outline_send(n);
    STATS(stats_shape_sent(x11_disp.dpy));
}

static void set_mode(int composed) {
    x11_compositor_set_mode(composed);
    set_composed(composed);
}

static void close_display(void) {
    x11_window_destroy(x11_win.win, x11_win.glxwin, x11_win.cmap);
    x11_gl_free_visuals();
    x11_outline_free();
    x11_display_close();
}

static int open_display(void) {
    if (x11_display_open() == -1) {
        return -1;
    }
    if (!x11_disp.have_shape) {
        fprintf(stderr, "the display has no shape extension: the window stays rectangular\n");
    }
    set_cut_hides_outside(x11_disp.have_shape);
    if (x11_gl_choose_visuals() == -1) {
        fprintf(stderr, "failed to find suitable pixel format\n");
        x11_display_close();
        return -1;
    }
    return 0;
}

// The size asked for, cut to what X and the context take.
static void fit_size(XVisualInfo *vi, Colormap cmap, int *xsz, int *ysz) {
    int max_width, max_height;
    x11_gl_max_viewport(vi, cmap, &max_width, &max_height);
    *xsz = window_extent_cap(*xsz, max_width);
    *ysz = window_extent_cap(*ysz, max_height);
}

// A map asked for while a window manager is still starting can be lost to
// it for good: as long as no manager has taken the window, and it is not
// mapped, it asks again now and then.
enum { MAP_RETRY_MSEC = 500 };

static unsigned int last_map_request;

static void request_map(void) {
    XMapWindow(x11_disp.dpy, x11_win.win);
    last_map_request = get_time_msec();
}

static int init_gl(int xsz, int ysz) {
    if (open_display() == -1) {
        return -1;
    }
    x11_compositor_watch();
    int composed = x11_cm.want_composed;
    XVisualInfo *vi = x11_gl.visuals[composed];
    x11_gl_print_visual(vi);

    Colormap cmap = XCreateColormap(x11_disp.dpy, x11_disp.root, vi->visual, AllocNone);
    x11_gl.ctx = x11_gl_create_context(composed);
    if (!x11_gl.ctx) {
        fprintf(stderr, "failed to create OpenGL context\n");
        XFreeColormap(x11_disp.dpy, cmap);
        close_display();
        return -1;
    }
    fit_size(vi, cmap, &xsz, &ysz);

    x11_win.place_given = win_x >= 0;
    x11_win.place_x = x11_win.place_given ? x11_clamp16(win_x) : 0;
    x11_win.place_y = x11_win.place_given ? x11_clamp16(win_y) : 0;
    x11_window_create(composed, cmap, x11_win.place_x, x11_win.place_y, xsz, ysz);
    glXMakeContextCurrent(x11_disp.dpy, x11_win.glxwin, x11_win.glxwin, x11_gl.ctx);

    // A held key then repeats key-downs without releases in between, as on
    // Windows. Where the server cannot, the extra releases do nothing.
    XkbSetDetectableAutoRepeat(x11_disp.dpy, True, NULL);

    // A window the server refused would never be mapped.
    XSync(x11_disp.dpy, False);
    judge_x_errors();
    // The map is not waited for: a window manager that is still starting
    // may take the window late or never. The loop sees it come (on_map).
    request_map();
    set_mode(composed);
    x11_win.width = xsz;
    x11_win.height = ysz;
    reshape(xsz, ysz);
    return 0;
}

static void teardown(void) {
    cleanup();
    glXMakeCurrent(x11_disp.dpy, None, NULL);
    glXDestroyContext(x11_disp.dpy, x11_gl.ctx);
    close_display();
}

static void on_size(int width, int height) {
    int restore = x11_compositor_height_to_restore(height);
    if (restore) {
        XResizeWindow(x11_disp.dpy, x11_win.win, (unsigned)width, (unsigned)restore);
        x11_window_set_size_hints(width, restore, 1);
        return;
    }
    if (width != x11_win.width || height != x11_win.height) {
        x11_win.width = width;
        x11_win.height = height;
        // The old outline may lie wholly outside the new size, and the
        // window then passes for covered and draws no new one: the whole
        // rectangle until the next frame's.
        if (x11_outline_available()) {
            x11_outline_clear();
        }
        reshape(width, height);
    }
}

// The window manager may have chosen another size than the one asked.
static void on_map(void) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(x11_disp.dpy, x11_win.win, &wa)) {
        on_size(wa.width, wa.height);
    }
}

static void on_client_message(const XClientMessageEvent *m) {
    if (m->message_type == x11_atom(ATOM_WM_PROTOCOLS) &&
        (Atom)m->data.l[0] == x11_atom(ATOM_WM_DELETE_WINDOW)) {
        done = 1;
    }
}

static void handle_event(XEvent *ev) {
    if (x11_vis_on_event(&x11_vis, x11_win.win, x11_atom(ATOM_NET_WM_STATE), ev)) {
        x11_vis_read_minimised();
    }
    switch (ev->type) {
    case KeyPress:
        x11_input_key(&ev->xkey, 1);
        break;
    case KeyRelease:
        x11_input_key(&ev->xkey, 0);
        break;
    case ButtonPress:
        x11_input_button_press(&ev->xbutton);
        break;
    case ButtonRelease:
        x11_input_button_release(&ev->xbutton);
        break;
    case MotionNotify:
        x11_input_motion(&ev->xmotion);
        break;
    case ConfigureNotify:
        if (ev->xconfigure.window == x11_win.win) {
            on_size(ev->xconfigure.width, ev->xconfigure.height);
        }
        break;
    case MapNotify:
        if (ev->xmap.window == x11_win.win) {
            on_map();
        }
        break;
    case ClientMessage:
        on_client_message(&ev->xclient);
        break;
    case DestroyNotify:
        if (ev->xdestroywindow.window == x11_win.win) {
            x11_win.gone = 1;
            done = 1;
        }
        break;
    case ReparentNotify:
        x11_compositor_frame_changed();
        break;
    default:
        if (x11_compositor_event(ev)) {
            x11_compositor_changed();
        }
        break;
    }
}

// Made while the window can be seen and no drag holds it; the loop waits
// for the new window's map.
static void replace_window(void) {
    XSync(x11_disp.dpy, False);
    judge_x_errors();
    if (done) {
        return;
    }
    int composed = x11_cm.want_composed;
    if (x11_compositor_replace_window()) {
        context_replaced();
        reshape(x11_win.width, x11_win.height);
    }
    x11_vis_reset();
    x11_drag_reset(&x11_drag);
    x11_pace_new_window();
    set_mode(composed);
}

// Sleeps until the server has news for a window that cannot be seen, or
// until it is time to ask again for a map nobody granted.
static void wait_while_hidden(void) {
    if (x11_vis.mapped || x11_window_managed()) {
        x11_display_wait(-1);
        return;
    }
    unsigned int since = get_time_msec() - last_map_request;
    if (since >= MAP_RETRY_MSEC) {
        request_map();
        since = 0;
    }
    x11_display_wait((int)(MAP_RETRY_MSEC - since));
}

static void handle_pending_events(void) {
    while (!done && XPending(x11_disp.dpy)) {
        XEvent ev;
        XNextEvent(x11_disp.dpy, &ev);
        handle_event(&ev);
    }
}

static void event_loop(void) {
    x11_vis_init();
    x11_pace_init();
    while (!done) {
        handle_pending_events();
        judge_x_errors();
        if (done) {
            break;
        }
        if (!x11_vis_visible(&x11_vis)) {
            wait_while_hidden();
            x11_pace_resume();
            continue;
        }
        x11_input_move_window();
        if (x11_cm.want_composed != x11_cm.composed && !x11_input_button1_down()) {
            replace_window();
            continue;
        }
        STATS(stats_mark(STATS_FRAME_BEGIN));
        display();
        STATS(stats_frame_end());
        x11_pace_frame();
    }
}

// The command line as the shared parser expects it: element 0 is always
// "tarnwisp", whatever this file is called.
static int read_args(char **argv) {
    args = (char **)dynarr_alloc(0, sizeof(char *));
    if (!args) {
        fprintf(stderr, "failed to allocate the argument vector\n");
        return -1;
    }
    const char *argv0 = "tarnwisp";
    args = (char **)dynarr_push(args, &argv0);
    for (int i = 1; argv[i]; i++) {
        args = (char **)dynarr_push(args, &argv[i]);
    }
    return parse_args(dynarr_size(args), args);
}

int main(int argc, char **argv) {
    (void)argc;
    // Each message reaches a log as it is written, not at the end.
    setvbuf(stderr, NULL, _IONBF, 0);
    if (read_args(argv) == -1) {
        return 1;
    }
    // On Wayland where a compositor answers (or as the environment asks),
    // else on X11.
    int wl_status = wl_shell_run();
    if (wl_status != WL_SHELL_FALLBACK) {
        return wl_status;
    }
    if (init_gl(win_width, win_height) == -1) {
        return 1;
    }
    if (init() == -1) {
        teardown();
        return 1;
    }
    event_loop();
    teardown();
    STATS(stats_report());
    return 0;
}
