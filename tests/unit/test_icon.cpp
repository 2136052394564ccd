// The checked-in icons: each size shows the balls (opaque in the middle,
// transparent in the corners, shaded rather than flat), the .ico and the
// window icon in src/img_icon.h hold the same pixels as the PNG files, and
// gen_icon, run afresh, draws the same picture (TARNWISP_FRESH_ICONS names
// the directory it wrote).
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "img_icon.h"

namespace {

const int kSizes[] = {16, 32, 48, 64, 128, 256};
const std::string kIconDir = TARNWISP_ICON_DIR;

// Straight RGBA, rows top first; empty when the file cannot be read.
struct picture {
    int size = 0;
    std::vector<unsigned char> rgba;
    const unsigned char *at(int x, int y) const {
        return &rgba[((size_t)y * size + x) * 4];
    }
};

// A square PNG from the file at path, or else from the len bytes at data;
// size 0 when it cannot be read.
picture decode_png(const void *data, size_t len, const char *path) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    picture pic;
    bool ok = path ? png_image_begin_read_from_file(&png, path)
                   : png_image_begin_read_from_memory(&png, data, len);
    if (!ok || png.width != png.height) {
        png_image_free(&png);
        return pic;
    }
    png.format = PNG_FORMAT_RGBA;
    pic.size = (int)png.width;
    pic.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, NULL, pic.rgba.data(), 0, NULL)) {
        pic = picture();
    }
    return pic;
}

picture load_png_file(const std::string &path) {
    return decode_png(NULL, 0, path.c_str());
}

picture load_png_bytes(const unsigned char *data, size_t len) {
    return decode_png(data, len, NULL);
}

std::string png_path(const std::string &dir, int size) {
    return dir + "/tarnwisp-" + std::to_string(size) + ".png";
}

std::vector<unsigned char> read_file(const std::string &path) {
    std::vector<unsigned char> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        return bytes;
    }
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    fclose(f);
    return bytes;
}

unsigned get16(const unsigned char *p) {
    return p[0] | p[1] << 8;
}

unsigned get32(const unsigned char *p) {
    return get16(p) | get16(p + 2) << 16;
}

// A 32-bit icon bitmap (header, BGRA rows bottom first, AND mask) as a
// picture; also checks that the mask is set exactly where alpha is 0.
picture decode_dib(const unsigned char *p, size_t len, int size) {
    picture pic;
    size_t mask_row = (size_t)((size + 31) / 32) * 4;
    if (len < 40 + (size_t)size * size * 4 + mask_row * size || get32(p) != 40 ||
        (int)get32(p + 4) != size || (int)get32(p + 8) != 2 * size || get16(p + 14) != 32) {
        return pic;
    }
    pic.size = size;
    pic.rgba.resize((size_t)size * size * 4);
    const unsigned char *colour = p + 40, *mask = colour + (size_t)size * size * 4;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const unsigned char *src = colour + ((size_t)y * size + x) * 4;
            unsigned char *dst = &pic.rgba[((size_t)(size - 1 - y) * size + x) * 4];
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
            bool masked = mask[y * mask_row + x / 8] & (0x80 >> (x % 8));
            if (masked != (src[3] == 0)) {
                return picture();
            }
        }
    }
    return pic;
}

double luminance(const unsigned char *px) {
    return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
}

TEST(Icon, EverySizeShowsTheBalls) {
    for (int size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        picture pic = load_png_file(png_path(kIconDir, size));
        ASSERT_EQ(pic.size, size);

        // Corners: squares of a sixteenth of the side (at least a pixel).
        int c = std::max(1, size / 16);
        for (int y = 0; y < c; y++) {
            for (int x = 0; x < c; x++) {
                EXPECT_EQ(pic.at(x, y)[3], 0);
                EXPECT_EQ(pic.at(size - 1 - x, y)[3], 0);
                EXPECT_EQ(pic.at(x, size - 1 - y)[3], 0);
                EXPECT_EQ(pic.at(size - 1 - x, size - 1 - y)[3], 0);
            }
        }

        // The middle quarter of the area: covered, and shaded like a
        // reflecting surface, not one flat colour.
        int opaque = 0, count = 0;
        double lo = 255, hi = 0;
        for (int y = size / 4; y < size - size / 4; y++) {
            for (int x = size / 4; x < size - size / 4; x++, count++) {
                const unsigned char *px = pic.at(x, y);
                if (px[3] == 255) {
                    opaque++;
                    lo = std::min(lo, luminance(px));
                    hi = std::max(hi, luminance(px));
                }
            }
        }
        EXPECT_GE(opaque * 10, count * 8) << opaque << " of " << count << " opaque";
        EXPECT_GT(hi - lo, 60) << "luminance from " << lo << " to " << hi;
        EXPECT_GT(hi, 150) << "no highlight";
    }
}

