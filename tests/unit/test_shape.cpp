/*
 * Checks that shape_scan turns a byte mask into one rectangle per horizontal run of nonzero bytes,
 * plus a bounding rectangle. Mask buffers hold the bottom row first, while rectangles count y from
 * the top and have exclusive right and bottom edges. The tests go through scan, which copies the
 * returned array into a vector and frees it, so expectations compare plain vectors. Small cases
 * spell out their rectangles by hand; the last test fills masks with pseudo-random runs and
 * compares against reference_scan.
 */
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include "dynarr.h"
#include "shape.h"

// Global, beside shape_rect, so that gtest finds them.
bool operator==(const shape_rect &a, const shape_rect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Lets gtest print the four edges when a comparison fails, instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const shape_rect &r) {
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

typedef std::vector<unsigned char> mask;

struct scan_result {
    std::vector<shape_rect> rects;
    shape_rect brect;
};

scan_result scan(const unsigned char *pixels, int xsz, int ysz) {
    scan_result res;
    shape_rect *rects = shape_scan(pixels, xsz, ysz, &res.brect);
    // EXPECT, not ASSERT, because the fatal macros only work in functions returning void; the null
    // check below then skips the copy.
    EXPECT_NE(rects, nullptr);
    if (rects) {
        // The size comes from the array itself, so the copy has to precede dynarr_free.
        res.rects.assign(rects, rects + dynarr_size(rects));
        dynarr_free(rects);
    }
    return res;
}

// Mask from rows written top row first, as they appear in the window:
// '#' set, '.' clear. The buffer holds the bottom row first.
mask from_rows(const std::vector<const char *> &rows, unsigned char value = 1) {
    // The first row sets the width, so there must be at least one row and none may be shorter.
    size_t w = strlen(rows[0]);
    mask m;
    // Testing before decrementing lets the unsigned index reach 0 and stop: two rows give r = 1,
    // then 0.
    for (size_t r = rows.size(); r-- > 0;) {
        for (size_t x = 0; x < w; x++) {
            m.push_back(rows[r][x] == '#' ? value : 0);
        }
    }
    return m;
}

TEST(ShapeScan, SingleByteOfTheBottomRowIsTheWindowsLastRow) {
    mask m(10 * 4, 0);
    m[3] = 1; // byte 3 of buffer row 0
    scan_result res = scan(m.data(), 10, 4);
    ASSERT_EQ(res.rects.size(), 1u);
    // Buffer row 0 of 4 maps to y = 4 - 1 - 0 = 3.
    EXPECT_EQ(res.rects[0], (shape_rect{3, 3, 4, 4}));
    EXPECT_EQ(res.brect, (shape_rect{3, 3, 4, 4}));
}

TEST(ShapeScan, RunsOfOneRowIncludingOneAtTheRowEnd) {
    const unsigned char m[6] = {0, 0, 1, 1, 0, 1};
    scan_result res = scan(m, 6, 1);
    EXPECT_EQ(res.rects, (std::vector<shape_rect>{{2, 0, 4, 1}, {5, 0, 6, 1}}));
    EXPECT_EQ(res.brect, (shape_rect{2, 0, 6, 1}));
}

TEST(ShapeScan, AllSetGivesOneRectanglePerRow) {
    const int sizes[][2] = {{1, 1}, {6, 3}, {16, 2}, {37, 5}, {600, 4}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1]);
        mask m(sz[0] * sz[1], 255);
        scan_result res = scan(m.data(), sz[0], sz[1]);
        ASSERT_EQ(res.rects.size(), (size_t)sz[1]);
        for (int y = 0; y < sz[1]; y++) {
            EXPECT_EQ(res.rects[y], (shape_rect{0, y, sz[0], y + 1}));
        }
        EXPECT_EQ(res.brect, (shape_rect{0, 0, sz[0], sz[1]}));
    }
}

TEST(ShapeScan, AnyNonzeroValueCounts) {
    for (int value : {1, 2, 128, 255}) {
        SCOPED_TRACE(value);
        mask m = from_rows({"..##.#", "#....#"}, (unsigned char)value);
        scan_result res = scan(m.data(), 6, 2);
        EXPECT_EQ(res.rects, (std::vector<shape_rect>{
                                 {2, 0, 4, 1}, {5, 0, 6, 1}, {0, 1, 1, 2}, {5, 1, 6, 2}}));
        EXPECT_EQ(res.brect, (shape_rect{0, 0, 6, 2}));
    }
}

