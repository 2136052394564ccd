// libFuzzer target for the TGA loader. Each input is loaded from memory;
// whatever loads is compared with a plain byte-at-a-time decoder of the same
// bytes, written here from the file format alone. The loader is built with
// small read blocks, so that pixels and packets straddle them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "fail_alloc.h"
#include "image.h"

// The loader's allocations pass through the fault fixture. During a load,
// requests above 16 MiB get null, as a small machine would answer, so that
// hostile headers asking for gigabytes take the loader's failure path
// instead of the fuzzer's time; and malloc blocks come filled with garbage
// (their first MiB: filling more costs most of the run), so that a pixel the
// loader forgets to write or clear shows.
#define ALLOC_LIMIT (16u << 20)
#define GARBAGE_LIMIT ((size_t)1 << 20)

namespace {

struct ref_stream {
    const uint8_t *data;
    size_t size, pos;
    bool eof;
};

int ref_byte(ref_stream &s) {
    if (s.pos >= s.size) {
        s.eof = true;
        return -1;
    }
    return s.data[s.pos++];
}

unsigned ref_int16(ref_stream &s) {
    unsigned lo = ref_byte(s) & 0xFF;
    return lo | (ref_byte(s) & 0xFF) << 8;
}

uint32_t ref_pixel(ref_stream &s, bool alpha) {
    uint32_t b = ref_byte(s) & 0xFF, g = ref_byte(s) & 0xFF, r = ref_byte(s) & 0xFF;
    uint32_t a = alpha ? ref_byte(s) & 0xFF : 0xFF;
    return a << 24 | b << 16 | g << 8 | r;
}

struct ref_result {
    bool loads;
    unsigned width, height;
    bool top_first;
    std::vector<uint32_t> decoded; // the pixels the file supplies, in file order
};

ref_result ref_decode(const uint8_t *data, size_t size) {
    ref_result res = {false, 0, 0, false, {}};
    if (size < 18 || memcmp(data + size - 18, "TRUEVISION-XFILE.", 17) != 0) {
        return res;
    }
    // 18 header bytes must come before the signature.
    if (size < 18 + 18) {
        return res;
    }
    ref_stream s = {data, size, 0, false};
    unsigned idlen = ref_byte(s) & 0xFF, cmap_type = ref_byte(s) & 0xFF;
    unsigned type = ref_byte(s) & 0xFF;
    ref_int16(s);
    unsigned cmap_len = ref_int16(s), cmap_entry_sz = ref_byte(s) & 0xFF;
    ref_int16(s);
    ref_int16(s);
    unsigned width = ref_int16(s), height = ref_int16(s);
    unsigned bpp = ref_byte(s) & 0xFF;
    unsigned desc = ref_byte(s) & 0xFF;
    if ((type != 2 && type != 10) || (bpp != 24 && bpp != 32)) {
        return res;
    }
    res.loads = true;
    res.width = width;
    res.height = height;
    res.top_first = (desc & 0x20) != 0;
    s.pos += idlen;
    if (cmap_type == 1) {
        s.pos += cmap_len * cmap_entry_sz / 8;
    }
    bool alpha = bpp == 32;
    size_t total = (size_t)width * height;
    int left = 0, run = 0;
    uint32_t pixel = 0;
    // Decoding ends for good after the pixel during which the file ran out.
    while (res.decoded.size() < total && !s.eof) {
        if (type == 2) {
            pixel = ref_pixel(s, alpha);
        } else if (left == 0) {
            int hdr = ref_byte(s);
            left = hdr & 0x7F;
            run = hdr & 0x80;
            pixel = ref_pixel(s, alpha);
        } else {
            if (!run) {
                pixel = ref_pixel(s, alpha);
            }
            left--;
        }
        res.decoded.push_back(pixel);
    }
    return res;
}

uint32_t pixel_at(const struct image *img, const ref_result &want, size_t file_index) {
    size_t row = file_index / want.width, col = file_index % want.width;
    size_t dest = want.top_first ? row : want.height - 1 - row;
    uint32_t p;
    memcpy(&p, img->pixels + (dest * want.width + col) * 4, 4);
    return p;
}

// Every pixel the file supplied matches; of the rest, which must be clear,
// the remainder of the row where decoding stopped, both ends of the next 64
// rows and the last pixel are looked at (more would cost most of the run in
// page faults).
bool same_pixels(const struct image *img, const ref_result &want) {
    size_t n = want.decoded.size();
    size_t total = (size_t)want.width * want.height;
    if (total == 0) {
        return true;
    }
    for (size_t i = 0; i < n; i++) {
        if (pixel_at(img, want, i) != want.decoded[i]) {
            return false;
        }
    }
    size_t row_end = n + (want.width - n % want.width) % want.width;
    for (size_t i = n; i < row_end && i < total; i++) {
        if (pixel_at(img, want, i) != 0) {
            return false;
        }
    }
    for (size_t i = row_end; i < total && i < row_end + 64 * (size_t)want.width; i += want.width) {
        if (pixel_at(img, want, i) != 0 || pixel_at(img, want, i + want.width - 1) != 0) {
            return false;
        }
    }
    return n == total || pixel_at(img, want, total - 1) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fail_alloc.size_limit = ALLOC_LIMIT;
    fail_alloc.fill_limit = GARBAGE_LIMIT;
    struct image *img = load_image_mem(data, size);
    fail_alloc.size_limit = 0;
    fail_alloc.fill_limit = 0;
    ref_result want = ref_decode(data, size);
    if (!img) {
        // Only a refused allocation may fail a file the format accepts.
        if (want.loads && (uint64_t)want.width * want.height * 4 <= ALLOC_LIMIT) {
            abort();
        }
        return 0;
    }
    if (!want.loads || (unsigned)img->width != want.width || (unsigned)img->height != want.height ||
        !img->pixels || !same_pixels(img, want)) {
        abort();
    }
    free_image(img);
    return 0;
}
