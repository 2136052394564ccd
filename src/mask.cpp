// The geometry of the window mask.
#include <math.h>
#include <string.h>
#include "mask.h"

void mask_bounds_clear(struct mask_bounds *b) {
    b->umin = b->vmin = HUGE_VALF;
    b->umax = b->vmax = b->zmax = -HUGE_VALF;
}

struct mask_rect mask_whole(int width, int height) {
    struct mask_rect r = {0, 0, width, height};
    return r;
}

int mask_rect_is_empty(struct mask_rect r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

static int clamp_pixel(double v, int size) {
    return v <= 0 ? 0 : v >= size ? size : (int)v;
}

// A rectangle that holds every fragment of the frame's triangles, from the
// bounds of their corners. Why it is conservative:
// - Every corner has z <= zmax; the box ends at z = 3.5, so its depth
//   d = 8 - z is at least 4.5, far beyond the near plane at 0.5 (the rectangle
//   is the whole window should that ever fail). No triangle is cut by the
//   near plane, and with d > 0 the perspective division maps each triangle
//   onto the triangle of its projected corners.
// - A fragment's pixel centre lies inside that projected triangle, hence
//   within the range of its corners' window coordinates.
// - A corner's window x is w / 2 + s x / d with s = h cot(22.5 deg) / 2
//   (gluPerspective(45, w / h) and the viewport), its y is h / 2 + s y / d,
//   and x / d, y / d lie within the bounds.
// - The single-precision arithmetic here and in OpenGL's transform, and the
//   rasterizer's sub-pixel snapping, move a corner by a small fraction of a
//   pixel. The floor and the ceiling alone would do in exact arithmetic; the
//   margin of two pixels beyond them covers the rounding many times over.
struct mask_rect mask_drawn_rect(const struct mask_bounds *b, int width, int height) {
    struct mask_rect r = {0, 0, 0, 0};
    if (!(b->umin <= b->umax)) {
        return r; // no triangles
    }
    if (!(b->zmax <= 7)) {
        return mask_whole(width, height);
    }
    const double cot_half_fov = 2.414213562373095; // 1 + sqrt(2)
    const double margin = 2;
    double s = 0.5 * height * cot_half_fov;
    double lo[2] = {b->umin, b->vmin}, hi[2] = {b->umax, b->vmax};
    int size[2] = {width, height}, from[2], to[2];
    for (int i = 0; i < 2; i++) {
        double mid = 0.5 * size[i];
        from[i] = clamp_pixel(floor(mid + s * lo[i]) - margin, size[i]);
        to[i] = clamp_pixel(ceil(mid + s * hi[i]) + margin, size[i]);
    }
    r.x0 = from[0];
    r.y0 = from[1];
    r.x1 = to[0];
    r.y1 = to[1];
    return r;
}

static void zero_span(unsigned char *mask, int width, int y, int x0, int x1) {
    if (x0 < x1) {
        memset(mask + (size_t)y * (size_t)width + (size_t)x0, 0, (size_t)(x1 - x0));
    }
}

void mask_zero_outside(unsigned char *mask, int width, struct mask_rect old,
                       struct mask_rect keep) {
    if (mask_rect_is_empty(old)) {
        return;
    }
    for (int y = old.y0; y < old.y1; y++) {
        if (mask_rect_is_empty(keep) || y < keep.y0 || y >= keep.y1) {
            zero_span(mask, width, y, old.x0, old.x1);
        } else {
            zero_span(mask, width, y, old.x0, keep.x0 < old.x1 ? keep.x0 : old.x1);
            zero_span(mask, width, y, keep.x1 > old.x0 ? keep.x1 : old.x0, old.x1);
        }
    }
}