TEST(ShapeScan, RowsComeTopFirstAndAreNeverMerged) {
    // Identical rows, and a run that ends one row and one that starts the
    // next: all stay separate rectangles.
    mask m = from_rows({"...###", "...###", "###...", "......", ".#.#.#"});
    scan_result res = scan(m.data(), 6, 5);
    EXPECT_EQ(
        res.rects,
        (std::vector<shape_rect>{
            {3, 0, 6, 1}, {3, 1, 6, 2}, {0, 2, 3, 3}, {1, 4, 2, 5}, {3, 4, 4, 5}, {5, 4, 6, 5}}));
    EXPECT_EQ(res.brect, (shape_rect{0, 0, 6, 5}));
}

TEST(ShapeScan, NothingSetOrNoSizeGivesAnEmptyList) {
    const int sizes[][2] = {{10, 4}, {0, 4}, {10, 0}, {-3, 4}, {10, -1}, {0, 0}};
    mask zeros(64, 0);
    mask ones(64, 1);
    for (const auto &sz : sizes) {
        SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1]);
        // Sizes without area get a mask full of set bytes, so their empty result must come from
        // the size, not the content.
        const unsigned char *pixels = sz[0] > 0 && sz[1] > 0 ? zeros.data() : ones.data();
        scan_result res = scan(pixels, sz[0], sz[1]);
        EXPECT_TRUE(res.rects.empty());
        // With nothing found the bounding rectangle is inverted, for example {10, 4, 0, 0} for
        // 10x4.
        EXPECT_EQ(res.brect, (shape_rect{sz[0], sz[1], 0, 0}));
    }
}

// The plain byte-by-byte reading of the scan, to check the blockwise one.
std::vector<shape_rect> reference_scan(const mask &m, int xsz, int ysz) {
    std::vector<shape_rect> out;
    for (int y = 0; y < ysz; y++) {
        const unsigned char *row = &m[(size_t)(ysz - 1 - y) * xsz];
        // Left edge of the open run, or -1 while between runs.
        int start = -1;
        for (int x = 0; x < xsz; x++) {
            if (start < 0 && row[x]) {
                start = x;
            } else if (start >= 0 && !row[x]) {
                out.push_back({start, y, x, y + 1});
                start = -1;
            }
        }
        // A run touching the row end meets no clear byte to close it, so it is closed here with
        // the width as right edge.
        if (start >= 0) {
            out.push_back({start, y, xsz, y + 1});
        }
    }
    return out;
}

TEST(ShapeScan, MatchesAPlainScanAcrossBlockBoundaries) {
    // Widths around multiples of 16 and runs and gaps from one byte to
    // several blocks long, so that run edges fall at every offset in a block.
    srand(7);
    for (int xsz : {1, 2, 15, 16, 17, 31, 32, 33, 47, 64, 65, 100, 257}) {
        for (int longest : {1, 3, 20, 70}) {
            SCOPED_TRACE(testing::Message() << "width " << xsz << " longest run " << longest);
            const int ysz = 9;
            mask m(xsz * ysz);
            int value = rand() % 2;
            for (size_t i = 0; i < m.size();) {
                // Both loops advance i, and the size check cuts the last run short. Filling
                // ignores row ends, so a run can spill into the next buffer row and must then come
                // back as separate rectangles.
                for (int n = 1 + rand() % longest; n > 0 && i < m.size(); n--, i++) {
                    // The sum stays within 1 to 255, so a set byte is never accidentally zero.
                    m[i] = value ? (unsigned char)(1 + rand() % 255) : 0;
                }
                value = !value;
            }
            scan_result res = scan(m.data(), xsz, ysz);
            std::vector<shape_rect> want = reference_scan(m, xsz, ysz);
            EXPECT_EQ(res.rects, want);
            if (!want.empty()) {
                // Rectangles are ordered top row first, so the first and last give the vertical
                // extent; left and right need a pass over them all.
                int top = want.front().top, bottom = want.back().bottom;
                int left = xsz, right = 0;
                for (const shape_rect &r : want) {
                    left = std::min(left, r.left);
                    right = std::max(right, r.right);
                }
                EXPECT_EQ(res.brect, (shape_rect{left, top, right, bottom}));
            }
        }
    }
}

} // namespace