TEST(Icon, IcoHoldsEverySizeWithThePngPixels) {
    std::vector<unsigned char> ico = read_file(kIconDir + "/tarnwisp.ico");
    const size_t n = sizeof kSizes / sizeof kSizes[0];
    ASSERT_GE(ico.size(), 6 + 16 * n);
    EXPECT_EQ(get16(&ico[0]), 0u);
    EXPECT_EQ(get16(&ico[2]), 1u); // icon
    ASSERT_EQ(get16(&ico[4]), n);
    for (size_t i = 0; i < n; i++) {
        int size = kSizes[i];
        SCOPED_TRACE("size " + std::to_string(size));
        const unsigned char *e = &ico[6 + 16 * i];
        EXPECT_EQ(e[0], size == 256 ? 0 : size);
        EXPECT_EQ(e[1], size == 256 ? 0 : size);
        EXPECT_EQ(get16(e + 6), 32u);
        size_t len = get32(e + 8), offset = get32(e + 12);
        ASSERT_LE(offset + len, ico.size());
        const unsigned char *data = &ico[offset];
        bool is_png = len >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
        EXPECT_EQ(is_png, size == 256) << "PNG entries for 256 only, bitmaps below";
        picture entry = is_png ? load_png_bytes(data, len) : decode_dib(data, len, size);
        picture png = load_png_file(png_path(kIconDir, size));
        ASSERT_EQ(entry.size, size);
        EXPECT_TRUE(entry.rgba == png.rgba);
    }
}

TEST(Icon, WindowIconHoldsThePngPixels) {
    const size_t count = sizeof img_icon / sizeof img_icon[0];
    std::vector<int> sizes;
    size_t i = 0;
    while (i + 2 <= count) {
        int w = (int)img_icon[i], h = (int)img_icon[i + 1];
        ASSERT_EQ(w, h);
        ASSERT_LE(i + 2 + (size_t)w * h, count);
        picture png = load_png_file(png_path(kIconDir, w));
        ASSERT_EQ(png.size, w);
        for (int p = 0; p < w * h; p++) {
            const unsigned char *px = &png.rgba[(size_t)p * 4];
            uint32_t argb = (uint32_t)px[3] << 24 | px[0] << 16 | px[1] << 8 | px[2];
            ASSERT_EQ(img_icon[i + 2 + p], argb) << "size " << w << " pixel " << p;
        }
        sizes.push_back(w);
        i += 2 + (size_t)w * h;
    }
    EXPECT_EQ(i, count);
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128}));
}

// Another Mesa may round an edge or a texel differently: the fresh picture
// may differ by a few levels here and there, not in what it shows.
TEST(Icon, GeneratorReproducesTheIcons) {
    const char *fresh = getenv("TARNWISP_FRESH_ICONS");
    if (!fresh) {
        GTEST_SKIP() << "TARNWISP_FRESH_ICONS is not set";
    }
    for (int size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        picture want = load_png_file(png_path(kIconDir, size));
        picture got = load_png_file(png_path(fresh, size));
        ASSERT_EQ(got.size, size);
        ASSERT_EQ(want.size, size);
        size_t far = 0;
        double total = 0;
        for (size_t k = 0; k < got.rgba.size(); k++) {
            int d = abs(got.rgba[k] - want.rgba[k]);
            total += d;
            far += d > 8;
        }
        EXPECT_LE(total / got.rgba.size(), 0.5) << "mean difference";
        EXPECT_LE(far * 100, got.rgba.size()) << far << " values differ by more than 8";
    }
}

} // namespace
