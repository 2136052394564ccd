// Renders the program's icon with the program's own scene: the metaballs at
// a fixed time, drawn on a headless OpenGL context into a large buffer, cut
// out by the scene's own silhouette (the mask it hands the shell) onto a
// transparent background, cropped to the balls and scaled down by area
// averaging. Writes DIR/tarnwisp-<size>.png for every size, DIR/tarnwisp.ico
// for the Windows program, and the C header with the X11 window icon.
//     gen_icon DIR HEADER
#include <GL/gl.h>
#include <errno.h>
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dynarr.h"
#include "egl_context.h"
#include "scene.h"
#include "scene_state.h"
#include "shape.h"
#include "timer.h"

enum { RENDER_SIZE = 2048, NUM_SIZES = 6 };
static const int ICON_SIZES[NUM_SIZES] = {16, 32, 48, 64, 128, 256};
// The window icon leaves out the largest size, the last: window managers
// scale 128 up well enough, and the program carries every pixel of it.
enum { NUM_WINDOW_SIZES = NUM_SIZES - 1 };

// The animation time of the picture: the balls then make one group in which
// each of them still shows.
static const unsigned int ICON_MSEC = 10500;
// Space left around the balls, as a fraction of the icon's side.
static const double ICON_MARGIN = 0.03;

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top first.
struct rgba_image {
    int size;
    unsigned char *pixels;
};

// Defined here, so that the link takes this clock instead of the timer's.
static unsigned int fake_now;
unsigned int get_time_msec(void) {
    return fake_now;
}

// The scene's frame, as the shell would get it: colour read at the swap,
// the silhouette from window_shape. Rows bottom first, as OpenGL has them.
static unsigned char frame_rgb[RENDER_SIZE * RENDER_SIZE * 3];
static unsigned char frame_mask[RENDER_SIZE * RENDER_SIZE];
static int frame_has_mask;

void swap_buffers(void) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, RENDER_SIZE, RENDER_SIZE, GL_RGB, GL_UNSIGNED_BYTE, frame_rgb);
}

void quit(void) {}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (pixels && xsz == RENDER_SIZE && ysz == RENDER_SIZE) {
        memcpy(frame_mask, pixels, sizeof frame_mask);
        frame_has_mask = 1;
    }
}

static int render_frame(void) {
    if (egl_context_open(RENDER_SIZE, RENDER_SIZE) == -1) {
        return -1;
    }
    fake_now = 1000; // any start; only the difference counts
    if (init() == -1) {
        return -1;
    }
    reshape(RENDER_SIZE, RENDER_SIZE);
    fake_now += ICON_MSEC;
    display();
    cleanup();
    egl_context_close();
    if (!frame_has_mask || scene.reported_gl_error != GL_NO_ERROR) {
        fprintf(stderr, "gen_icon: the scene drew no silhouette\n");
        return -1;
    }
    return 0;
}

// The square (in frame pixels, top-left origin) that holds the silhouette
// with the margin around it.
struct square {
    double x, y, side;
};

static int silhouette_square(struct square *sq) {
    struct shape_rect b;
    struct shape_rect *runs = shape_scan(frame_mask, RENDER_SIZE, RENDER_SIZE, &b);
    if (!runs) {
        fprintf(stderr, "gen_icon: failed to scan the silhouette\n");
        return -1;
    }
    dynarr_free(runs);
    if (b.right <= b.left) {
        fprintf(stderr, "gen_icon: the silhouette is empty\n");
        return -1;
    }
    double w = b.right - b.left, h = b.bottom - b.top;
    double side = (w > h ? w : h) / (1 - 2 * ICON_MARGIN);
    sq->x = b.left + w / 2 - side / 2;
    sq->y = b.top + h / 2 - side / 2;
    sq->side = side;
    return 0;
}

static double overlap(double a0, double a1, int cell) {
    double lo = a0 > cell ? a0 : cell;
    double hi = a1 < cell + 1 ? a1 : cell + 1;
    return hi > lo ? hi - lo : 0;
}

