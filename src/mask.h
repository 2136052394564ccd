// The geometry of the window mask: which rectangle of the window a frame's
// triangles can reach, and the zeroing of what falls outside it. No OpenGL
// here; the scene reads the stencil back into the rectangle.
#ifndef MASK_H_
#define MASK_H_

// A window rectangle in pixels, half-open: columns x0 to x1 - 1, rows y0 to
// y1 - 1 counted from the bottom.
struct mask_rect {
    int x0, y0, x1, y1;
};

// The bounds of a frame's vertices as seen from the eye: x / d and y / d,
// where d = 8 - z is the depth in front of it, and the largest z.
struct mask_bounds {
    float umin, umax, vmin, vmax, zmax;
};

// Empty bounds, which hold no vertex.
void mask_bounds_clear(struct mask_bounds *b);

// Takes a vertex (model coordinates) into the bounds; on the hot path.
static inline void mask_bounds_add(struct mask_bounds *b, float x, float y, float z) {
    float inv_depth = 1 / (8 - z);
    float u = x * inv_depth, v = y * inv_depth;
    b->umin = u < b->umin ? u : b->umin;
    b->umax = u > b->umax ? u : b->umax;
    b->vmin = v < b->vmin ? v : b->vmin;
    b->vmax = v > b->vmax ? v : b->vmax;
    b->zmax = z > b->zmax ? z : b->zmax;
}

struct mask_rect mask_whole(int width, int height);
int mask_rect_is_empty(struct mask_rect r);

// A rectangle of a width x height window that holds every fragment of the
// triangles whose corners the bounds hold; empty for empty bounds.
struct mask_rect mask_drawn_rect(const struct mask_bounds *b, int width, int height);

// Zeroes the bytes of the old rectangle that the kept one does not cover, in
// a mask of rows of width bytes.
void mask_zero_outside(unsigned char *mask, int width, struct mask_rect old, struct mask_rect keep);

#endif
