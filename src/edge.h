// The composed frame's smooth edges, worked out only where the silhouette
// is. The frame is drawn with one sample a pixel; its outline is then a
// staircase, which is taken for the smooth curve through the middles of its
// steps. Each pixel that curve cuts takes a share of its neighbour's colour
// across the outline, as much as the curve gives to the other side: an
// outside pixel gains coverage, an inside one loses it. On a transparent
// clear that is the premultiplied colour with coverage as alpha. Every other
// pixel stays as drawn.
#ifndef EDGE_H_
#define EDGE_H_

#include "mask.h"

// A pixel on the outline and the shares of its colour that go to its
// neighbours' across it, left, right, below and above.
enum { EDGE_LEFT, EDGE_RIGHT, EDGE_BELOW, EDGE_ABOVE };
struct edge_pixel {
    int x, y;
    float share[4];
};

// The pixels of a width x height map of 0 (outside) and 1 (inside), rows
// bottom first, that the smoothed outline cuts; beyond its border the map is
// taken to go on as it is at the border. The shares of one pixel add up to
// 1 at most, and go only to neighbours of the other kind. Returns how many,
// in *found (the module's own list until the next call), or -1 when the
// list cannot be allocated.
int edge_find(const unsigned char *inside, int width, int height, const struct edge_pixel **found);

// Smooths the outline of the frame just drawn into the current buffer,
// within the rectangle r of a width x height window (all of the window
// outside r is clear): inside is where the frame's alpha is nonzero, or,
// over an opaque clear, its stencil. A mask given (rows of width bytes)
// gets the frame's alpha within r. 0 when the module's buffers cannot be
// had (said once on standard error): then the frame keeps its hard edges.
int edge_smooth(struct mask_rect r, int width, int height, int inside_from_stencil,
                unsigned char *mask);

// The context the module's GL objects lived in is gone, and they with it.
void edge_forget(void);
// Whether the frame may get its pixels back by a copy where the GL can (on
// until said otherwise; off, always by points): for the tests, which compare
// the two ways.
void edge_use_copy(int on);
// Its buffers and GL objects (in the current context).
void edge_free(void);

#endif
