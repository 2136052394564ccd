// The window's outline through the X Shape extension.
#include "x11_outline.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <X11/extensions/shape.h>
#include "dynarr.h"
#include "x11_display.h"
#include "x11_window.h"

// Turns a pixel mask into rectangles and sends them to the server as the window's shape.
// x11_outline_scan fills the scratch list, then x11_outline_send swaps it with the remembered one
// and sends it if it differs, so the two are called in that order with the same count. Whatever
// changes the shape by other means must forget the remembered list, or an equal one would be
// skipped.
struct x11_outline_memory x11_outline_mem = {NULL, NULL, -1, 0, 0};
// The mode set last; it picks the shape kind for sending and clearing.
static int outline_composed;

int x11_clamp16(int v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

int x11_convert_rects(const struct shape_rect *in, int n, XRectangle *out) {
    int count = 0;
    for (int i = 0; i < n; i++) {
        int left = x11_clamp16(in[i].left), right = x11_clamp16(in[i].right);
        int top = x11_clamp16(in[i].top), bottom = x11_clamp16(in[i].bottom);
        // Both edges of a run from 40000 to 40100 clamp to 32767, which leaves nothing to send. A
        // run from 32000 to 40000 keeps a width of 767.
        if (right <= left || bottom <= top) {
            continue;
        }
        out[count].x = (short)left;
        out[count].y = (short)top;
        out[count].width = (unsigned short)(right - left);
        out[count].height = (unsigned short)(bottom - top);
        count++;
    }
    return count;
}

int x11_outline_grow_next(int n) {
    struct x11_outline_memory *m = &x11_outline_mem;
    if (n <= m->next_cap) {
        return 0;
    }
    // Doubles from 256, so 600 rectangles get room for 1024.
    int cap = m->next_cap ? m->next_cap : 256;
    while (cap < n) {
        cap *= 2;
    }
    // Kept apart from m->next, so that the old list survives a failed realloc.
    void *p = realloc(m->next, (size_t)cap * sizeof *m->next);
    if (!p) {
        fprintf(stderr, "failed to allocate the window shape\n");
        return -1;
    }
    m->next = (XRectangle *)p;
    m->next_cap = cap;
    return 0;
}

int x11_outline_remember(int n) {
    struct x11_outline_memory *m = &x11_outline_mem;
    // A forgotten list has count -1, which no real count equals, so memcmp reads only entries that
    // exist.
    if (n == m->sent_count && memcmp(m->next, m->sent, (size_t)n * sizeof *m->next) == 0) {
        return 0;
    }
    // Swaps the buffers with their capacities instead of copying; the old list becomes the next
    // scratch space.
    XRectangle *tmp = m->sent;
    int tmp_cap = m->sent_cap;
    m->sent = m->next;
    m->sent_cap = m->next_cap;
    m->next = tmp;
    m->next_cap = tmp_cap;
    m->sent_count = n;
    return 1;
}

void x11_outline_forget(void) {
    x11_outline_mem.sent_count = -1;
}

void x11_outline_free(void) {
    free(x11_outline_mem.sent);
    free(x11_outline_mem.next);
    x11_outline_mem = {NULL, NULL, -1, 0, 0};
}

int x11_outline_available(void) {
    return x11_disp.have_shape && !x11_win.gone;
}

int x11_outline_kind(int composed) {
    return composed ? ShapeInput : ShapeBounding;
}

void x11_outline_set_mode(int composed) {
    outline_composed = composed;
    if (x11_disp.have_shape) {
        // The negation names the kind being left. A mask of None resets it to the whole window.
        XShapeCombineMask(x11_disp.dpy, x11_win.win, x11_outline_kind(!composed), 0, 0, None,
                          ShapeSet);
        x11_outline_forget();
    }
}

int x11_outline_scan(const unsigned char *pixels, int xsz, int ysz) {
    struct shape_rect brect;
    struct shape_rect *rects = shape_scan(pixels, xsz, ysz, &brect);
    if (!rects) {
        return 0;
    }
    int n = dynarr_size(rects);
    // No rectangles and no memory both give 0, on which x11_outline_send leaves the last outline
    // in place.
    if (n > 0 && x11_outline_grow_next(n) == 0) {
        n = x11_convert_rects(rects, n, x11_outline_mem.next);
    } else {
        n = 0;
    }
    dynarr_free(rects);
    return n;
}

int x11_rects_per_request(long max_request_units) {
    // The request's own four units, then two a rectangle.
    long n = (max_request_units - 4) / 2;
    return n < 1 ? 1 : (n > 65535 ? 65535 : (int)n);
}

// A list too long for one request goes in several, each still banded: the
// first sets the shape, the rest add to it.
void x11_outline_send(int n) {
    if (n <= 0 || !x11_outline_remember(n)) {
        return;
    }
    int per_request = x11_rects_per_request(XMaxRequestSize(x11_disp.dpy));
    int op = ShapeSet;
    // With 32765 a request, 70000 rectangles go as 32765, 32765 and 4470.
    for (int first = 0; first < n; first += per_request) {
        int count = n - first < per_request ? n - first : per_request;
        XShapeCombineRectangles(x11_disp.dpy, x11_win.win, x11_outline_kind(outline_composed), 0, 0,
                                x11_outline_mem.sent + first, count, op, YXBanded);
        op = ShapeUnion;
    }
}

void x11_outline_clear(void) {
    XShapeCombineMask(x11_disp.dpy, x11_win.win, x11_outline_kind(outline_composed), 0, 0, None,
                      ShapeSet);
    x11_outline_forget();
}

void x11_outline_copy_from(Window from, int from_composed, int to_composed) {
    if (x11_disp.have_shape) {
        // The server copies the region itself, so the old window must still exist; the remembered
        // list is untouched.
        XShapeCombineShape(x11_disp.dpy, x11_win.win, x11_outline_kind(to_composed), 0, 0, from,
                           x11_outline_kind(from_composed), ShapeSet);
    }
}