// The frame's pixels under the source rectangle [x0, x1) x [y0, y1), each
// weighted by how much of it the rectangle covers: coverage into alpha,
// colour averaged over the covered silhouette only.
static void average_area(double x0, double x1, double y0, double y1, unsigned char *out) {
    double sum[4] = {0, 0, 0, 0};
    int ylo = (int)floor(y0), yhi = (int)ceil(y1), xlo = (int)floor(x0), xhi = (int)ceil(x1);
    for (int y = ylo < 0 ? 0 : ylo; y < yhi && y < RENDER_SIZE; y++) {
        double wy = overlap(y0, y1, y);
        int row = RENDER_SIZE - 1 - y;
        for (int x = xlo < 0 ? 0 : xlo; x < xhi && x < RENDER_SIZE; x++) {
            if (!frame_mask[row * RENDER_SIZE + x]) {
                continue;
            }
            double w = wy * overlap(x0, x1, x);
            const unsigned char *px = frame_rgb + (row * RENDER_SIZE + x) * 3;
            sum[0] += w * px[0];
            sum[1] += w * px[1];
            sum[2] += w * px[2];
            sum[3] += w;
        }
    }
    double area = (x1 - x0) * (y1 - y0);
    for (int c = 0; c < 3; c++) {
        out[c] = sum[3] > 0 ? (unsigned char)(sum[c] / sum[3] + 0.5) : 0;
    }
    out[3] = (unsigned char)(255 * sum[3] / area + 0.5);
}

static struct rgba_image scale_down(struct square sq, int size) {
    struct rgba_image img = {size, (unsigned char *)malloc((size_t)size * size * 4)};
    if (!img.pixels) {
        return img;
    }
    double step = sq.side / size;
    for (int oy = 0; oy < size; oy++) {
        for (int ox = 0; ox < size; ox++) {
            double x0 = sq.x + ox * step, y0 = sq.y + oy * step;
            average_area(x0, x0 + step, y0, y0 + step, img.pixels + ((size_t)oy * size + ox) * 4);
        }
    }
    return img;
}

// libpng's description of an image, for writing it as 8-bit RGBA.
static png_image png_description(struct rgba_image img) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32)img.size;
    png.height = (png_uint_32)img.size;
    png.format = PNG_FORMAT_RGBA;
    return png;
}

static int write_png(const char *path, struct rgba_image img) {
    png_image png = png_description(img);
    if (!png_image_write_to_file(&png, path, 0, img.pixels, 0, NULL)) {
        fprintf(stderr, "gen_icon: failed to write %s: %s\n", path, png.message);
        return -1;
    }
    return 0;
}

// The PNG file of an image in memory (malloc'd, *len bytes), or null.
static unsigned char *png_bytes(struct rgba_image img, size_t *len) {
    png_image png = png_description(img);
    *len = 0;
    if (!png_image_write_to_memory(&png, NULL, len, 0, img.pixels, 0, NULL)) {
        return NULL;
    }
    unsigned char *buf = (unsigned char *)malloc(*len);
    if (buf && !png_image_write_to_memory(&png, buf, len, 0, img.pixels, 0, NULL)) {
        free(buf);
        buf = NULL;
    }
    return buf;
}

