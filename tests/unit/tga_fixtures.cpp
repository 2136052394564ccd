/*
 * Builds TGA images as byte vectors, with header fields the caller may set to any value, and can
 * write them to disk. A picture starts as pixel words with red in the low byte and its top row
 * first; the encoders put the rows in file order and code the pixels raw or as run-length packets,
 * and tga_file wraps the result in header and footer. tga_pattern_file runs that whole path for a
 * generated picture. The builders share no state, so their results depend only on their arguments.
 */
#include <stdio.h>
#include <string.h>
#include "tga_fixtures.h"

static void put8(tga_bytes &out, unsigned v) {
    out.push_back((unsigned char)v);
}

// Little-endian, as TGA stores its words: 800 is 0x320 and goes out as 0x20, 0x03.
static void put16(tga_bytes &out, unsigned v) {
    out.push_back((unsigned char)(v & 0xFF));
    out.push_back((unsigned char)(v >> 8 & 0xFF));
}

// Fields are written unchecked and cut to their width, so bad headers can be made too. A nonzero
// idlen or cmap_len adds no bytes here; the caller supplies them at the front of the data.
tga_bytes tga_header(const tga_fields &f) {
    tga_bytes out;
    put8(out, f.idlen);
    put8(out, f.cmap_type);
    put8(out, f.img_type);
    put16(out, f.cmap_first);
    put16(out, f.cmap_len);
    put8(out, f.cmap_entry_sz);
    put16(out, f.x);
    put16(out, f.y);
    put16(out, f.width);
    put16(out, f.height);
    put8(out, f.bpp);
    put8(out, f.desc);
    return out;
}

tga_bytes tga_footer(unsigned char sig_last) {
    // Extension area and developer directory offsets, then the signature.
    tga_bytes out(26, 0);
    // Copies the 17 characters without the literal's null, so byte 25 is left for sig_last.
    memcpy(out.data() + 8, "TRUEVISION-XFILE.", 17);
    out[25] = sig_last;
    return out;
}

tga_bytes tga_file(const tga_fields &f, const tga_bytes &data) {
    tga_bytes out = tga_header(f);
    out.insert(out.end(), data.begin(), data.end());
    tga_bytes footer = tga_footer();
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
}

uint32_t tga_rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
    return (uint32_t)(a & 0xFF) << 24 | (uint32_t)(b & 0xFF) << 16 | (uint32_t)(g & 0xFF) << 8 |
           (uint32_t)(r & 0xFF);
}

void tga_put_pixel(tga_bytes &out, uint32_t rgba, int bytes_per_pixel) {
    put8(out, rgba >> 16 & 0xFF);
    put8(out, rgba >> 8 & 0xFF);
    put8(out, rgba & 0xFF);
    if (bytes_per_pixel == 4) {
        put8(out, rgba >> 24);
    }
}

// The picture's pixels in the order the file stores them.
static std::vector<uint32_t> file_order(const std::vector<uint32_t> &pixels, int width, int height,
                                        bool top_first) {
    std::vector<uint32_t> out;
    out.reserve(pixels.size());
    for (int i = 0; i < height; i++) {
        int row = top_first ? i : height - 1 - i;
        out.insert(out.end(), pixels.begin() + (size_t)row * width,
                   pixels.begin() + (size_t)(row + 1) * width);
    }
    return out;
}

tga_bytes tga_encode_raw(const std::vector<uint32_t> &pixels, int width, int height,
                         int bytes_per_pixel, bool top_first) {
    tga_bytes out;
    for (uint32_t p : file_order(pixels, width, height, top_first)) {
        tga_put_pixel(out, p, bytes_per_pixel);
    }
    return out;
}

// i must be within px. The limit is 128 because a packet's low seven bits hold the count less one.
static size_t run_length(const std::vector<uint32_t> &px, size_t i) {
    size_t n = 1;
    while (i + n < px.size() && n < 128 && px[i + n] == px[i]) {
        n++;
    }
    return n;
}

// Pixels A A A B C become 0x82 A, then 0x01 B C. Runs compare whole words, so at 3 bytes per pixel
// a difference in alpha alone still splits a run.
tga_bytes tga_encode_rle(const std::vector<uint32_t> &pixels, int width, int height,
                         int bytes_per_pixel, bool top_first) {
    std::vector<uint32_t> px = file_order(pixels, width, height, top_first);
    tga_bytes out;
    size_t i = 0;
    while (i < px.size()) {
        size_t run = run_length(px, i);
        if (run >= 2) {
            put8(out, 0x80 | (unsigned)(run - 1));
            tga_put_pixel(out, px[i], bytes_per_pixel);
            i += run;
            continue;
        }
        size_t n = 1;
        // Stops ahead of the next pair, which then starts a run packet of its own.
        while (i + n < px.size() && n < 128 && run_length(px, i + n) < 2) {
            n++;
        }
        put8(out, (unsigned)(n - 1));
        for (size_t k = 0; k < n; k++) {
            tga_put_pixel(out, px[i + k], bytes_per_pixel);
        }
        i += n;
    }
    return out;
}

std::vector<uint32_t> tga_pattern(int width, int height, bool opaque) {
    std::vector<uint32_t> px((size_t)width * height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint32_t p;
            if ((x / 24 + y / 16) % 3 == 0) { // a flat patch
                unsigned a = opaque ? 0xFF : 0x80 + x / 24;
                p = tga_rgba(40 + y / 16, 90, 200 - x / 24, a);
            } else {
                // Red moves by 7 with each x, so neighbours in a row differ and the stretch goes
                // into raw packets.
                unsigned a = opaque ? 0xFF : (unsigned)(x + 2 * y) & 0xFF;
                p = tga_rgba(x * 7 + y, (x ^ y) * 3, x * y >> 3, a);
            }
            px[(size_t)y * width + x] = p;
        }
    }
    return px;
}

tga_bytes tga_pattern_file(int width, int height, bool rle, int bytes_per_pixel, bool top_first) {
    tga_fields f;
    f.img_type = rle ? 10 : 2;
    f.width = (unsigned)width;
    f.height = (unsigned)height;
    f.bpp = bytes_per_pixel == 4 ? 32 : 24;
    f.desc = (bytes_per_pixel == 4 ? 0x08 : 0x00) | (top_first ? 0x20 : 0x00);
    std::vector<uint32_t> px = tga_pattern(width, height, bytes_per_pixel == 3);
    tga_bytes data = rle ? tga_encode_rle(px, width, height, bytes_per_pixel, top_first)
                         : tga_encode_raw(px, width, height, bytes_per_pixel, top_first);
    return tga_file(f, data);
}

bool tga_write_file(const std::string &path, const tga_bytes &bytes) {
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) {
        return false;
    }
    size_t wrote = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), fp);
    // The close comes first so that it happens even after a short write, and its result counts
    // because buffered bytes may fail only then.
    return fclose(fp) == 0 && wrote == bytes.size();
}
