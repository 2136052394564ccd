// The outline's pixels of edge_find, on maps of shapes whose true coverage of
// every pixel the test works out by supersampling: the smoothed outline must
// come much closer to it than the hard edge does, and touch nothing but the
// pixels along the outline.
#include "edge.h"

#include <gtest/gtest.h>
#include <math.h>
#include <vector>

namespace {

// A shape in pixel units: a half-plane a x + b y + c > 0, or a disc.
struct shape {
    const char *what;
    bool disc;
    double a, b, c; // the half-plane, or the centre (a, b) and radius c
};

bool inside(const shape &s, double x, double y) {
    if (s.disc) {
        double dx = x - s.a, dy = y - s.b;
        return dx * dx + dy * dy < s.c * s.c;
    }
    return s.a * x + s.b * y + s.c > 0;
}

struct picture {
    int w, h;
    std::vector<unsigned char> map; // 1 where the pixel's centre is inside
    std::vector<double> coverage;   // of each pixel, from 16 x 16 samples
};

picture sample(const shape &s, int w, int h) {
    picture p = {w, h, std::vector<unsigned char>((size_t)w * h),
                 std::vector<double>((size_t)w * h)};
    const int n = 16;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            p.map[(size_t)y * w + x] = inside(s, x + 0.5, y + 0.5);
            int in = 0;
            for (int i = 0; i < n; i++) {
                for (int j = 0; j < n; j++) {
                    in += inside(s, x + (i + 0.5) / n, y + (j + 0.5) / n);
                }
            }
            p.coverage[(size_t)y * w + x] = (double)in / (n * n);
        }
    }
    return p;
}

// Each pixel's coverage after the blends: an outside pixel has what it takes
// from its inside neighbours, an inside one what it keeps.
std::vector<double> smoothed(const picture &p, const edge_pixel *found, int count) {
    std::vector<double> c(p.map.begin(), p.map.end());
    for (int n = 0; n < count; n++) {
        const edge_pixel &e = found[n];
        double taken = e.share[0] + e.share[1] + e.share[2] + e.share[3];
        size_t i = (size_t)e.y * p.w + e.x;
        c[i] = p.map[i] ? 1 - taken : taken;
    }
    return c;
}

// Every pixel found lies in the map, once, and gives its shares only to
// neighbours of the other kind, at most all of it.
void expect_sound(const picture &p, const edge_pixel *found, int count) {
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    std::vector<int> seen((size_t)p.w * p.h, 0);
    for (int n = 0; n < count; n++) {
        const edge_pixel &e = found[n];
        ASSERT_TRUE(e.x >= 0 && e.x < p.w && e.y >= 0 && e.y < p.h) << e.x << "," << e.y;
        EXPECT_EQ(seen[(size_t)e.y * p.w + e.x]++, 0) << "listed twice: " << e.x << "," << e.y;
        float total = 0;
        for (int k = 0; k < 4; k++) {
            EXPECT_GE(e.share[k], 0.0f);
            total += e.share[k];
            if (e.share[k] > 0) {
                int nx = e.x + dx[k], ny = e.y + dy[k];
                ASSERT_TRUE(nx >= 0 && nx < p.w && ny >= 0 && ny < p.h) << e.x << "," << e.y;
                EXPECT_NE(p.map[(size_t)ny * p.w + nx], p.map[(size_t)e.y * p.w + e.x])
                    << "a share to a neighbour of the same kind at " << e.x << "," << e.y;
            }
        }
        EXPECT_GT(total, 0.0f);
        EXPECT_LE(total, 1.0f + 1e-6f);
    }
}

struct errors {
    double hard, smooth;
    int pixels;
};

// Mean errors against the true coverage over the pixels on the outline (any
// whose true coverage is partial, or that the blends change), two pixels
// from the map's border and more.
errors measure(const picture &p, const std::vector<double> &got) {
    errors e = {0, 0, 0};
    for (int y = 2; y < p.h - 2; y++) {
        for (int x = 2; x < p.w - 2; x++) {
            size_t i = (size_t)y * p.w + x;
            double truth = p.coverage[i];
            if ((truth > 0 && truth < 1) || got[i] != p.map[i]) {
                e.hard += fabs(truth - p.map[i]);
                e.smooth += fabs(truth - got[i]);
                e.pixels++;
            }
        }
    }
    e.hard /= e.pixels;
    e.smooth /= e.pixels;
    return e;
}

