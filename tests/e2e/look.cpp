/*
 * Sorts each pixel of a picture into a kind by its colour alone, then counts the kinds and the
 * changed pixels that lie far from balls. look_count classifies each pixel through look_classify
 * into a map, near_balls widens the balls of that map, and whatever is neither desktop nor within
 * the widened area counts as far. No state is kept between calls, and the working maps are freed
 * before the counts are returned.
 */
#include "look.h"
#include <stdlib.h>

static int near_value(int a, int b, int tolerance) {
    return abs(a - b) <= tolerance;
}

enum look_kind look_classify(unsigned long c, unsigned long desk) {
    int r = (int)(c >> 16 & 0xff), g = (int)(c >> 8 & 0xff), b = (int)(c & 0xff);
    int dr = (int)(desk >> 16 & 0xff), dg = (int)(desk >> 8 & 0xff), db = (int)(desk & 0xff);
    // The desktop is tested first, so even a grey desktop counts as desktop and not as ball or
    // clear colour.
    if (near_value(r, dr, 3) && near_value(g, dg, 3) && near_value(b, db, 3)) {
        return LOOK_DESKTOP;
    }
    if (near_value(r, g, 3) && near_value(g, b, 3)) {
        // The scene clears to 0.1 of full scale.
        if (near_value(r, 26, 6)) {
            return LOOK_CLEAR;
        }
        return r >= 48 ? LOOK_BALL : LOOK_OTHER;
    }
    // A grey v over the desktop with coverage a: a v + (1 - a) desk.
    if (near_value(r, b, 3) && r >= 6 && g > r + 6 && g < dg - 3) {
        return LOOK_BLEND;
    }
    return LOOK_OTHER;
}

static const int FAR_PX = 24;

// Whether a ball pixel lies within FAR_PX (in both directions) of each
// pixel: a box dilation of the ball map, by rows and then by columns.
static unsigned char *near_balls(const unsigned char *kind, int w, int h) {
    size_t n = (size_t)w * (size_t)h;
    unsigned char *rows = (unsigned char *)calloc(n, 1), *out = (unsigned char *)calloc(n, 1);
    for (int y = 0; y < h; y++) {
        // Far enough to the left that no pixel counts as near before a ball is seen.
        int last = -(1 << 20);
        for (int x = 0; x < w + FAR_PX; x++) {
            if (x < w && kind[(size_t)y * w + x] == LOOK_BALL) {
                last = x;
            }
            int at = x - FAR_PX;
            // At x the pixel decided is the one FAR_PX behind, so balls on both its sides are
            // known. A ball at 100 marks 76 (x is 100, distance 0) to 124 (x is 148, distance 48).
            // The loop runs FAR_PX past the row so that its last pixels are decided too.
            if (at >= 0 && x - last <= 2 * FAR_PX) {
                rows[(size_t)y * w + at] = 1;
            }
        }
    }
    for (int x = 0; x < w; x++) {
        int last = -(1 << 20);
        for (int y = 0; y < h + FAR_PX; y++) {
            if (y < h && rows[(size_t)y * w + x]) {
                last = y;
            }
            int at = y - FAR_PX;
            if (at >= 0 && y - last <= 2 * FAR_PX) {
                out[(size_t)at * w + x] = 1;
            }
        }
    }
    free(rows);
    return out;
}

struct look_counts look_count(const unsigned long *px, int w, int h, unsigned long desk) {
    size_t n = (size_t)w * (size_t)h;
    unsigned char *kind = (unsigned char *)malloc(n);
    long count[LOOK_OTHER + 1] = {0};
    for (size_t i = 0; i < n; i++) {
        enum look_kind k = look_classify(px[i], desk);
        kind[i] = (unsigned char)k;
        count[k]++;
    }
    unsigned char *near = near_balls(kind, w, h);
    long far = 0;
    for (size_t i = 0; i < n; i++) {
        // In a picture without balls nothing is near, so far equals changed.
        far += kind[i] != LOOK_DESKTOP && !near[i];
    }
    free(near);
    free(kind);
    struct look_counts c = {count[LOOK_BALL], count[LOOK_CLEAR], count[LOOK_BLEND], far,
                            (long)n - count[LOOK_DESKTOP]};
    return c;
}
