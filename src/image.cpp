#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include "image.h"
#ifdef _WIN32
#include "utf8.h"
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

struct tga_header {
    unsigned int idlen, cmap_type, img_type;
    unsigned int cmap_first, cmap_len, cmap_entry_sz;
    unsigned int img_x, img_y, img_width, img_height;
    unsigned int img_bpp, img_desc;
};

#define TGA_SIG "TRUEVISION-XFILE."
#define TGA_SIG_SIZE 18
#define TGA_HEADER_SIZE 18
#ifndef TGA_BLOCK_SIZE
#define TGA_BLOCK_SIZE (64 * 1024) // the fuzzer builds with small blocks
#endif

// The file read in large blocks, or bytes in memory taken in blocks of the
// same size. eof follows the stream's end-of-file indicator: it is set by the
// first read that finds no byte left, not by the read that took the last one.
struct tga_stream {
    FILE *fp;                  // null: reading from memory
    const unsigned char *data; // in memory: the bytes not yet taken
    size_t left;
    const unsigned char *cur, *end;
    int eof;
    unsigned char block[TGA_BLOCK_SIZE];
};

int image_buffer_size(int width, int height, size_t *bytes) {
    if (width < 0 || height < 0) {
        return 0;
    }
    uint64_t size = (uint64_t)width * (uint64_t)height * 4u;
    if (size > SIZE_MAX) {
        return 0;
    }
    *bytes = (size_t)size;
    return 1;
}

static int check_tga(FILE *fp) {
    char sig[TGA_SIG_SIZE];
    if (fseek(fp, -TGA_SIG_SIZE, SEEK_END) != 0) {
        return 0;
    }
    if (fread(sig, 1, TGA_SIG_SIZE, fp) != TGA_SIG_SIZE) {
        return 0;
    }
    sig[TGA_SIG_SIZE - 1] = 0;
    return memcmp(sig, TGA_SIG, TGA_SIG_SIZE) == 0;
}

static int check_tga_mem(const unsigned char *data, size_t size) {
    return size >= TGA_SIG_SIZE &&
           memcmp(data + size - TGA_SIG_SIZE, TGA_SIG, TGA_SIG_SIZE - 1) == 0;
}

static void stream_start(struct tga_stream *s, FILE *fp, const unsigned char *data, size_t size) {
    s->fp = fp;
    s->data = data;
    s->left = size;
    s->cur = s->end = s->block;
    s->eof = 0;
}

static int stream_fill(struct tga_stream *s) {
    if (s->eof) {
        return 0;
    }
    size_t got;
    if (s->fp) {
        got = fread(s->block, 1, sizeof s->block, s->fp);
        s->cur = s->block;
    } else {
        got = s->left < sizeof s->block ? s->left : sizeof s->block;
        s->cur = s->data;
        s->data += got;
        s->left -= got;
    }
    s->end = s->cur + got;
    if (got == 0) {
        s->eof = 1;
    }
    return got != 0;
}

// One byte, or -1 at the end of the file.
static int read_byte(struct tga_stream *s) {
    if (s->cur == s->end && !stream_fill(s)) {
        return -1;
    }
    return *s->cur++;
}

static unsigned int read_int16(struct tga_stream *s) {
    unsigned int lo = read_byte(s) & 0xFF;
    unsigned int hi = read_byte(s) & 0xFF;
    return lo | hi << 8;
}

// Moves n bytes forward; a skip past the end leaves the next read at the end.
static void stream_skip(struct tga_stream *s, long n) {
    long buffered = (long)(s->end - s->cur);
    if (n <= buffered) {
        s->cur += n;
        return;
    }
    s->cur = s->end = s->block;
    if (s->fp) {
        fseek(s->fp, n - buffered, SEEK_CUR);
        return;
    }
    size_t skip = (size_t)(n - buffered);
    skip = skip < s->left ? skip : s->left;
    s->data += skip;
    s->left -= skip;
}

static uint32_t pack_pixel(unsigned int b, unsigned int g, unsigned int r, unsigned int a) {
    return (uint32_t)a << 24 | (uint32_t)b << 16 | (uint32_t)g << 8 | (uint32_t)r;
}

// One pixel byte by byte; a byte past the end of the file counts as 255.
static uint32_t read_pixel(struct tga_stream *s, int rdalpha) {
    unsigned int b = read_byte(s) & 0xFF;
    unsigned int g = read_byte(s) & 0xFF;
    unsigned int r = read_byte(s) & 0xFF;
    unsigned int a = rdalpha ? read_byte(s) & 0xFF : 0xFF;
    return pack_pixel(b, g, r, a);
}

