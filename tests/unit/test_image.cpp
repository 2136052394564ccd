#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "fail_alloc.h"
#include "image.h"
#include "tga_fixtures.h"

#ifdef _WIN32
#include "utf8.h"
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// On the host the loader's allocations and files pass through the fault
// fixture. While a load is watched, malloc blocks come filled with garbage
// (so that a pixel left unwritten shows), the blocks and files the loader
// takes and gives back are counted, and one allocation can be made to fail.
static struct {
    int fail_at;      // the allocation (1, 2, ...) of the next load to refuse; 0: none
    long allocs;      // allocations asked for by the latest load
    size_t last_size; // bytes asked for by the latest allocation
} probe;

namespace {

std::string temp_path() {
    static int serial;
#ifdef _WIN32
    int pid = 0;
#else
    int pid = (int)getpid();
#endif
    return testing::TempDir() + "tarnwisp_image_" + std::to_string(pid) + "_" +
           std::to_string(serial++) + ".tga";
}

struct loaded {
    struct image *img;
    std::string err;
};

// Runs one load, checking that the loader closed its files and gave back
// every block but the two of the image it returns.
template <typename F> loaded watch_load(F load_fn) {
    loaded r;
    testing::internal::CaptureStderr();
    struct fail_alloc_state before = fail_alloc;
    fail_alloc.fill_limit = 64u << 20;
    fail_alloc.fail_after = probe.fail_at - 1;
    r.img = load_fn();
    fail_alloc.fill_limit = 0;
    fail_alloc.fail_after = -1;
    probe.allocs = fail_alloc.allocs - before.allocs;
    probe.last_size = fail_alloc.last_size;
    long blocks = fail_alloc.blocks - before.blocks;
    long files = fail_alloc.files_open - before.files_open;
    r.err = testing::internal::GetCapturedStderr();
    if (fail_alloc_wrapped) {
        EXPECT_EQ(files, 0) << "file left open";
        EXPECT_EQ(blocks, r.img ? 2 : 0) << "blocks not given back";
    }
    return r;
}

loaded load_path(const std::string &path) {
    return watch_load([&] { return load_image(path.c_str()); });
}

// With TARNWISP_TGA_SEED_DIR set, every small fixture a test loads is also
// written there: the fuzzer starts from them (scripts/fuzz-seeds.sh). A seed
// that cannot be written fails the test.
void save_seed(const tga_bytes &bytes) {
    static int serial;
    const char *dir = getenv("TARNWISP_TGA_SEED_DIR");
    if (dir && bytes.size() <= 16384) {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string path = std::string(dir) + "/" + name + "_" + std::to_string(serial++) + ".tga";
        errno = 0;
        if (!tga_write_file(path, bytes)) {
            ADD_FAILURE() << "cannot write the seed " << path << ": " << strerror(errno);
        }
    }
}

// Loads the bytes from memory.
loaded load(const tga_bytes &bytes) {
    save_seed(bytes);
    return watch_load([&] { return load_image_mem(bytes.data(), bytes.size()); });
}

std::vector<uint32_t> pixels_of(const struct image *img) {
    std::vector<uint32_t> px((size_t)img->width * img->height);
    if (!px.empty()) {
        memcpy(px.data(), img->pixels, px.size() * 4);
    }
    return px;
}

tga_fields fields(unsigned type, unsigned width, unsigned height, unsigned desc) {
    tga_fields f;
    f.img_type = type;
    f.width = width;
    f.height = height;
    f.desc = desc;
    f.bpp = (desc & 0x0F) ? 32 : 24;
    return f;
}

// Four distinct pixels, and their bytes in a 24-bit file.
const uint32_t A = tga_rgba(0x11, 0x12, 0x13), B = tga_rgba(0x21, 0x22, 0x23),
               C = tga_rgba(0x31, 0x32, 0x33), D = tga_rgba(0x41, 0x42, 0x43);

tga_bytes pixels24(const std::vector<uint32_t> &px) {
    tga_bytes out;
    for (uint32_t p : px) {
        tga_put_pixel(out, p, 3);
    }
    return out;
}

// Two pixels A behind a colour map of 65535 32-bit entries, larger than any
// read-ahead.
tga_bytes large_colour_map_file() {
    tga_fields f = fields(10, 2, 1, 0x20);
    f.cmap_type = 1;
    f.cmap_len = 65535;
    f.cmap_entry_sz = 32;
    tga_bytes data(65535 * 4, 0xEE);
    tga_bytes px = {0x81, 0x13, 0x12, 0x11};
    data.insert(data.end(), px.begin(), px.end());
    return tga_file(f, data);
}

std::string not_valid(const std::string &path) {
    return "file " + path + " is not a valid (or supported) targa image\n";
}

const char not_valid_data[] = "image data is not a valid (or supported) targa image\n";
const char only_true_colour[] = "only true color tga images supported\n";
const char cut_short[] = "tga header cut short: no 18 header bytes before the footer\n";

std::string no_memory(int width, int height) {
    return "failed to allocate memory for a " + std::to_string(width) + "x" +
           std::to_string(height) + " image: " + strerror(ENOMEM) + "\n";
}

std::string too_large_for_size_t(int width, int height) {
    return "failed to allocate memory for a " + std::to_string(width) + "x" +
           std::to_string(height) + " image: its size in bytes does not fit " +
           std::to_string(sizeof(size_t) * 8) + " bits\n";
}

// --- the footer -----------------------------------------------------------

TEST(ImageFooter, SignatureDecidesWhetherTheFileIsRead) {
    tga_bytes sound = tga_file(fields(2, 1, 1, 0), pixels24({A}));
    tga_bytes old_layout = tga_header(fields(2, 1, 1, 0));
    tga_bytes body = pixels24({A});
    old_layout.insert(old_layout.end(), body.begin(), body.end());
    tga_bytes any_last = sound;
    any_last.back() = 'X';
    tga_bytes misspelt = sound;
    misspelt[misspelt.size() - 3] = 'e'; // "...XFILe."
    tga_bytes no_dot = sound;
    no_dot[no_dot.size() - 2] = 0;
    const char *sig = "TRUEVISION-XFILE.";
    tga_bytes short_sig(sig, sig + 17);              // 17 bytes: the signature, unterminated
    tga_bytes sig_only(sig, sig + 18);               // 18 bytes: signature and NUL only
    tga_bytes padded_sig = tga_bytes(sig, sig + 17); // signature, then one byte too many
    padded_sig.push_back(0);
    padded_sig.push_back(0);

    struct {
        const char *name;
        tga_bytes bytes;
        bool valid_footer;
    } cases[] = {
        {"sound file", sound, true},
        {"18th byte is not NUL", any_last, true},
        {"older layout without a footer", old_layout, false},
        {"signature misspelt", misspelt, false},
        {"signature without its dot", no_dot, false},
        {"17 bytes", short_sig, false},
        {"signature alone", sig_only, true},
        {"signature not at the end", padded_sig, false},
        {"empty file", {}, false},
    };
    // The file's check seeks to its end; the one in memory looks at the last
    // bytes. Both must agree.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path();
        ASSERT_TRUE(tga_write_file(path, c.bytes));
        loaded from_file = load_path(path);
        remove(path.c_str());
        loaded from_memory = load(c.bytes);
        if (c.valid_footer) {
            EXPECT_NE(from_file.err, not_valid(path));
            EXPECT_NE(from_memory.err, not_valid_data);
        } else {
            EXPECT_EQ(from_file.img, nullptr);
            EXPECT_EQ(from_file.err, not_valid(path));
            EXPECT_EQ(from_memory.img, nullptr);
            EXPECT_EQ(from_memory.err, not_valid_data);
        }
        free_image(from_file.img);
        free_image(from_memory.img);
    }
}

