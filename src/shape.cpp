#include <stddef.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "shape.h"
#include "dynarr.h"

static struct shape_rect *emit(struct shape_rect *rects, struct shape_rect *brect, int left,
                               int right, int y) {
    struct shape_rect r = {left, y, right, y + 1};
    if (r.left < brect->left) {
        brect->left = r.left;
    }
    if (r.top < brect->top) {
        brect->top = r.top;
    }
    if (r.right > brect->right) {
        brect->right = r.right;
    }
    if (r.bottom > brect->bottom) {
        brect->bottom = r.bottom;
    }
    return (struct shape_rect *)dynarr_push(rects, &r);
}

// Emits the runs of one mask row as rectangles at window row y.
static struct shape_rect *scan_row(const unsigned char *row, int xsz, int y,
                                   struct shape_rect *rects, struct shape_rect *brect) {
    int x = 0;
    int start = -1; // where the open run began; -1 while none is open

#ifdef __SSE2__
    // Sixteen bytes at a time: a bit mask of the nonzero bytes shows every
    // run edge in the block, and blocks without an edge cost one compare.
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= xsz; x += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(row + x));
        unsigned set = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xffffu;
        unsigned clear = ~set & 0xffffu;
        unsigned edges = start < 0 ? set : clear;
        while (edges) {
            int b = __builtin_ctz(edges);
            if (start < 0) {
                start = x + b;
                edges = clear;
            } else {
                rects = emit(rects, brect, start, x + b, y);
                start = -1;
                edges = set;
            }
            edges &= ~0u << b;
        }
    }
#endif

    for (; x < xsz; x++) {
        if (start < 0) {
            if (row[x]) {
                start = x;
            }
        } else if (!row[x]) {
            rects = emit(rects, brect, start, x, y);
            start = -1;
        }
    }
    if (start >= 0) {
        rects = emit(rects, brect, start, xsz, y);
    }
    return rects;
}

struct shape_rect *shape_scan(const unsigned char *pixels, int xsz, int ysz,
                              struct shape_rect *brect) {
    brect->left = xsz;
    brect->top = ysz;
    brect->right = 0;
    brect->bottom = 0;

    struct shape_rect *rects = (struct shape_rect *)dynarr_alloc(0, sizeof *rects);
    if (!rects || xsz <= 0 || ysz <= 0) {
        return rects;
    }

    // Buffer row 0 is the window's bottom row: walk the buffer backwards so
    // the rectangles come out top row first.
    for (int y = 0; y < ysz; y++) {
        const unsigned char *row = pixels + (size_t)(ysz - 1 - y) * (size_t)xsz;
        rects = scan_row(row, xsz, y, rects, brect);
    }
    return rects;
}
