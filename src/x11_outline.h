// The window's outline through the X Shape extension: the shared scan's
// rectangles as X rectangles, the list last sent (so an unchanged outline
// costs no request), and which shape carries it: the bounding shape on a
// cut window, the input shape only on a composed one, whose picture has the
// outline already.
#ifndef X11_OUTLINE_H_
#define X11_OUTLINE_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "shape.h"

// Turns scan rectangles into X rectangles. X carries coordinates in 16 bits:
// a run that starts beyond them is dropped and one that reaches past them is
// cut at the limit, so nothing wraps. The order, and with it YXBanded, stays.
int x11_convert_rects(const struct shape_rect *in, int n, XRectangle *out);
int x11_clamp16(int v);

// The list last sent and a scratch list for the next one; both grow and are
// kept, so a frame allocates nothing here.
struct x11_outline_memory {
    XRectangle *sent, *next;
    int sent_count; // -1: nothing remembered
    int sent_cap, next_cap;
};
extern struct x11_outline_memory x11_outline_mem;

// Room for n rectangles in the scratch list; -1 after the message when
// there is none.
int x11_outline_grow_next(int n);
// Makes the scratch list of n the remembered one when it differs from what
// was sent last; 1 then, 0 when it is the same list again.
int x11_outline_remember(int n);
void x11_outline_forget(void);
void x11_outline_free(void);

// How many rectangles one shape request can carry, for a server's largest
// request (in 4-byte units, as XMaxRequestSize gives it). Xlib sends the
// rectangles in a plain request, whose 16-bit length would wrap past that,
// and the server would read what follows as requests of its own.
int x11_rects_per_request(long max_request_units);

// Whether the server can shape windows at all.
int x11_outline_available(void);
// The shape kind the outline goes to in the mode (ShapeBounding, ShapeInput).
int x11_outline_kind(int composed);
// Switches the outline to the mode's shape: the shape the other mode kept is
// given back whole, and the next frame sets its own.
void x11_outline_set_mode(int composed);
// Scans the mask into the scratch list; the count of rectangles, 0 when
// there are none (or no memory for them).
int x11_outline_scan(const unsigned char *pixels, int xsz, int ysz);
// Sends the scanned list unless it is empty or the same as the last one.
void x11_outline_send(int n);
// Gives the window back its whole rectangle.
void x11_outline_clear(void);
// The outline of the window being replaced (drawn in from_composed's mode),
// on the new one of to_composed's, until the next frame's.
void x11_outline_copy_from(Window from, int from_composed, int to_composed);

#endif