// The file and the same bytes in memory give the same picture, also where
// the file skips a colour map larger than a block and where it ends early.
TEST(ImageOpen, FileAndMemoryLoadAlike) {
    tga_bytes cut = tga_pattern_file(37, 23, false, 3, true);
    cut.resize(cut.size() / 2);
    tga_bytes footer = tga_footer();
    cut.insert(cut.end(), footer.begin(), footer.end());
    const tga_bytes files[] = {
        tga_pattern_file(37, 23, true, 4, false),
        large_colour_map_file(),
        cut,
    };
    for (const tga_bytes &bytes : files) {
        std::string path = temp_path();
        ASSERT_TRUE(tga_write_file(path, bytes));
        loaded from_file = load_path(path);
        remove(path.c_str());
        loaded from_memory = load(bytes);
        ASSERT_NE(from_file.img, nullptr);
        ASSERT_NE(from_memory.img, nullptr);
        EXPECT_EQ(from_file.img->width, from_memory.img->width);
        EXPECT_EQ(from_file.img->height, from_memory.img->height);
        EXPECT_EQ(pixels_of(from_file.img), pixels_of(from_memory.img));
        EXPECT_EQ(from_file.err, from_memory.err);
        free_image(from_file.img);
        free_image(from_memory.img);
    }
}

TEST(ImageFooter, SoundFileLoadsWithAnyLastSignatureByte) {
    for (int last : {0, (int)'X', 0xFF}) {
        tga_bytes bytes = tga_file(fields(2, 1, 1, 0), pixels24({A}));
        bytes.back() = (unsigned char)last;
        loaded r = load(bytes);
        ASSERT_NE(r.img, nullptr) << last;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({A}));
        free_image(r.img);
    }
}