static void decode_bgr_bytes(const unsigned char *src, uint32_t *dst, int n) {
    for (int i = 0; i < n; i++, src += 3) {
        dst[i] = pack_pixel(src[0], src[1], src[2], 0xFF);
    }
}

static void decode_bgra_bytes(const unsigned char *src, uint32_t *dst, int n) {
    for (int i = 0; i < n; i++, src += 4) {
        dst[i] = pack_pixel(src[0], src[1], src[2], src[3]);
    }
}

#ifdef __SSE2__
// Four pixels at a time. A 32-bit lane loaded from the bytes b, g, r, a
// holds them in that order from the low end: only blue and red change places.
static __m128i swap_red_blue(__m128i v) {
    __m128i green_alpha = _mm_and_si128(v, _mm_set1_epi32((int)0xFF00FF00u));
    __m128i red = _mm_and_si128(_mm_srli_epi32(v, 16), _mm_set1_epi32(0xFF));
    __m128i blue = _mm_and_si128(_mm_slli_epi32(v, 16), _mm_set1_epi32(0xFF0000));
    return _mm_or_si128(green_alpha, _mm_or_si128(red, blue));
}

static void decode_bgra(const unsigned char *src, uint32_t *dst, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i *)(src + 4 * i));
        _mm_storeu_si128((__m128i *)(dst + i), swap_red_blue(v));
    }
    decode_bgra_bytes(src + 4 * i, dst + i, n - i);
}

static void decode_bgr(const unsigned char *src, uint32_t *dst, int n) {
    // Each step loads 16 bytes for the 12 of four pixels: the last pixels,
    // whose load would reach past the data, go one by one.
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    int i = 0;
    for (; i + 6 <= n; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i *)(src + 3 * i));
        __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        __m128i bgrx = _mm_unpacklo_epi64(p01, p23);
        _mm_storeu_si128((__m128i *)(dst + i), _mm_or_si128(swap_red_blue(bgrx), alpha));
    }
    decode_bgr_bytes(src + 3 * i, dst + i, n - i);
}
#else
static void decode_bgra(const unsigned char *src, uint32_t *dst, int n) {
    decode_bgra_bytes(src, dst, n);
}

static void decode_bgr(const unsigned char *src, uint32_t *dst, int n) {
    decode_bgr_bytes(src, dst, n);
}
#endif

// Stores up to n pixels read from the file and returns how many it stored.
// It stops early only after the pixel during which the end of file was met.
static int read_pixels(struct tga_stream *s, int rdalpha, uint32_t *dst, int n) {
    int bpp = rdalpha ? 4 : 3;
    int done = 0;
    while (done < n) {
        long whole = (long)(s->end - s->cur) / bpp;
        if (whole == 0) {
            dst[done++] = read_pixel(s, rdalpha);
            if (s->eof) {
                break;
            }
            continue;
        }
        int take = whole < n - done ? (int)whole : n - done;
        if (rdalpha) {
            decode_bgra(s->cur, dst + done, take);
        } else {
            decode_bgr(s->cur, dst + done, take);
        }
        s->cur += (size_t)take * bpp;
        done += take;
    }
    return done;
}

struct rle_state {
    int pix_left;
    int mode; // nonzero: run packet
    uint32_t ppixel;
};

// Fills one row from run-length packets and returns how many pixels it
// stored, which is fewer than width only at the end of the file. The state
// carries on to the next row.
static int read_rle_row(struct tga_stream *s, int rdalpha, struct rle_state *rle, uint32_t *row,
                        int width) {
    int j = 0;
    while (j < width && !s->eof) {
        if (rle->pix_left == 0) {
            int hdr = read_byte(s);
            rle->pix_left = hdr & 0x7F;
            rle->mode = hdr & 0x80;
            rle->ppixel = read_pixel(s, rdalpha);
            row[j++] = rle->ppixel;
            continue;
        }
        int take = rle->pix_left < width - j ? rle->pix_left : width - j;
        if (rle->mode) {
            for (int k = 0; k < take; k++) {
                row[j + k] = rle->ppixel;
            }
        } else {
            take = read_pixels(s, rdalpha, row + j, take);
        }
        rle->pix_left -= take;
        j += take;
    }
    return j;
}

static void read_header(struct tga_stream *s, struct tga_header *hdr) {
    hdr->idlen = read_byte(s) & 0xFF;
    hdr->cmap_type = read_byte(s) & 0xFF;
    hdr->img_type = read_byte(s) & 0xFF;
    hdr->cmap_first = read_int16(s);
    hdr->cmap_len = read_int16(s);
    hdr->cmap_entry_sz = read_byte(s) & 0xFF;
    hdr->img_x = read_int16(s);
    hdr->img_y = read_int16(s);
    hdr->img_width = read_int16(s);
    hdr->img_height = read_int16(s);
    hdr->img_bpp = read_byte(s) & 0xFF;
    hdr->img_desc = read_byte(s) & 0xFF;
}

