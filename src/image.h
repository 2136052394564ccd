// TGA loader: true-colour images, plain or run-length encoded, with the
// version 2 footer. Pixels are 32-bit RGBA words (red in the low byte), top
// row first.
#ifndef IMAGE_H_
#define IMAGE_H_

#include <stddef.h>

struct image {
    int width, height;
    unsigned char *pixels;
};

enum {
    IMG_NONE = 0,
    IMG_CMAP = 1,
    IMG_RGBA = 2,
    IMG_BW = 3,
    IMG_RLE_CMAP = 9,
    IMG_RLE_RGBA = 10,
    IMG_RLE_BW = 11
};

struct image *load_image(const char *fname);
// The caller's judgement of a picture's size, asked with the header's width
// and height before any pixel is read or allocated: 0 refuses the picture.
// A check that refuses writes its own line; the loader then writes none.
typedef int (*image_size_check)(int width, int height, void *arg);
// load_image, refusing what check refuses; a null check refuses nothing.
struct image *load_image_checked(const char *fname, image_size_check check, void *arg);
// The same for the bytes of a whole file in memory, which stay the caller's.
struct image *load_image_mem(const void *data, size_t size);
void free_image(struct image *img);

// Stores the byte size of a width x height pixel buffer in *bytes and
// returns 1; returns 0 when the size does not fit a size_t (65535 x 65535
// pixels do not on a 32-bit system).
int image_buffer_size(int width, int height, size_t *bytes);

#endif
