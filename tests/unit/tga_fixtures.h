// Builders for TGA files, used by the loader's unit tests and benchmark.
#ifndef TGA_FIXTURES_H_
#define TGA_FIXTURES_H_

#include <stdint.h>
#include <string>
#include <vector>

typedef std::vector<unsigned char> tga_bytes;

// The 18 header fields, in file order.
struct tga_fields {
    unsigned idlen = 0, cmap_type = 0, img_type = 2;
    unsigned cmap_first = 0, cmap_len = 0, cmap_entry_sz = 0;
    unsigned x = 0, y = 0, width = 0, height = 0;
    unsigned bpp = 24, desc = 0;
};

tga_bytes tga_header(const tga_fields &f);
// The 26-byte version 2 footer; sig_last is the signature's 18th byte.
tga_bytes tga_footer(unsigned char sig_last = 0);
// Header, then data, then the footer.
tga_bytes tga_file(const tga_fields &f, const tga_bytes &data);

// A pixel word (red in the low byte) as stored in the file: blue, green, red
// and, for 4 bytes per pixel, alpha.
void tga_put_pixel(tga_bytes &out, uint32_t rgba, int bytes_per_pixel);
uint32_t tga_rgba(unsigned r, unsigned g, unsigned b, unsigned a = 0xFF);

// Pixel data of a picture given top row first, in the file's row order
// (top_first: descriptor bit 5). The run-length coder lets packets run on
// from one row into the next.
tga_bytes tga_encode_raw(const std::vector<uint32_t> &pixels, int width, int height,
                         int bytes_per_pixel, bool top_first);
tga_bytes tga_encode_rle(const std::vector<uint32_t> &pixels, int width, int height,
                         int bytes_per_pixel, bool top_first);

// A picture with flat patches and busy stretches, so that run-length coding
// makes both kinds of packet. With opaque set every alpha is 0xFF.
std::vector<uint32_t> tga_pattern(int width, int height, bool opaque);

// A complete file of the pattern picture.
tga_bytes tga_pattern_file(int width, int height, bool rle, int bytes_per_pixel, bool top_first);

bool tga_write_file(const std::string &path, const tga_bytes &bytes);

#endif