TEST(ImageOpen, MissingFileReportsTheSystemError) {
    std::string path = testing::TempDir() + "tarnwisp_no_such_dir/none.tga";
    loaded r = load_path(path);
    EXPECT_EQ(r.img, nullptr);
    EXPECT_EQ(r.err, "failed to load image " + path + ": " + strerror(ENOENT) + "\n");
}

// What is not a regular file fails at once (a FIFO used to block the open
// until a writer came), like a file without the footer.
TEST(ImageOpen, OnlyRegularFilesAreRead) {
    std::vector<std::string> paths = {testing::TempDir()};
#ifndef _WIN32
    std::string fifo = temp_path(), sock = temp_path();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size());
    ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0) << strerror(errno);
    paths.insert(paths.end(), {fifo, sock, "/dev/null", "/dev/zero"});
#endif
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        loaded r = load_path(path);
        EXPECT_EQ(r.img, nullptr);
        EXPECT_EQ(r.err, not_valid(path));
    }
#ifndef _WIN32
    close(fd);
    remove(sock.c_str());
    remove(fifo.c_str());
#endif
}

// Names come in UTF-8 (the Windows program reads its command line as
// UTF-16), also such as the ANSI code page of Windows does not hold.
TEST(ImageOpen, NamesInUtf8Load) {
    const tga_bytes bytes = tga_pattern_file(5, 3, false, 3, true);
    loaded want = load(bytes);
    ASSERT_NE(want.img, nullptr);
    for (const char *name : {"\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.tga", "caf\xc3\xa9.tga",
                             "m\xf0\x9f\x8c\x90.tga"}) {
        SCOPED_TRACE(name);
        std::string path = testing::TempDir() + name;
#ifdef _WIN32
        wchar_t *wpath = utf8_to_utf16(path.c_str());
        ASSERT_NE(wpath, nullptr);
        FILE *fp = _wfopen(wpath, L"wb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
        ASSERT_EQ(fclose(fp), 0);
        loaded r = load_path(path);
        _wremove(wpath);
        free(wpath);
#else
        ASSERT_TRUE(tga_write_file(path, bytes));
        loaded r = load_path(path);
        remove(path.c_str());
#endif
        ASSERT_NE(r.img, nullptr) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(pixels_of(r.img), pixels_of(want.img));
        free_image(r.img);
    }
    free_image(want.img);
}

// --- the header -----------------------------------------------------------

TEST(ImageHeader, OnlyTrueColourTypesAreLoaded) {
    struct {
        unsigned type;
        bool loads;
    } cases[] = {{IMG_RGBA, true}, {IMG_RLE_RGBA, true},  {IMG_NONE, false},   {IMG_CMAP, false},
                 {IMG_BW, false},  {IMG_RLE_CMAP, false}, {IMG_RLE_BW, false}, {8, false},
                 {6, false},       {0x82, false},         {0xFF, false}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // One pixel that reads the same raw or as a raw packet of one.
        tga_bytes data = {0x00, 0x10, 0x20, 0x30};
        if (c.type == IMG_RGBA) {
            data.erase(data.begin());
        }
        loaded r = load(tga_file(fields(c.type, 1, 1, 0), data));
        if (c.loads) {
            ASSERT_NE(r.img, nullptr);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({tga_rgba(0x30, 0x20, 0x10)}));
        } else {
            EXPECT_EQ(r.img, nullptr);
            EXPECT_EQ(r.err, "only true color tga images supported\n");
        }
        free_image(r.img);
    }
}

TEST(ImageHeader, WorkedPixelExample) {
    loaded r = load(tga_file(fields(2, 1, 1, 0), {0x10, 0x20, 0x30}));
    ASSERT_NE(r.img, nullptr);
    EXPECT_EQ(r.img->width, 1);
    EXPECT_EQ(r.img->height, 1);
    const unsigned char want[4] = {0x30, 0x20, 0x10, 0xFF};
    EXPECT_EQ(memcmp(r.img->pixels, want, 4), 0);
    free_image(r.img);
}

TEST(ImageHeader, IdFieldAndColourMapAreSkipped) {
    struct {
        const char *name;
        unsigned idlen, cmap_type, cmap_len, cmap_entry_sz;
        size_t skipped; // bytes between header and pixels
    } cases[] = {
        {"nothing to skip", 0, 0, 0, 0, 0},
        {"ID field", 5, 0, 0, 0, 5},
        {"longest ID field", 255, 0, 0, 0, 255},
        {"colour map of 24-bit entries", 0, 1, 3, 24, 9},
        {"15-bit entries round down", 0, 1, 5, 15, 9}, // 75 / 8
        {"ID field and colour map", 3, 1, 2, 32, 11},
        {"type 0 skips no map whatever its size", 2, 0, 4, 24, 2},
        {"type 2 skips no map whatever its size", 0, 2, 7, 32, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        tga_fields f = fields(2, 2, 1, 0x20);
        f.idlen = c.idlen;
        f.cmap_type = c.cmap_type;
        f.cmap_len = c.cmap_len;
        f.cmap_entry_sz = c.cmap_entry_sz;
        tga_bytes data(c.skipped, 0xEE);
        tga_bytes px = pixels24({A, B});
        data.insert(data.end(), px.begin(), px.end());
        loaded r = load(tga_file(f, data));
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({A, B}));
        free_image(r.img);
    }
}