// Straight edges at every angle, off the pixel grid, and discs small and
// large: the blends take the hard edge's error down to well under half of
// it over all of them, and under four fifths of it for every one.
TEST(EdgeFind, ComesCloseToTheTrueCoverage) {
    std::vector<shape> shapes;
    for (int k = 0; k < 24; k++) {
        double angle = k * M_PI / 24 + 0.05;
        double a = cos(angle), b = sin(angle);
        shapes.push_back({"half-plane", false, a, b, -(a * 32.3 + b * 31.7)});
    }
    shapes.push_back({"disc", true, 31.4, 30.2, 6.7});
    shapes.push_back({"disc", true, 31.4, 30.2, 20.3});
    shapes.push_back({"disc", true, 60.3, 59.8, 55.1});
    double hard = 0, smooth = 0;
    for (const shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << s.what << " " << s.a << " " << s.b << " " << s.c);
        const int size = s.disc && s.c > 50 ? 121 : 64;
        picture p = sample(s, size, size);
        const edge_pixel *found = NULL;
        int count = edge_find(p.map.data(), p.w, p.h, &found);
        ASSERT_GT(count, 0);
        expect_sound(p, found, count);
        errors e = measure(p, smoothed(p, found, count));
        EXPECT_LT(e.smooth, 0.8 * e.hard) << e.pixels << " pixels";
        hard += e.hard;
        smooth += e.smooth;
    }
    EXPECT_LT(smooth, 0.45 * hard) << smooth / hard;
}

// Maps without a step in their outline have nothing to smooth: beyond the
// border the map goes on as it is, so a straight edge across the whole map
// or one along its border is no staircase, and a square's corners stay
// sharp. A lone pixel becomes a diamond, half covered. A step of one pixel
// between two stretches of four becomes the line between their middles.
TEST(EdgeFind, SmoothsOnlyTheSteps) {
    struct {
        const char *what;
        int w, h;
        const char *rows; // top row first, '#' inside
        int count;
        int x, y;        // a pixel found
        double coverage; // and its coverage after the blends
    } cases[] = {
        {"empty", 4, 3, "....|....|....", 0, 0, 0, 0},
        {"full", 4, 3, "####|####|####", 0, 0, 0, 0},
        {"straight across", 5, 4, ".....|.....|#####|#####", 0, 0, 0, 0},
        {"straight down", 4, 3, "##..|##..|##..", 0, 0, 0, 0},
        {"one row", 5, 1, "..#..", 0, 0, 0, 0},
        {"one column", 1, 4, ".|#|#|.", 0, 0, 0, 0},
        {"square", 7, 7, ".......|.#####.|.#####.|.#####.|.#####.|.#####.|.......", 0, 0, 0, 0},
        {"lone pixel", 5, 5, ".....|.....|..#..|.....|.....", 1, 2, 2, 0.5},
        {"a step: outside", 8, 4, "........|....####|########|########", 4, 3, 2, 0.375},
        {"a step: outside, further", 8, 4, "........|....####|########|########", 4, 2, 2, 0.125},
        {"a step: inside", 8, 4, "........|....####|########|########", 4, 4, 2, 0.625},
        {"a step: inside, further", 8, 4, "........|....####|########|########", 4, 5, 2, 0.875},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> map((size_t)c.w * c.h);
        const char *r = c.rows;
        for (int y = c.h - 1; y >= 0; y--, r++) {
            for (int x = 0; x < c.w; x++, r++) {
                map[(size_t)y * c.w + x] = *r == '#';
            }
        }
        const edge_pixel *found = NULL;
        int count = edge_find(map.data(), c.w, c.h, &found);
        EXPECT_EQ(count, c.count);
        bool seen = false;
        for (int n = 0; n < count; n++) {
            const edge_pixel &e = found[n];
            if (e.x == c.x && e.y == c.y) {
                double taken = e.share[0] + e.share[1] + e.share[2] + e.share[3];
                EXPECT_NEAR(map[(size_t)e.y * c.w + e.x] ? 1 - taken : taken, c.coverage, 1e-6);
                seen = true;
            }
        }
        EXPECT_EQ(seen, c.count > 0) << "pixel " << c.x << "," << c.y;
    }
    const edge_pixel *found = NULL;
    EXPECT_EQ(edge_find(NULL, 0, 5, &found), 0);
}

} // namespace