// Zeroes what follows the first `got` pixels of buffer row `dest`, in the
// order the file stores the rows.
static void clear_unsupplied(uint32_t *pixels, int width, int height, int top_first, int dest,
                             int got) {
    size_t w = (size_t)width;
    memset(pixels + dest * w + got, 0, (w - got) * 4);
    if (top_first) {
        memset(pixels + (dest + 1) * w, 0, (height - 1 - dest) * w * 4);
    } else {
        memset(pixels, 0, dest * w * 4);
    }
}

// Decoding stops for good at the end of the file; every pixel the file did
// not supply is then 0 (already so when the buffer came cleared).
static void decode_pixels(struct tga_stream *s, const struct tga_header *hdr, uint32_t *pixels,
                          int cleared) {
    int width = (int)hdr->img_width;
    int height = (int)hdr->img_height;
    int rdalpha = hdr->img_bpp == 32;
    int top_first = (hdr->img_desc & 0x20) != 0;
    struct rle_state rle = {0, 0, 0};

    for (int i = 0; i < height; i++) {
        int dest = top_first ? i : height - 1 - i;
        uint32_t *row = pixels + (size_t)dest * width;
        int got = hdr->img_type == IMG_RGBA ? read_pixels(s, rdalpha, row, width)
                                            : read_rle_row(s, rdalpha, &rle, row, width);
        if (s->eof) {
            if (!cleared) {
                clear_unsupplied(pixels, width, height, top_first, dest, got);
            }
            return;
        }
    }
}

// Whether the file is long enough to supply every pixel, at the most compact
// coding its type allows (run packets of 128 for type 10).
static int can_supply_all(long file_size, const struct tga_header *hdr) {
    if (file_size < 0) {
        return 0;
    }
    uint64_t pixels = (uint64_t)hdr->img_width * hdr->img_height;
    uint64_t bpp = hdr->img_bpp / 8;
    uint64_t need = hdr->img_type == IMG_RGBA ? pixels * bpp : (pixels + 127) / 128 * (1 + bpp);
    return (uint64_t)file_size >= 18 + need;
}

// fname is null for an image in memory.
static void report_not_tga(const char *fname) {
    if (fname) {
        fprintf(stderr, "file %s is not a valid (or supported) targa image\n", fname);
    } else {
        fputs("image data is not a valid (or supported) targa image\n", stderr);
    }
}

// The caller's size check, if any.
struct size_check {
    image_size_check fn;
    void *arg;
};

// Whether the header's 18 bytes are not all there: the file ended within
// them, or they run into the footer's signature (a file of fewer than 36
// bytes, whose "header" is partly the signature itself). A file of unknown
// size (-1) is taken as long enough.
static int header_cut_short(const struct tga_stream *s, long file_size) {
    return s->eof || (file_size >= 0 && file_size < TGA_HEADER_SIZE + TGA_SIG_SIZE);
}

// The pixel buffer of the header's size, or null after a line saying why.
static unsigned char *alloc_pixels(const struct tga_header *hdr, int cleared) {
    int width = (int)hdr->img_width, height = (int)hdr->img_height;
    size_t bytes;
    if (!image_buffer_size(width, height, &bytes)) {
        fprintf(stderr,
                "failed to allocate memory for a %dx%d image: its size in bytes does not fit "
                "%d bits\n",
                width, height, (int)(sizeof(size_t) * CHAR_BIT));
        return 0;
    }
    size_t alloc_bytes = bytes ? bytes : 1;
    unsigned char *pixels =
        (unsigned char *)(cleared ? calloc(alloc_bytes, 1) : malloc(alloc_bytes));
    if (!pixels) {
        fprintf(stderr, "failed to allocate memory for a %dx%d image: %s\n", width, height,
                strerror(errno));
    }
    return pixels;
}