TEST(ImageHeader, LargeSkipBeyondTheFirstBlock) {
    loaded r = load(large_colour_map_file());
    ASSERT_NE(r.img, nullptr);
    EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({A, A}));
    free_image(r.img);
}

// --- row order and pixel size -----------------------------------------------

TEST(ImagePixels, DescriptorBit5DecidesRowOrder) {
    struct {
        unsigned desc;
        std::vector<uint32_t> want; // buffer, top row first
    } cases[] = {
        {0x00, {C, D, A, B}},                       // first file row is the bottom one
        {0x20, {A, B, C, D}}, {0x10, {C, D, A, B}}, // right-to-left bit ignored
        {0x30, {A, B, C, D}}, {0xC0, {C, D, A, B}}, // interleave bits ignored
    };
    for (auto &c : cases) {
        for (unsigned type : {2u, 10u}) {
            SCOPED_TRACE(testing::Message() << "desc " << c.desc << " type " << type);
            tga_bytes data = type == 2 ? pixels24({A, B, C, D}) : tga_bytes{0x03};
            if (type == 10) {
                tga_bytes px = pixels24({A, B, C, D});
                data.insert(data.end(), px.begin(), px.end());
            }
            loaded r = load(tga_file(fields(type, 2, 2, c.desc), data));
            ASSERT_NE(r.img, nullptr);
            EXPECT_EQ(pixels_of(r.img), c.want);
            free_image(r.img);
        }
    }
}

TEST(ImagePixels, BitsPerPixelDecidePixelSize) {
    // Bytes 10 20 30 FF 11 21 31 81: two 4-byte pixels or, with 3-byte
    // pixels, two pixels and two bytes left over.
    tga_bytes data = {0x10, 0x20, 0x30, 0xFF, 0x11, 0x21, 0x31, 0x81};
    const std::vector<uint32_t> four = {0xFF102030u, 0x81112131u};
    const std::vector<uint32_t> three = {0xFF102030u, 0xFFFF1121u};
    struct {
        unsigned bpp, desc;
        const std::vector<uint32_t> *want; // null: rejected
    } cases[] = {
        // 32 bits are four bytes whatever the descriptor's alpha bits say
        // (0x20 and no alpha bits: as real tools write them).
        {32, 0x20, &four},
        {32, 0x00, &four},
        {32, 0x08, &four},
        {32, 0x28, &four},
        // 24 bits are three, with alpha 255, alpha bits or not.
        {24, 0x20, &three},
        {24, 0x08, &three},
        {24, 0x0F, &three},
        // Other pixel sizes are not supported.
        {16, 0x21, nullptr},
        {15, 0x20, nullptr},
        {8, 0x20, nullptr},
        {0, 0x20, nullptr},
        {33, 0x28, nullptr},
        {48, 0x20, nullptr},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " desc " << c.desc);
        tga_fields f = fields(2, 2, 1, c.desc);
        f.bpp = c.bpp;
        tga_bytes bytes = tga_file(f, data);
        loaded r = load(bytes);
        if (!c.want) {
            EXPECT_EQ(r.img, nullptr);
            EXPECT_EQ(r.err, "image data is not a valid (or supported) targa image\n");
            free_image(r.img);
            // Also run-length encoded, and named as a file.
            f.img_type = IMG_RLE_RGBA;
            EXPECT_EQ(load(tga_file(f, data)).img, nullptr);
            std::string path = temp_path();
            ASSERT_TRUE(tga_write_file(path, bytes));
            loaded from_file = load_path(path);
            remove(path.c_str());
            EXPECT_EQ(from_file.img, nullptr);
            EXPECT_EQ(from_file.err, not_valid(path));
            continue;
        }
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(pixels_of(r.img), *c.want);
        free_image(r.img);
    }
}

// --- run-length packets ------------------------------------------------------

