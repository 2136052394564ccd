// The portable half of window_shape: a window mask to one-row run rectangles.
#ifndef SHAPE_H_
#define SHAPE_H_

// Same layout as the Win32 RECT: window coordinates, y down from the top,
// right and bottom just outside the covered area.
struct shape_rect {
    int left, top, right, bottom;
};

// Scans an xsz x ysz mask (first row = window's bottom row) from the window's
// top row down, emitting every horizontal run of nonzero bytes as a rectangle,
// in rising y then rising x. Returns a dynamic array of shape_rect (possibly
// empty) and its bounding rectangle in *brect, or null when the list cannot
// be created. The caller releases the array with dynarr_free.
struct shape_rect *shape_scan(const unsigned char *pixels, int xsz, int ysz,
                              struct shape_rect *brect);

// The scan handed to a shell's cut: apply gets the runs and their bounding
// rectangle when there are any; an empty mask, or one that cannot be
// scanned, leaves the outline as it was.
typedef void (*shape_apply_func)(const struct shape_rect *rects, int n,
                                 const struct shape_rect *brect);
void shape_scan_apply(const unsigned char *pixels, int xsz, int ysz, shape_apply_func apply);

#endif
