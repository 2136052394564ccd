#include <stddef.h>
#include <stdint.h>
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

#ifdef __SSE2__
// Bit i set where byte i of the sixteen at p is zero.
static inline uint64_t zero_bits16(const unsigned char *p) {
    __m128i v = _mm_loadu_si128((const __m128i *)p);
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
}

// Opens and closes runs at the edges within one block of bytes from x on,
// given as bit masks: zeros (bit i: byte x + i is zero) and valid (the bits
// that belong to the block). Blocks without an edge cost one test.
static inline struct shape_rect *block_edges(uint64_t zeros, uint64_t valid, int x, int y,
                                             int *start, struct shape_rect *rects,
                                             struct shape_rect *brect) {
    uint64_t set = ~zeros & valid;
    zeros &= valid;
    uint64_t edges = *start < 0 ? set : zeros;
    while (edges) {
        int b = __builtin_ctzll(edges);
        if (*start < 0) {
            *start = x + b;
            edges = zeros;
        } else {
            rects = emit(rects, brect, *start, x + b, y);
            *start = -1;
            edges = set;
        }
        edges &= ~(uint64_t)0 << b;
    }
    return rects;
}
#endif

// Emits the runs of one mask row as rectangles at window row y.
static struct shape_rect *scan_row(const unsigned char *row, int xsz, int y,
                                   struct shape_rect *rects, struct shape_rect *brect) {
    int x = 0;
    int start = -1; // where the open run began; -1 while none is open

#ifdef __SSE2__
    for (; x + 64 <= xsz; x += 64) {
        const unsigned char *p = row + x;
        uint64_t zeros = zero_bits16(p) | zero_bits16(p + 16) << 16 | zero_bits16(p + 32) << 32 |
                         zero_bits16(p + 48) << 48;
        rects = block_edges(zeros, ~(uint64_t)0, x, y, &start, rects, brect);
    }
    for (; x + 16 <= xsz; x += 16) {
        rects = block_edges(zero_bits16(row + x), 0xffff, x, y, &start, rects, brect);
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

void shape_scan_apply(const unsigned char *pixels, int xsz, int ysz, shape_apply_func apply) {
    struct shape_rect brect;
    struct shape_rect *rects = shape_scan(pixels, xsz, ysz, &brect);
    if (!rects) {
        return;
    }
    int n = dynarr_size(rects);
    if (n > 0) {
        apply(rects, n, &brect);
    }
    dynarr_free(rects);
}