TEST(ImageRle, RunAndRawPackets) {
    struct {
        const char *name;
        int width, height;
        tga_bytes data;
        std::vector<uint32_t> want;
    } cases[] = {
        {"run of three", 3, 1, {0x82, 0x13, 0x12, 0x11}, {A, A, A}},
        {"raw of three",
         3,
         1,
         {0x02, 0x13, 0x12, 0x11, 0x23, 0x22, 0x21, 0x33, 0x32, 0x31},
         {A, B, C}},
        {"run then raw",
         4,
         1,
         {0x81, 0x13, 0x12, 0x11, 0x01, 0x23, 0x22, 0x21, 0x33, 0x32, 0x31},
         {A, A, B, C}},
        {"run from the last column into the next row",
         2,
         2,
         {0x00, 0x13, 0x12, 0x11, 0x81, 0x23, 0x22, 0x21, 0x00, 0x33, 0x32, 0x31},
         {A, B, B, C}},
        {"raw across a row",
         2,
         2,
         {0x00, 0x13, 0x12, 0x11, 0x02, 0x23, 0x22, 0x21, 0x33, 0x32, 0x31, 0x43, 0x42, 0x41},
         {A, B, C, D}},
        {"one run over three rows", 1, 3, {0x82, 0x43, 0x42, 0x41}, {D, D, D}},
        {"run of 128", 128, 1, {0xFF, 0x33, 0x32, 0x31}, std::vector<uint32_t>(128, C)},
        {"run cut off at the end", 2, 1, {0x83, 0x13, 0x12, 0x11, 0x00, 0x23, 0x22, 0x21}, {A, A}},
        {"raw cut off at the end",
         2,
         1,
         {0x03, 0x13, 0x12, 0x11, 0x23, 0x22, 0x21, 0x33, 0x32, 0x31, 0x43, 0x42, 0x41},
         {A, B}},
        {"run of 128 into a 3-pixel image", 3, 1, {0xFF, 0x43, 0x42, 0x41}, {D, D, D}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        loaded r = load(tga_file(fields(10, c.width, c.height, 0x20), c.data));
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(r.img->width, c.width);
        EXPECT_EQ(r.img->height, c.height);
        EXPECT_EQ(pixels_of(r.img), c.want);
        free_image(r.img);
    }
}

TEST(ImageRle, BottomUpRunCarriesIntoTheRowAbove) {
    // File rows go bottom to top: a run leaving the first file row goes on
    // in the buffer row above it.
    tga_bytes data = {0x00, 0x13, 0x12, 0x11, 0x81, 0x23, 0x22, 0x21, 0x00, 0x33, 0x32, 0x31};
    loaded r = load(tga_file(fields(10, 2, 2, 0x00), data));
    ASSERT_NE(r.img, nullptr);
    EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({B, C, A, B}));
    free_image(r.img);
}

// --- whole pictures -----------------------------------------------------------

TEST(ImagePixels, PatternPicturesDecodeExactly) {
    // Big enough that pixels and packets straddle the loader's read blocks.
    struct {
        int width, height;
        bool rle;
        int bytes_per_pixel;
        bool top_first;
    } cases[] = {
        {301, 157, false, 3, false}, {301, 157, false, 3, true}, {301, 157, false, 4, false},
        {301, 157, false, 4, true},  {301, 157, true, 3, false}, {301, 157, true, 3, true},
        {301, 157, true, 4, false},  {301, 157, true, 4, true},  {1, 65535, false, 3, true},
        {65535, 1, true, 4, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.rle ? " rle " : " raw ")
                                        << c.bytes_per_pixel * 8 << (c.top_first ? " top" : ""));
        loaded r = load(tga_pattern_file(c.width, c.height, c.rle, c.bytes_per_pixel, c.top_first));
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.img->width, c.width);
        ASSERT_EQ(r.img->height, c.height);
        std::vector<uint32_t> want = tga_pattern(c.width, c.height, c.bytes_per_pixel == 3);
        std::vector<uint32_t> got = pixels_of(r.img);
        size_t bad = 0;
        while (bad < want.size() && got[bad] == want[bad]) {
            bad++;
        }
        EXPECT_EQ(bad, want.size())
            << "first wrong pixel at x " << bad % c.width << " y " << bad / c.width;
        free_image(r.img);
    }
}

// --- short files --------------------------------------------------------------

// A 4x4 picture whose data runs out: the loader goes on reading the footer as
// pixel data until the file ends. The footer's bytes are 8 zeros, then
// "TRUEVISION-XFILE." and a NUL.
const uint32_t BLACK = tga_rgba(0, 0, 0);
uint32_t bgr(unsigned char b, unsigned char g, unsigned char r) {
    return tga_rgba(r, g, b);
}