static void put16(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char *p, unsigned int v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

// An icon entry as a 32-bit Windows bitmap: the header, BGRA rows bottom
// first, then the 1-bit AND mask (set where fully transparent) for the
// programs that ignore alpha. Malloc'd, *len bytes.
static unsigned char *dib_bytes(struct rgba_image img, size_t *len) {
    int n = img.size;
    size_t mask_row = (size_t)((n + 31) / 32) * 4;
    *len = 40 + (size_t)n * n * 4 + mask_row * n;
    unsigned char *buf = (unsigned char *)calloc(1, *len);
    if (!buf) {
        return NULL;
    }
    put32(buf, 40);
    put32(buf + 4, (unsigned int)n);
    put32(buf + 8, (unsigned int)(2 * n)); // the colour rows and the mask rows
    put16(buf + 12, 1);
    put16(buf + 14, 32);
    put32(buf + 20, (unsigned int)(*len - 40));
    unsigned char *colour = buf + 40, *mask = colour + (size_t)n * n * 4;
    for (int y = 0; y < n; y++) {
        const unsigned char *src = img.pixels + (size_t)(n - 1 - y) * n * 4;
        for (int x = 0; x < n; x++, src += 4) {
            unsigned char *dst = colour + ((size_t)y * n + x) * 4;
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
            if (src[3] == 0) {
                mask[y * mask_row + x / 8] |= (unsigned char)(0x80 >> (x % 8));
            }
        }
    }
    return buf;
}

// Every size in one .ico: bitmaps up to 128 pixels, which every Windows
// reads, and the 256-pixel one as PNG, as Windows Vista and later read it.
static int write_ico(const char *path, const struct rgba_image *imgs) {
    unsigned char *data[NUM_SIZES];
    size_t len[NUM_SIZES];
    int failed = 0;
    for (int i = 0; i < NUM_SIZES; i++) {
        data[i] = imgs[i].size >= 256 ? png_bytes(imgs[i], &len[i]) : dib_bytes(imgs[i], &len[i]);
        failed |= !data[i];
    }
    FILE *out = failed ? NULL : fopen(path, "wb");
    if (out) {
        unsigned char head[6 + 16 * NUM_SIZES] = {0};
        put16(head + 2, 1); // an icon, not a cursor
        put16(head + 4, NUM_SIZES);
        size_t offset = sizeof head;
        for (int i = 0; i < NUM_SIZES; i++) {
            unsigned char *e = head + 6 + 16 * i;
            e[0] = e[1] = (unsigned char)(imgs[i].size >= 256 ? 0 : imgs[i].size); // 0: 256
            put16(e + 4, 1);
            put16(e + 6, 32);
            put32(e + 8, (unsigned int)len[i]);
            put32(e + 12, (unsigned int)offset);
            offset += len[i];
        }
        fwrite(head, 1, sizeof head, out);
        for (int i = 0; i < NUM_SIZES; i++) {
            fwrite(data[i], 1, len[i], out);
        }
        failed = fclose(out) != 0;
    } else {
        failed = 1;
    }
    for (int i = 0; i < NUM_SIZES; i++) {
        free(data[i]);
    }
    if (failed) {
        fprintf(stderr, "gen_icon: failed to write %s\n", path);
        return -1;
    }
    return 0;
}

// The window icon as _NET_WM_ICON wants it: for each size its width and
// height, then its pixels as 0xAARRGGBB, rows top first.
static int write_header(const char *path, const struct rgba_image *imgs) {
    FILE *out = fopen(path, "w");
    if (!out) {
        fprintf(stderr, "gen_icon: failed to open %s: %s\n", path, strerror(errno));
        return -1;
    }
    fprintf(out, "// The window icon: the program's icon at");
    for (int i = 0; i < NUM_WINDOW_SIZES; i++) {
        fprintf(out, " %d", ICON_SIZES[i]);
    }
    fprintf(out, " pixels, one after the\n"
                 "// other as _NET_WM_ICON lays them out: width, height, then the pixels as\n"
                 "// 0xAARRGGBB, rows top first. Generated by tools/gen_icon.cpp; do not edit.\n"
                 "#ifndef IMG_ICON_H_\n#define IMG_ICON_H_\n\n"
                 "static const unsigned int img_icon[] = {\n");
    for (int i = 0; i < NUM_WINDOW_SIZES; i++) {
        int n = imgs[i].size;
        fprintf(out, "%d, %d,\n", n, n);
        for (int p = 0; p < n * n; p++) {
            const unsigned char *px = imgs[i].pixels + (size_t)p * 4;
            unsigned int argb = (unsigned int)px[3] << 24 | (unsigned int)px[0] << 16 |
                                (unsigned int)px[1] << 8 | px[2];
            fprintf(out, "0x%08x,%s", argb, (p + 1) % 8 == 0 ? "\n" : "");
        }
    }
    fprintf(out, "};\n\n#endif\n");
    if (fclose(out) != 0) {
        fprintf(stderr, "gen_icon: failed to write %s\n", path);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gen_icon DIR HEADER\n");
        return 2;
    }
    struct square sq;
    if (render_frame() == -1 || silhouette_square(&sq) == -1) {
        return 1;
    }
    struct rgba_image imgs[NUM_SIZES];
    int failed = 0;
    for (int i = 0; i < NUM_SIZES; i++) {
        imgs[i] = scale_down(sq, ICON_SIZES[i]);
        if (!imgs[i].pixels) {
            fprintf(stderr, "gen_icon: out of memory\n");
            return 1;
        }
        char path[4096];
        snprintf(path, sizeof path, "%s/tarnwisp-%d.png", argv[1], ICON_SIZES[i]);
        failed |= write_png(path, imgs[i]);
    }
    char ico[4096];
    snprintf(ico, sizeof ico, "%s/tarnwisp.ico", argv[1]);
    failed |= write_ico(ico, imgs);
    failed |= write_header(argv[2], imgs);
    for (int i = 0; i < NUM_SIZES; i++) {
        free(imgs[i].pixels);
    }
    return failed ? 1 : 0;
}