// Decodes the stream from its start; file_size counts all of its bytes.
static unsigned char *load_tga(struct tga_stream *s, long file_size, const char *fname,
                               const struct size_check *check, int *xsz, int *ysz) {
    struct tga_header hdr;

    read_header(s, &hdr);
    if (header_cut_short(s, file_size)) {
        fputs("tga header cut short: no 18 header bytes before the footer\n", stderr);
        return 0;
    }
    if ((hdr.img_type & ~8u) != IMG_RGBA) {
        fputs("only true color tga images supported\n", stderr);
        return 0;
    }
    // The pixel size is the header's: tools write 32-bit pixels whose
    // descriptor counts no alpha bits.
    if (hdr.img_bpp != 24 && hdr.img_bpp != 32) {
        report_not_tga(fname);
        return 0;
    }
    // Before any pixel is read: a picture the caller cannot use would
    // otherwise be allocated and decoded whole first.
    if (check->fn && !check->fn((int)hdr.img_width, (int)hdr.img_height, check->arg)) {
        return 0;
    }
    stream_skip(s, (long)hdr.idlen);
    if (hdr.cmap_type == 1) {
        stream_skip(s, (long)(hdr.cmap_len * hdr.cmap_entry_sz / 8));
    }

    // A file too short for its picture gets a buffer from calloc, whose fresh
    // pages are zero without being touched: a small file claiming a huge
    // picture costs no memory. Otherwise the buffer is cleared only where
    // decoding falls short, which is at most what the file's bytes could
    // have filled.
    int cleared = !can_supply_all(file_size, &hdr);
    unsigned char *pixels = alloc_pixels(&hdr, cleared);
    if (!pixels) {
        return 0;
    }
    decode_pixels(s, &hdr, (uint32_t *)pixels, cleared);
    *xsz = (int)hdr.img_width;
    *ysz = (int)hdr.img_height;
    return pixels;
}

// The image of a stream at its start; file_size counts all of its bytes.
static struct image *decode_image(struct tga_stream *s, long file_size, const char *fname,
                                  const struct size_check *check) {
    struct image *img = (struct image *)malloc(sizeof *img);
    if (!img) {
        perror("failed to allocate memory");
        return 0;
    }
    img->pixels = load_tga(s, file_size, fname, check, &img->width, &img->height);
    if (!img->pixels) {
        free(img);
        return 0;
    }
    return img;
}

// Only a regular file is read: opening a FIFO waits for a writer, and a
// device or socket has no end to find the footer at.
#ifdef _WIN32
// Windows reads narrow names in its ANSI code page: a name in UTF-8, as the
// program passes them, is opened by its UTF-16 form; any other as it is.
static int is_special_file(const char *fname) {
    struct _stat st;
    wchar_t *wname = utf8_to_utf16(fname);
    int found;
    if (wname) {
        // The wide stat takes no separator at the end, but after a drive.
        size_t n = wcslen(wname);
        while (n > 1 && (wname[n - 1] == L'\\' || wname[n - 1] == L'/') && wname[n - 2] != L':') {
            wname[--n] = 0;
        }
        found = _wstat(wname, &st) == 0;
    } else {
        found = _stat(fname, &st) == 0;
    }
    free(wname);
    return found && (st.st_mode & S_IFMT) != S_IFREG;
}

static FILE *open_file(const char *fname) {
    wchar_t *wname = utf8_to_utf16(fname);
    FILE *fp = wname ? _wfopen(wname, L"rb") : fopen(fname, "rb");
    int err = errno;
    free(wname);
    errno = err;
    return fp;
}
#else
static int is_special_file(const char *fname) {
    struct stat st;
    return stat(fname, &st) == 0 && (st.st_mode & S_IFMT) != S_IFREG;
}

static FILE *open_file(const char *fname) {
    return fopen(fname, "rb");
}
#endif

struct image *load_image_checked(const char *fname, image_size_check check, void *arg) {
    if (is_special_file(fname)) {
        report_not_tga(fname);
        return 0;
    }
    FILE *fp = open_file(fname);
    if (!fp) {
        fprintf(stderr, "failed to load image %s: %s\n", fname, strerror(errno));
        return 0;
    }
    if (!check_tga(fp)) {
        report_not_tga(fname);
        fclose(fp);
        return 0;
    }
    long file_size = ftell(fp); // just past the footer
    fseek(fp, 0, SEEK_SET);
    struct tga_stream s;
    stream_start(&s, fp, NULL, 0);
    struct size_check size_check = {check, arg};
    struct image *img = decode_image(&s, file_size, fname, &size_check);
    fclose(fp);
    return img;
}

struct image *load_image(const char *fname) {
    return load_image_checked(fname, NULL, NULL);
}

struct image *load_image_mem(const void *data, size_t size) {
    const unsigned char *bytes = (const unsigned char *)data;
    if (!check_tga_mem(bytes, size)) {
        report_not_tga(NULL);
        return 0;
    }
    struct tga_stream s;
    stream_start(&s, NULL, bytes, size);
    long file_size = size <= (size_t)LONG_MAX ? (long)size : LONG_MAX;
    struct size_check no_check = {NULL, NULL};
    return decode_image(&s, file_size, NULL, &no_check);
}

void free_image(struct image *img) {
    if (img) {
        free(img->pixels);
        free(img);
    }
}