TEST(ImageShortFile, DecodingStopsAtTheEndAndTheRestIsCleared) {
    // Raw 24-bit: two pixels, then the footer as 8 pixels and two bytes; the
    // pixel met by the end of file gets 255 for its missing red.
    std::vector<uint32_t> raw_stream = {A,
                                        B,
                                        BLACK,
                                        BLACK,
                                        bgr(0, 0, 'T'),
                                        bgr('R', 'U', 'E'),
                                        bgr('V', 'I', 'S'),
                                        bgr('I', 'O', 'N'),
                                        bgr('-', 'X', 'F'),
                                        bgr('I', 'L', 'E'),
                                        bgr('.', 0, 0xFF)};
    // Run-length: a run of 5, then the footer read as packets: its eight
    // zeros are two raw packets of one black pixel each, then the header 'T'
    // starts a raw packet of 85 that runs out after five pixels and two bytes.
    std::vector<uint32_t> rle_stream = {A,
                                        A,
                                        A,
                                        A,
                                        A,
                                        BLACK,
                                        BLACK,
                                        bgr('R', 'U', 'E'),
                                        bgr('V', 'I', 'S'),
                                        bgr('I', 'O', 'N'),
                                        bgr('-', 'X', 'F'),
                                        bgr('I', 'L', 'E'),
                                        bgr('.', 0, 0xFF)};
    // 32-bit: one pixel, then the footer as 4-byte pixels.
    std::vector<uint32_t> alpha_stream = {tga_rgba(0x13, 0x12, 0x11, 0x14),
                                          0,
                                          0,
                                          tga_rgba('U', 'R', 'T', 'E'),
                                          tga_rgba('S', 'I', 'V', 'I'),
                                          tga_rgba('-', 'N', 'O', 'X'),
                                          tga_rgba('L', 'I', 'F', 'E'),
                                          tga_rgba(0xFF, 0, '.', 0xFF)};
    struct {
        const char *name;
        unsigned type, desc, height;
        tga_bytes data;
        const std::vector<uint32_t> &stream; // decoded in file order
    } cases[] = {
        {"raw 24-bit", 2, 0x20, 4, pixels24({A, B}), raw_stream},
        {"raw 24-bit bottom-up", 2, 0x00, 4, pixels24({A, B}), raw_stream},
        {"run-length", 10, 0x20, 4, {0x84, 0x13, 0x12, 0x11}, rle_stream},
        {"run-length bottom-up", 10, 0x00, 4, {0x84, 0x13, 0x12, 0x11}, rle_stream},
        {"run-length, rows left over", 10, 0x20, 6, {0x84, 0x13, 0x12, 0x11}, rle_stream},
        {"run-length bottom-up, rows left over", 10, 0x00, 6, {0x84, 0x13, 0x12, 0x11}, rle_stream},
        {"raw 32-bit", 2, 0x28, 4, {0x11, 0x12, 0x13, 0x14}, alpha_stream},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        loaded r = load(tga_file(fields(c.type, 4, c.height, c.desc), c.data));
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.img->width, 4);
        ASSERT_EQ(r.img->height, (int)c.height);
        std::vector<uint32_t> want(4 * c.height, 0);
        for (size_t i = 0; i < c.stream.size(); i++) {
            size_t file_row = i / 4, row = (c.desc & 0x20) ? file_row : c.height - 1 - file_row;
            want[row * 4 + i % 4] = c.stream[i];
        }
        EXPECT_EQ(pixels_of(r.img), want);
        free_image(r.img);
    }
}

TEST(ImageShortFile, LargePictureFromATinyFile) {
    // A big picture from a file far too short for it: five pixels, the
    // footer read as pixels, then zeros.
    const int w = 4100, h = 4100;
    loaded r = load(tga_file(fields(2, w, h, 0x20), pixels24({A, B, C, D, A})));
    ASSERT_NE(r.img, nullptr);
    ASSERT_EQ(r.img->width, w);
    std::vector<uint32_t> got = pixels_of(r.img);
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 5),
              std::vector<uint32_t>({A, B, C, D, A}));
    size_t supplied = 5 + (26 + 2) / 3; // the footer is read as pixels too
    size_t nonzero = 0;
    for (size_t i = supplied; i < got.size(); i++) {
        nonzero += got[i] != 0;
    }
    EXPECT_EQ(nonzero, 0u);
    free_image(r.img);
}

TEST(ImageShortFile, IdFieldPastTheEnd) {
    // The ID field claims more bytes than the file has: every pixel is read
    // past the end and only the first is stored.
    tga_fields f = fields(2, 3, 2, 0x20);
    f.idlen = 200;
    loaded r = load(tga_file(f, {}));
    ASSERT_NE(r.img, nullptr);
    EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({0xFFFFFFFFu, 0, 0, 0, 0, 0}));
    free_image(r.img);
}

// --- sizes --------------------------------------------------------------------

TEST(ImageSize, ZeroWidthOrHeightLoads) {
    struct {
        unsigned type, width, height;
    } cases[] = {{2, 0, 5}, {2, 5, 0}, {2, 0, 0}, {10, 0, 65535}, {10, 65535, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type);
        loaded r = load(tga_file(fields(c.type, c.width, c.height, 0), {}));
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.img->width, (int)c.width);
        EXPECT_EQ(r.img->height, (int)c.height);
        EXPECT_NE(r.img->pixels, nullptr);
        free_image(r.img);
    }
}

TEST(ImageSize, BufferSizeNeverWraps) {
    struct {
        int width, height;
        unsigned long long bytes; // 0: does not fit a 32-bit size_t
    } cases[] = {
        {0, 0, 0},
        {1, 1, 4},
        {2048, 2048, 16777216},
        {65535, 1, 262140},
        {32768, 32767, 4294836224ULL},
        {32768, 32768, 4294967296ULL},
        {65535, 65535, 17179344900ULL},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        size_t bytes = 12345;
        int fits = image_buffer_size(c.width, c.height, &bytes);
        if (sizeof(size_t) >= 8 || c.bytes <= 0xFFFFFFFFULL) {
            ASSERT_EQ(fits, 1);
            EXPECT_EQ((unsigned long long)bytes, c.bytes);
        } else {
            EXPECT_EQ(fits, 0);
            EXPECT_EQ(bytes, 12345u);
        }
    }
}

TEST(ImageSize, LargestHeaderAsksForTheFullSizeOrNothing) {
    // 65535 x 65535 pixels are 17179344900 bytes: asked for in full on 64
    // bits (the probe refuses it here, as a small machine would), never
    // asked for on 32 bits, where it does not fit a size_t. Either way the
    // line says so.
    probe.fail_at = 2; // the record, then the pixels
    loaded r = load(tga_file(fields(10, 65535, 65535, 0x20), {0x81, 0x13, 0x12, 0x11}));
    probe.fail_at = 0;
    EXPECT_EQ(r.img, nullptr);
    if (sizeof(size_t) < 8) {
        EXPECT_EQ(r.err, too_large_for_size_t(65535, 65535));
    } else if (fail_alloc_wrapped) {
        EXPECT_EQ(r.err, no_memory(65535, 65535));
    }
    if (fail_alloc_wrapped) {
        EXPECT_EQ(probe.allocs, sizeof(size_t) >= 8 ? 2 : 1);
        if (sizeof(size_t) >= 8) {
            EXPECT_EQ(probe.last_size, 17179344900ULL);
        }
    }
}

// --- what a refusal says ---------------------------------------------------------

// The first n header bytes of a sound 1x1 24-bit file, then the signature
// alone: the header runs into the signature when n < 18.
tga_bytes header_then_signature(size_t n) {
    tga_bytes bytes = tga_header(fields(2, 1, 1, 0x20));
    bytes.resize(n);
    const char *sig = "TRUEVISION-XFILE.";
    bytes.insert(bytes.end(), sig, sig + 18);
    return bytes;
}

// Every refusal writes exactly one line, and the line says what was wrong.
TEST(ImageRefusal, EachSaysWhatWasWrongInOneLine) {
    tga_bytes no_footer = tga_header(fields(2, 1, 1, 0));
    tga_bytes sound = tga_file(fields(2, 2, 2, 0), pixels24({A, B, C, D}));
    tga_fields no_true_colour = fields(1, 1, 1, 0);
    tga_fields bpp16 = fields(2, 1, 1, 0);
    bpp16.bpp = 16;
    // 65535x65535 pixels are asked for on 64 bits (and refused by the
    // probe); on 32 bits their size does not fit.
    const bool wide = sizeof(size_t) >= 8;
    std::string largest_line = wide ? no_memory(65535, 65535) : too_large_for_size_t(65535, 65535);
    struct {
        const char *name;
        tga_bytes bytes;
        int fail_at; // the allocation to refuse; 0: none
        std::string line;
    } cases[] = {
        {"no footer", no_footer, 0, not_valid_data},
        {"signature alone", header_then_signature(0), 0, cut_short},
        {"two header bytes", header_then_signature(2), 0, cut_short},
        // Its 17 bytes are a sound header but for the descriptor, which the
        // signature's first byte would supply.
        {"17 header bytes", header_then_signature(17), 0, cut_short},
        {"colour-mapped", tga_file(no_true_colour, pixels24({A})), 0, only_true_colour},
        {"16 bits a pixel", tga_file(bpp16, pixels24({A})), 0, not_valid_data},
        {"no memory for the record", sound, 1,
         std::string("failed to allocate memory: ") + strerror(ENOMEM) + "\n"},
        {"no memory for the pixels", sound, 2, no_memory(2, 2)},
        {"65535x65535", tga_file(fields(10, 65535, 65535, 0x20), {0x81, 0x13, 0x12, 0x11}),
         wide ? 2 : 0, largest_line},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fail_at && !fail_alloc_wrapped) {
            continue;
        }
        probe.fail_at = c.fail_at;
        loaded r = load(c.bytes);
        probe.fail_at = 0;
        EXPECT_EQ(r.img, nullptr);
        EXPECT_EQ(r.err, c.line);
        free_image(r.img);
    }
}

// A header of 18 bytes ahead of the signature is whole, however the two meet.
TEST(ImageRefusal, WholeHeaderBeforeTheSignatureLoads) {
    loaded r = load(header_then_signature(18));
    ASSERT_NE(r.img, nullptr);
    EXPECT_EQ(r.err, "");
    // The pixel is the signature's first three bytes, "TRU" as blue, green, red.
    EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({bgr('T', 'R', 'U')}));
    free_image(r.img);
}

// --- the caller's size check ------------------------------------------------------

struct size_seen {
    int calls, width, height;
    long allocs_before; // allocations made before the check was asked
    int answer;
};

int record_size(int width, int height, void *arg) {
    size_seen *seen = (size_seen *)arg;
    seen->calls++;
    seen->width = width;
    seen->height = height;
    seen->allocs_before = fail_alloc.allocs;
    if (!seen->answer) {
        fputs("refused\n", stderr);
    }
    return seen->answer;
}

// The check sees the header's size before the pixel buffer is asked for or
// a pixel read; what it refuses is null with its line alone, what it takes
// loads as ever. Files the loader refuses on its own never reach it.
TEST(ImageSizeCheck, AskedWithTheHeaderBeforeAnyPixel) {
    struct {
        const char *name;
        tga_bytes bytes;
        int answer;
        int calls;
    } cases[] = {
        {"taken", tga_file(fields(2, 2, 2, 0), pixels24({A, B, C, D})), 1, 1},
        {"refused", tga_file(fields(2, 2, 2, 0), pixels24({A, B, C, D})), 0, 1},
        {"refused, huge and run-length", tga_file(fields(10, 65535, 65535, 0x20), {0x81, 0, 0, 0}),
         0, 1},
        {"colour-mapped", tga_file(fields(1, 2, 2, 0), {}), 0, 0},
        {"cut short", header_then_signature(10), 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path();
        ASSERT_TRUE(tga_write_file(path, c.bytes));
        size_seen seen = {0, -1, -1, 0, c.answer};
        long allocs_at_start = fail_alloc.allocs;
        loaded r = watch_load([&] { return load_image_checked(path.c_str(), record_size, &seen); });
        remove(path.c_str());
        ASSERT_EQ(seen.calls, c.calls);
        if (c.calls == 0) {
            EXPECT_EQ(r.img, nullptr);
            EXPECT_NE(r.err, "");
            continue;
        }
        EXPECT_EQ(seen.width, (int)(c.bytes[12] | c.bytes[13] << 8));
        EXPECT_EQ(seen.height, (int)(c.bytes[14] | c.bytes[15] << 8));
        if (fail_alloc_wrapped) {
            EXPECT_EQ(seen.allocs_before - allocs_at_start, 1)
                << "only the record before the check";
        }
        if (!c.answer) {
            EXPECT_EQ(r.img, nullptr);
            EXPECT_EQ(r.err, "refused\n");
            if (fail_alloc_wrapped) {
                EXPECT_EQ(probe.allocs, 1) << "no pixel buffer";
            }
            continue;
        }
        ASSERT_NE(r.img, nullptr);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(pixels_of(r.img), std::vector<uint32_t>({C, D, A, B}));
        free_image(r.img);
    }
}

// --- allocation failures --------------------------------------------------------

TEST(ImageAlloc, RecordAllocationFailureIsReported) {
    REQUIRE_FAIL_ALLOC();
    probe.fail_at = 1;
    loaded r = load(tga_file(fields(2, 1, 1, 0), pixels24({A})));
    probe.fail_at = 0;
    EXPECT_EQ(probe.allocs, 1);
    EXPECT_EQ(r.img, nullptr);
    EXPECT_EQ(r.err, std::string("failed to allocate memory: ") + strerror(ENOMEM) + "\n");
}

TEST(ImageAlloc, PixelBufferFailureIsReported) {
    REQUIRE_FAIL_ALLOC();
    struct {
        unsigned type, width, height;
    } cases[] = {{2, 2, 2}, {10, 2, 2}, {2, 0, 3}, {10, 5000, 5000}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type);
        probe.fail_at = 2;
        loaded r = load(tga_file(fields(c.type, c.width, c.height, 0), pixels24({A, B, C, D})));
        probe.fail_at = 0;
        EXPECT_EQ(probe.allocs, 2);
        EXPECT_EQ(probe.last_size, std::max<size_t>(1, (size_t)c.width * c.height * 4));
        EXPECT_EQ(r.img, nullptr);
        EXPECT_EQ(r.err, no_memory(c.width, c.height));
    }
}

} // namespace
