// The scene on a real, headless OpenGL context. The test provides the
// shell's services and records what they receive, and looks into the scene's
// state. The link wraps malloc and friends, to count and fail the allocations
// of the scene and the modules it calls; the scene's clock is one the test
// sets.
#include <GL/gl.h>
#include "cmdline.h"
#include "egl_context.h"
#include "fail_alloc.h"
#include "image.h"
#include "img_refmap.h"
#include "mask.h"
#include "metaball.h"
#include "quarle.h"
#include "scene.h"
#include "msaa.h"
#include "scene_state.h"
#include "tga_fixtures.h"
#include "timer.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

// ---- the animation clock ---------------------------------------------------

// Defined here, so that the link takes this clock instead of the timer's.
static unsigned int fake_now;
unsigned int get_time_msec(void) {
    return fake_now;
}

// ---- the shell's services ------------------------------------------------

namespace {
struct shape_call {
    unsigned char *pixels;
    int w, h;
    std::vector<unsigned char> mask; // copy of the mask at the call
};
struct shell_record {
    int swaps, quits;
    std::vector<shape_call> shapes;
};
shell_record shell;
} // namespace

void swap_buffers(void) {
    shell.swaps++;
}

void quit(void) {
    shell.quits++;
}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    shape_call c = {pixels, xsz, ysz, {}};
    if (pixels) {
        c.mask.assign(pixels, pixels + (size_t)xsz * ysz);
    }
    shell.shapes.push_back(c);
}

namespace {

// ---- helpers ---------------------------------------------------------------

struct rgb {
    unsigned char r, g, b;
    bool operator==(const rgb &o) const {
        return r == o.r && g == o.g && b == o.b;
    }
};

// A true-colour TGA (type 2, 24 bits, rows top first) with the v2 footer;
// colour(x, y) gives the pixel at column x of picture row y (0 = top).
std::vector<std::string> temp_files; // removed when the suite ends

template <typename F> std::string write_tga(const char *name, int w, int h, F colour) {
    // The process id keeps parallel runs from different build trees apart.
    std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    FILE *fp = fopen(path.c_str(), "wb");
    EXPECT_TRUE(fp != NULL) << path;
    if (!fp) {
        return path;
    }
    unsigned char hdr[18] = {0, 0, 2};
    hdr[12] = w & 0xff;
    hdr[13] = w >> 8;
    hdr[14] = h & 0xff;
    hdr[15] = h >> 8;
    hdr[16] = 24;
    hdr[17] = 0x20;
    fwrite(hdr, 1, sizeof hdr, fp);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            rgb c = colour(x, y);
            unsigned char bgr[3] = {c.b, c.g, c.r};
            fwrite(bgr, 1, 3, fp);
        }
    }
    unsigned char footer[26] = {0};
    memcpy(footer + 8, "TRUEVISION-XFILE.", 18);
    fwrite(footer, 1, sizeof footer, fp);
    fclose(fp);
    temp_files.push_back(path);
    return path;
}

std::vector<unsigned char> read_stencil(int w, int h) {
    std::vector<unsigned char> s((size_t)w * h + 16, 0xEE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
    EXPECT_EQ(s[(size_t)w * h], 0xEE) << "read-back overran the mask";
    s.resize((size_t)w * h);
    return s;
}

std::vector<rgb> read_colour(int w, int h) {
    std::vector<rgb> c((size_t)w * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, c.data());
    return c;
}

// The framebuffer's value for the scene's clear colour.
rgb clear_colour(void) {
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    rgb c;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, &c);
    return c;
}

size_t count_nonzero(const std::vector<unsigned char> &m) {
    size_t n = 0;
    for (unsigned char b : m) {
        n += b != 0;
    }
    return n;
}

GLint get_int(GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

// Every test gets a fresh context and the scene's state as at program start.
class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memcpy(saved_balls_, mballs, sizeof saved_balls_);
        ASSERT_EQ(egl_context_open(kWidth, kHeight), 0);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        reset_scene();
    }

    void TearDown() override {
        cleanup();
        reset_scene();
        memcpy(mballs, saved_balls_, sizeof saved_balls_);
        egl_context_close();
    }

    static void TearDownTestSuite() {
        for (const std::string &f : temp_files) {
            remove(f.c_str());
        }
        temp_files.clear();
    }

    static void reset_scene(void) {
        free(scene.stencil);
        scene = scene_state();
        tex_fname = NULL;
        shell = shell_record();
        fail_alloc_reset();
        fake_now = 1000;
    }

    // The shell's start-up: the first reshape, then init.
    void start(int w, int h, const char *texture = NULL) {
        if (w != kWidth || h != kHeight) {
            ASSERT_EQ(egl_context_resize(w, h), 0);
        }
        tex_fname = (char *)texture;
        reshape(w, h);
        ASSERT_EQ(init(), 0);
    }

    static constexpr int kWidth = 600, kHeight = 600;
    struct metaball saved_balls_[NUM_BALLS];
};

// ---- init ------------------------------------------------------------------

TEST_F(SceneTest, InitSetsTheFixedState) {
    start(kWidth, kHeight);
    for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_NORMALIZE, GL_STENCIL_TEST, GL_TEXTURE_2D,
                       GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T}) {
        EXPECT_TRUE(glIsEnabled(cap)) << std::hex << cap;
    }
    for (GLenum cap : {GL_LIGHTING, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q, GL_BLEND}) {
        EXPECT_FALSE(glIsEnabled(cap)) << std::hex << cap;
    }
    EXPECT_EQ(get_int(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(get_int(GL_STENCIL_REF), 0);
    // As an integer the mask would be clamped to INT_MAX; a double holds it.
    GLdouble value_mask = 0;
    glGetDoublev(GL_STENCIL_VALUE_MASK, &value_mask);
    EXPECT_EQ(value_mask, 4294967295.0);
    EXPECT_EQ(get_int(GL_STENCIL_FAIL), GL_KEEP);
    EXPECT_EQ(get_int(GL_STENCIL_PASS_DEPTH_FAIL), GL_KEEP);
    EXPECT_EQ(get_int(GL_STENCIL_PASS_DEPTH_PASS), GL_INCR);
    EXPECT_EQ(get_int(GL_DEPTH_FUNC), GL_LESS);

    GLint mode = 0;
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);

    GLfloat m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    const GLfloat flip_t[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(m[i], flip_t[i]) << "texture matrix element " << i;
    }
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);

    EXPECT_NE(scene.tex, 0u);
    EXPECT_EQ((GLuint)get_int(GL_TEXTURE_BINDING_2D), scene.tex);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, GL_REPEAT);

    EXPECT_TRUE(scene.mesher != NULL);
    float b[6];
    quarle_get_bounds(scene.mesher, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    const float box[6] = {-3.5f, 3.5f, -3.5f, 3.5f, -3.5f, 3.5f};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(b[i], box[i]) << "bound " << i;
    }
    int res[3];
    quarle_get_resolution(scene.mesher, &res[0], &res[1], &res[2]);
    EXPECT_EQ(res[0], 40);
    EXPECT_EQ(res[1], 40);
    EXPECT_EQ(res[2], 40);
    EXPECT_EQ(quarle_get_threshold(scene.mesher), 8.0f);
    EXPECT_EQ(quarle_get_inside(scene.mesher), QUARLE_GREATER);
    EXPECT_EQ(quarle_get_shared_samples(scene.mesher), 1);
    EXPECT_EQ(scene.start_time, fake_now);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(SceneTest, InitUploadsTheReflectionMap) {
    const int tga_w = 5, tga_h = 3;
    auto tga_colour = [](int x, int y) {
        return rgb{(unsigned char)(40 * x), (unsigned char)(80 * y), 200};
    };
    std::string tga = write_tga("scene_map.tga", tga_w, tga_h, tga_colour);
    std::string missing = testing::TempDir() + std::to_string(getpid()) + "_no_such_map.tga";
    remove(missing.c_str());
    // Maps one pixel wider or taller than the GL takes load, but cannot be
    // uploaded.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    ASSERT_GT(max_size, 0);
    auto grey = [](int, int) { return rgb{9, 9, 9}; };
    std::string wide = write_tga("scene_wide.tga", max_size + 1, 1, grey);
    std::string tall = write_tga("scene_tall.tga", 1, max_size + 1, grey);
    const char *names[] = {"no file", "missing file", "valid TGA", "too wide", "too tall"};
    const char *files[] = {NULL, missing.c_str(), tga.c_str(), wide.c_str(), tall.c_str()};

    for (int kind = 0; kind < 5; kind++) {
        SCOPED_TRACE(names[kind]);
        TearDown();
        SetUp();
        const char *fname = files[kind];
        testing::internal::CaptureStderr();
        start(kWidth, kHeight, fname);
        std::string err = testing::internal::GetCapturedStderr();

        GLint w = 0, h = 0, fmt = 0, w1 = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w1);
        EXPECT_EQ(fmt, GL_RGB);
        EXPECT_EQ(w1, 0) << "no mipmaps";

        int expect_w = kind == 2 ? tga_w : 256, expect_h = kind == 2 ? tga_h : 256;
        ASSERT_EQ(w, expect_w);
        ASSERT_EQ(h, expect_h);
        std::vector<unsigned char> texels((size_t)w * h * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        if (kind == 2) {
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    rgb c = tga_colour(x, y);
                    const unsigned char *t = &texels[(y * w + x) * 3];
                    EXPECT_TRUE(t[0] == c.r && t[1] == c.g && t[2] == c.b) << x << "," << y;
                }
            }
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(memcmp(texels.data(), img_refmap.pixels, texels.size()), 0);
        }
        if (kind == 0) {
            EXPECT_EQ(err, "");
        }
        if (kind == 1) {
            std::string loader = "failed to load image " + missing + ": " + strerror(ENOENT) + "\n";
            EXPECT_EQ(err, loader + "failed to load image file: " + missing + "\n");
        }
        if (kind >= 3) {
            std::string size = kind == 3 ? std::to_string(max_size + 1) + "x1"
                                         : "1x" + std::to_string(max_size + 1);
            EXPECT_EQ(err, "image file " + std::string(fname) + ": the OpenGL takes no " + size +
                               " texture (" + std::to_string(max_size) + " a side at most)\n");
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// A map whose header asks for more than the GL takes is refused from the
// header alone: small files that declare huge pictures get no pixel buffer
// (one used to be allocated and decoded whole first, a second and a
// gigabyte for 16385x16384), and the refusal is the one line it always was.
TEST_F(SceneTest, MapPastTheGlLimitIsRefusedBeforeItsPixels) {
    REQUIRE_FAIL_ALLOC();
    const int max_size = get_int(GL_MAX_TEXTURE_SIZE);
    ASSERT_GT(max_size, 0);
    start(kWidth, kHeight);
    const size_t largest_without_map = fail_alloc.largest_size;
    struct {
        int width, height;
        unsigned type, bpp;
    } cases[] = {
        {max_size + 1, max_size, IMG_RGBA, 32},
        {max_size, max_size + 1, IMG_RLE_RGBA, 24},
        {65535, 65535, IMG_RLE_RGBA, 32},
        {65535, 2048, IMG_RGBA, 24},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type);
        tga_fields f;
        f.img_type = c.type;
        f.width = (unsigned)c.width;
        f.height = (unsigned)c.height;
        f.bpp = c.bpp;
        f.desc = 0x20;
        std::string path = testing::TempDir() + std::to_string(getpid()) + "_scene_huge_header.tga";
        ASSERT_TRUE(tga_write_file(path, tga_file(f, tga_bytes(64, 0x7F))));
        temp_files.push_back(path);

        TearDown();
        SetUp();
        testing::internal::CaptureStderr();
        start(kWidth, kHeight, path.c_str());
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(err, "image file " + path + ": the OpenGL takes no " + std::to_string(c.width) +
                           "x" + std::to_string(c.height) + " texture (" +
                           std::to_string(max_size) + " a side at most)\n");
        // No block larger than a start-up without a map takes.
        EXPECT_EQ(fail_alloc.largest_size, largest_without_map);
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        EXPECT_EQ(w, 256) << "the built-in map";
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(SceneTest, InitFailsWithAMessageWhenThePolygonizerCannotBeMade) {
    reshape(kWidth, kHeight);
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to create the polygonizer\n");
    EXPECT_TRUE(scene.mesher == NULL);
    cleanup();
    cleanup();
    EXPECT_TRUE(scene.mesher == NULL);
}

TEST_F(SceneTest, CleanupWithoutInitIsSafe) {
    cleanup();
    reshape(kWidth, kHeight);
    cleanup();
    EXPECT_TRUE(scene.mesher == NULL);
    EXPECT_EQ(shell.swaps + shell.quits + (int)shell.shapes.size(), 0);
}

// ---- the frame -------------------------------------------------------------

// With a plain red map every drawn pixel is red, so "drawn" can be read off
// the colour buffer independently of the stencil.
TEST_F(SceneTest, MaskIsTheStencilOfWhatWasDrawn) {
    std::string red = write_tga("scene_red.tga", 2, 2, [](int, int) { return rgb{255, 0, 0}; });
    const int sizes[][2] = {{600, 600}, {601, 333}, {203, 401}, {7, 5}};
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        TearDown();
        SetUp();
        start(w, h, red.c_str());
        rgb clear = clear_colour();
        glPixelStorei(GL_PACK_ALIGNMENT, 4); // the default, which the scene must not rely on
        display();

        EXPECT_EQ(shell.swaps, 1);
        ASSERT_EQ(shell.shapes.size(), 1u);
        const shape_call &call = shell.shapes[0];
        EXPECT_EQ(call.pixels, scene.stencil);
        EXPECT_EQ(call.w, w);
        EXPECT_EQ(call.h, h);
        std::vector<unsigned char> truth = read_stencil(w, h);
        EXPECT_TRUE(call.mask == truth) << "mask differs from the stencil buffer";

        std::vector<rgb> colour = read_colour(w, h);
        size_t drawn = 0, mismatched = 0;
        for (size_t i = 0; i < colour.size(); i++) {
            bool red_px = colour[i] == rgb{255, 0, 0};
            EXPECT_TRUE(red_px || colour[i] == clear) << "pixel " << i;
            drawn += red_px;
            mismatched += red_px != (truth[i] != 0);
        }
        EXPECT_EQ(mismatched, 0u);
        if (w >= 200) {
            EXPECT_GT(drawn, colour.size() / 50) << "the balls should fill part of the window";
            EXPECT_LT(drawn, colour.size() / 2);
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// Composed, the frame is premultiplied red on transparent black: every
// pixel's colour is at most its alpha, nothing is drawn where alpha is 0,
// the balls' edges are partly covered, and the mask is the nonzero alpha.
// With the outline off the whole window is opaque, the clear colour around
// the balls; off again, the frame is the plain one with its stencil mask.
TEST_F(SceneTest, ComposedFrameIsPremultipliedWithItsAlphaAsTheMask) {
    std::string red = write_tga("scene_red.tga", 2, 2, [](int, int) { return rgb{255, 0, 0}; });
    const int w = 600, h = 600;
    start(w, h, red.c_str());
    GLint alpha_bits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
    ASSERT_GE(alpha_bits, 8);
    rgb clear = clear_colour();
    set_composed(1);
    display();
    ASSERT_EQ(shell.shapes.size(), 1u);
    // A copy: the frames below record more shapes, which may move the list.
    const std::vector<unsigned char> mask = shell.shapes[0].mask;
    std::vector<unsigned char> px((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    size_t opaque = 0, edge = 0, bad = 0, mask_wrong = 0;
    for (size_t i = 0; i < mask.size(); i++) {
        const unsigned char *p = &px[i * 4];
        bad += p[0] > p[3] || p[1] != 0 || p[2] != 0;
        opaque += p[3] == 255;
        edge += p[3] > 0 && p[3] < 255;
        mask_wrong += (mask[i] != 0) != (p[3] != 0);
    }
    EXPECT_EQ(bad, 0u) << "not premultiplied red on transparent black";
    EXPECT_EQ(mask_wrong, 0u);
    EXPECT_GT(opaque, mask.size() / 50);
    EXPECT_GT(edge, 500u) << "the edges should blend";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    keyboard('S', 1);
    display();
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    size_t see_through = 0;
    for (size_t i = 0; i < mask.size(); i++) {
        see_through += px[i * 4 + 3] != 255;
    }
    EXPECT_EQ(see_through, 0u) << "with the outline off the window is opaque";
    EXPECT_TRUE((rgb{px[0], px[1], px[2]}) == clear) << "the clear colour in the corner";

    keyboard('S', 1);
    set_composed(0);
    size_t calls = shell.shapes.size();
    display();
    ASSERT_EQ(shell.shapes.size(), calls + 1);
    EXPECT_TRUE(shell.shapes.back().mask == read_stencil(w, h));
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_TRUE((rgb{px[0], px[1], px[2]}) == clear && px[3] == 255)
        << "plain: opaque clear colour";
}

// The multisampled buffers follow the window through every size, odd ones
// and tiny ones too, and each frame's mask is its own alpha.
TEST_F(SceneTest, ComposedFramesFollowTheWindowSize) {
    start(kWidth, kHeight);
    set_composed(1);
    const int sizes[][2] = {{601, 333}, {1200, 1200}, {203, 401}, {7, 5}, {600, 600}};
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ASSERT_EQ(egl_context_resize(w, h), 0);
        reshape(w, h);
        display();
        ASSERT_FALSE(shell.shapes.empty());
        const shape_call &call = shell.shapes.back();
        EXPECT_EQ(call.w, w);
        EXPECT_EQ(call.h, h);
        std::vector<unsigned char> alpha((size_t)w * h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
        size_t wrong = 0;
        for (size_t i = 0; i < alpha.size(); i++) {
            wrong += (call.mask[i] != 0) != (alpha[i] != 0);
        }
        EXPECT_EQ(wrong, 0u);
        int msaa_w, msaa_h;
        msaa_size(&msaa_w, &msaa_h);
        EXPECT_EQ(msaa_w, w);
        EXPECT_EQ(msaa_h, h);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// The mask is read back only where the frame can have drawn; byte for byte it
// must still be the whole stencil buffer, frame after frame, as the balls move
// and the window changes size. A new buffer is filled with junk first, as
// malloc may leave it; so is the mask while the outline is off before one
// frame; one frame draws nothing at all.
TEST_F(SceneTest, MaskIsTheWholeStencilFrameAfterFrame) {
    const int sizes[][2] = {{601, 333}, {1200, 1200}, {300, 200}, {1200, 1200}, {203, 401}};
    const int frames = 20, empty_frame = 13, outline_off = 7;
    start(sizes[0][0], sizes[0][1]);
    struct metaball balls[NUM_BALLS];
    memcpy(balls, mballs, sizeof balls);
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        ASSERT_EQ(egl_context_resize(w, h), 0);
        reshape(w, h);
        ASSERT_TRUE(scene.stencil != NULL);
        memset(scene.stencil, 0xAB, (size_t)w * h);
        for (int i = 0; i < frames; i++) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " frame " << i);
            for (int b = 0; b < NUM_BALLS; b++) {
                mballs[b].energy = i == empty_frame ? 0 : balls[b].energy;
            }
            fake_now = scene.start_time + 977 * (unsigned)i + 31 * (unsigned)w;
            if (i == outline_off) {
                keyboard('S', 1);
                display();
                memset(scene.stencil, 0xAB, (size_t)w * h);
                keyboard('S', 1);
            }
            shell = shell_record();
            display();
            ASSERT_EQ(shell.shapes.size(), 1u);
            const std::vector<unsigned char> &mask = shell.shapes[0].mask;
            std::vector<unsigned char> truth = read_stencil(w, h);
            ASSERT_EQ(mask.size(), truth.size());
            size_t differ = 0, first = 0;
            for (size_t p = 0; p < truth.size(); p++) {
                if (mask[p] != truth[p] && differ++ == 0) {
                    first = p;
                }
            }
            EXPECT_EQ(differ, 0u) << "first at column " << first % w << " row " << first / w;
            if (i == empty_frame) {
                EXPECT_EQ(count_nonzero(truth), 0u);
            } else {
                EXPECT_GT(count_nonzero(truth), truth.size() / 50);
            }
            EXPECT_EQ(get_int(GL_PACK_ROW_LENGTH), 0);
            EXPECT_EQ(get_int(GL_PACK_SKIP_ROWS), 0);
            EXPECT_EQ(get_int(GL_PACK_SKIP_PIXELS), 0);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        }
    }
}

// The read-back covers what was drawn and only a few pixels more: in a large
// window, well under the whole of it.
TEST_F(SceneTest, ReadBackHugsTheDrawnPixels) {
    const int size = 1200, slack = 4;
    start(size, size);
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        fake_now = scene.start_time + 1313 * (unsigned)i;
        display();
        std::vector<unsigned char> truth = read_stencil(size, size);
        struct mask_rect on = {size, size, 0, 0}; // the drawn pixels' bounds
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                if (truth[(size_t)y * size + x]) {
                    on.x0 = std::min(on.x0, x);
                    on.y0 = std::min(on.y0, y);
                    on.x1 = std::max(on.x1, x + 1);
                    on.y1 = std::max(on.y1, y + 1);
                }
            }
        }
        ASSERT_LT(on.x0, on.x1);
        const struct mask_rect r = scene.mask_dirty;
        EXPECT_TRUE(r.x0 <= on.x0 && r.y0 <= on.y0 && r.x1 >= on.x1 && r.y1 >= on.y1);
        EXPECT_GE(r.x0, std::max(on.x0 - slack, 0));
        EXPECT_GE(r.y0, std::max(on.y0 - slack, 0));
        EXPECT_LE(r.x1, std::min(on.x1 + slack, size));
        EXPECT_LE(r.y1, std::min(on.y1 + slack, size));
        EXPECT_LT((double)(r.x1 - r.x0) * (r.y1 - r.y0), 0.7 * size * size);
    }
}

// The polygonizer's shared samples, which init turns on, change no pixel.
TEST_F(SceneTest, SharedSamplesChangeNoPixel) {
    start(kWidth, kHeight);
    std::vector<unsigned char> mask[2];
    std::vector<rgb> colour[2];
    for (int shared = 1; shared >= 0; shared--) {
        quarle_set_shared_samples(scene.mesher, shared);
        fake_now = scene.start_time + 3210;
        display();
        mask[shared] = read_stencil(kWidth, kHeight);
        colour[shared] = read_colour(kWidth, kHeight);
    }
    EXPECT_GT(count_nonzero(mask[1]), 0u);
    EXPECT_TRUE(mask[0] == mask[1]);
    EXPECT_TRUE(colour[0] == colour[1]);
}

// At time 0 the built-in map shows on the balls; outside them the window has
// the clear colour. The map is the right way up: the balls' tops mirror the
// ceiling, their bottoms the floor.
TEST_F(SceneTest, FrameShowsTheBallsAtTimeZero) {
    start(kWidth, kHeight);
    rgb clear = clear_colour();
    display();
    for (int i = 0; i < NUM_BALLS; i++) {
        struct metaball b = mballs[i];
        metaball_update(0);
        EXPECT_EQ(b.x, mballs[i].x);
        EXPECT_EQ(b.y, mballs[i].y);
    }

    std::vector<unsigned char> mask = read_stencil(kWidth, kHeight);
    std::vector<rgb> colour = read_colour(kWidth, kHeight);
    size_t inside = 0, same_as_clear_inside = 0, differs_outside = 0;
    std::vector<int> distinct(1 << 12, 0);
    for (size_t i = 0; i < mask.size(); i++) {
        if (mask[i]) {
            inside++;
            same_as_clear_inside += colour[i] == clear;
            distinct[(colour[i].r >> 4) << 8 | (colour[i].g >> 4) << 4 | colour[i].b >> 4] = 1;
        } else {
            differs_outside += !(colour[i] == clear);
        }
    }
    EXPECT_GT(inside, mask.size() / 50);
    EXPECT_EQ(same_as_clear_inside, 0u);
    EXPECT_EQ(differs_outside, 0u);
    int colours = 0;
    for (int d : distinct) {
        colours += d;
    }
    EXPECT_GT(colours, 40) << "a reflection, not a flat fill";
}

// Where the shell's cut hides the rest of the window, a frame in a window
// already cut leaves the colour outside the balls as it was and draws the
// same balls; every frame that shows more than its own balls clears.
TEST_F(SceneTest, CutFramesClearOnlyWhatShows) {
    const rgb marker = {255, 0, 255}; // nothing the scene draws
    auto paint_marker = [] {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    auto outside = [](const std::vector<unsigned char> &mask, const std::vector<rgb> &colour,
                      rgb c) {
        size_t n = 0;
        for (size_t i = 0; i < mask.size(); i++) {
            n += !mask[i] && colour[i] == c;
        }
        return n;
    };
    const unsigned int t = 4321;

    // The first frame clears, since the window is not cut yet; the next one
    // only draws.
    start(kWidth, kHeight);
    rgb clear = clear_colour();
    set_cut_hides_outside(1);
    fake_now = scene.start_time + t;
    paint_marker();
    display();
    std::vector<rgb> cleared = read_colour(kWidth, kHeight);
    std::vector<unsigned char> cleared_mask = read_stencil(kWidth, kHeight);
    EXPECT_EQ(outside(cleared_mask, cleared, marker), 0u);
    paint_marker();
    display();
    std::vector<unsigned char> mask = read_stencil(kWidth, kHeight);
    std::vector<rgb> colour = read_colour(kWidth, kHeight);
    ASSERT_TRUE(mask == cleared_mask);
    size_t hidden = 0, inside_differ = 0;
    for (size_t i = 0; i < mask.size(); i++) {
        hidden += !mask[i];
        inside_differ += mask[i] && !(colour[i] == cleared[i]);
    }
    EXPECT_GT(hidden, mask.size() / 2);
    EXPECT_EQ(outside(mask, colour, marker), hidden);
    EXPECT_EQ(inside_differ, 0u);

    // Each of these leaves a frame to show more than its balls.
    struct step {
        const char *what;
        void (*before)(void);
    };
    const step steps[] = {
        {"the hook off", [] { set_cut_hides_outside(0); }},
        {"the outline off", [] { keyboard('S', 1); }},
        {"the outline back on",
         [] {
             keyboard('S', 1);
             display();
             keyboard('S', 1);
         }},
        {"a new size",
         [] {
             ASSERT_EQ(egl_context_resize(kWidth + 10, kHeight), 0);
             reshape(kWidth + 10, kHeight);
         }},
        {"the composed mode and back",
         [] {
             set_composed(1);
             display();
             set_composed(0);
         }},
        {"a new context", [] { context_replaced(); }},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(egl_context_resize(kWidth, kHeight), 0);
        reshape(kWidth, kHeight);
        set_cut_hides_outside(1);
        display();
        display();
        s.before();
        paint_marker();
        display();
        mask = read_stencil(scene.view_width, scene.view_height);
        colour = read_colour(scene.view_width, scene.view_height);
        EXPECT_EQ(outside(mask, colour, marker), 0u);
        EXPECT_GT(outside(mask, colour, clear), mask.size() / 2);
        if (scene.use_shape == 0) {
            keyboard('S', 1);
        }
    }
}

TEST_F(SceneTest, ReflectionIsUpright) {
    // Top half of the picture green, bottom half blue.
    std::string map = write_tga("scene_updown.tga", 8, 8, [](int, int y) {
        return y < 4 ? rgb{0, 255, 0} : rgb{0, 0, 255};
    });
    start(kWidth, kHeight, map.c_str());
    display();
    std::vector<rgb> colour = read_colour(kWidth, kHeight);
    std::vector<unsigned char> mask = read_stencil(kWidth, kHeight);
    double green_y = 0, blue_y = 0;
    size_t greens = 0, blues = 0;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            const rgb &c = colour[y * kWidth + x];
            if (!mask[y * kWidth + x]) {
                continue;
            }
            if (c.g > 200 && c.b < 50) {
                green_y += y;
                greens++;
            } else if (c.b > 200 && c.g < 50) {
                blue_y += y;
                blues++;
            }
        }
    }
    ASSERT_GT(greens, 1000u);
    ASSERT_GT(blues, 1000u);
    // Read-back rows run bottom up: the green (sky) side must lie higher.
    EXPECT_GT(green_y / greens, blue_y / blues + 20);
}

TEST_F(SceneTest, DisplayTakesTimeSinceInitAcrossAClockWrap) {
    fake_now = 0xFFFFFF00u;
    start(kWidth, kHeight);
    fake_now = 0x00000100u; // 512 ms later
    display();
    struct metaball shown[NUM_BALLS];
    memcpy(shown, mballs, sizeof shown);
    metaball_update(0.512);
    for (int i = 0; i < NUM_BALLS; i++) {
        EXPECT_EQ(shown[i].x, mballs[i].x) << i;
        EXPECT_EQ(shown[i].y, mballs[i].y) << i;
        EXPECT_EQ(shown[i].z, mballs[i].z) << i;
    }
    metaball_update(0);
    EXPECT_NE(shown[0].x, mballs[0].x);
}

// A ball cut open by the near face of the sampled box: looking into it, the
// eye sees only the inside of its far wall, whose triangles face away and are
// culled. Those pixels stay 0 although triangles cover them.
TEST_F(SceneTest, PixelsCoveredOnlyByCulledTrianglesStayZero) {
    for (struct metaball &b : mballs) {
        b.energy = 0;
    }
    struct {
        int ball;
        float x, y, z;
    } placed[] = {{0, 0, 0, 3.4f}, {1, 2.0f, 0, 0}};
    for (const auto &p : placed) {
        struct metaball &b = mballs[p.ball];
        b.energy = 2.4f;
        b.path_scale[0] = b.path_scale[1] = b.path_scale[2] = 0;
        b.path_offset[0] = p.x;
        b.path_offset[1] = p.y;
        b.path_offset[2] = p.z;
    }
    start(kWidth, kHeight);
    display();
    ASSERT_EQ(shell.shapes.size(), 1u);
    const std::vector<unsigned char> &mask = shell.shapes[0].mask;
    const int cx = kWidth / 2, cy = kHeight / 2;
    EXPECT_EQ(mask[cy * kWidth + cx], 0) << "the open ball's centre";
    // The whole ball, closed and to the right, is drawn.
    // x = 2 at 8 units lies 2 / 8 / tan(22.5 deg) = 0.6 of the half-width right.
    EXPECT_NE(mask[cy * kWidth + cx + 181], 0) << "the closed ball's centre";

    // Draw the same triangles again without culling: now they mark the centre.
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    glBegin(GL_TRIANGLES);
    quarle_polygonize(scene.mesher);
    glEnd();
    std::vector<unsigned char> unculled = read_stencil(kWidth, kHeight);
    EXPECT_NE(unculled[cy * kWidth + cx], 0) << "triangles should cover the centre";
}

// ---- reshape ---------------------------------------------------------------

TEST_F(SceneTest, ReshapeReallocatesOnlyOnAChangeOfSize) {
    reshape(320, 200);
    ASSERT_TRUE(scene.stencil != NULL);
    struct {
        int w, h;
        bool realloc;
    } steps[] = {{320, 200, false}, {321, 200, true}, {321, 201, true},
                 {321, 201, false}, {200, 321, true}, {200, 321, false}};
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        unsigned char *before = scene.stencil;
        fail_alloc_reset();
        reshape(s.w, s.h);
        EXPECT_EQ(scene.view_width, s.w);
        EXPECT_EQ(scene.view_height, s.h);
        ASSERT_TRUE(scene.stencil != NULL);
        if (s.realloc) {
            EXPECT_EQ(fail_alloc.frees, 1);
            EXPECT_EQ(fail_alloc.allocs, 1);
            EXPECT_EQ(fail_alloc.last_size, (size_t)s.w * s.h);
        } else {
            EXPECT_EQ(fail_alloc.frees + fail_alloc.allocs, 0);
            EXPECT_EQ(scene.stencil, before);
        }
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], s.w);
        EXPECT_EQ(vp[3], s.h);
        GLfloat p[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        // gluPerspective(45, w / h, ...): p[5] = cot(22.5 deg), p[0] = p[5] * h / w.
        EXPECT_NEAR(p[5], 1 / tan(M_PI / 8), 1e-5);
        EXPECT_NEAR(p[0], p[5] * s.h / s.w, 1e-5);
        EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_PROJECTION);
    }
}

TEST_F(SceneTest, ReshapeToAnEmptyWindowIsHarmless) {
    start(kWidth, kHeight);
    const int sizes[][2] = {{600, 0}, {0, 600}, {0, 0}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        shell = shell_record();
        reshape(s[0], s[1]);
        EXPECT_EQ(scene.view_width, s[0]);
        EXPECT_EQ(scene.view_height, s[1]);
        EXPECT_TRUE(scene.stencil == NULL);
        GLfloat p[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        for (float v : p) {
            EXPECT_TRUE(isfinite(v)) << "projection holds " << v;
        }
        display();
        EXPECT_EQ(shell.swaps, 1);
        EXPECT_TRUE(shell.shapes.empty());
        keyboard('S', 1);
        keyboard('S', 1);
        ASSERT_EQ(shell.shapes.size(), 1u);
        EXPECT_TRUE(shell.shapes[0].pixels == NULL);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    // And back to a real size: the mask comes back.
    reshape(kWidth, kHeight);
    ASSERT_TRUE(scene.stencil != NULL);
    shell = shell_record();
    display();
    ASSERT_EQ(shell.shapes.size(), 1u);
    EXPECT_GT(count_nonzero(shell.shapes[0].mask), 0u);
}

TEST_F(SceneTest, ReshapeWithoutAContextKeepsTheMaskRight) {
    egl_context_release();
    reshape(320, 200);
    EXPECT_EQ(scene.view_width, 320);
    EXPECT_EQ(scene.view_height, 200);
    ASSERT_TRUE(scene.stencil != NULL);
    EXPECT_EQ(fail_alloc.last_size, 320u * 200u);
    unsigned char *mask = scene.stencil;

    ASSERT_EQ(egl_context_make_current(), 0);
    ASSERT_EQ(egl_context_resize(320, 200), 0);
    fail_alloc_reset();
    reshape(320, 200);
    EXPECT_EQ(scene.stencil, mask);
    EXPECT_EQ(fail_alloc.allocs, 0);
    ASSERT_EQ(init(), 0);
    display();
    ASSERT_EQ(shell.shapes.size(), 1u);
    EXPECT_TRUE(shell.shapes[0].mask == read_stencil(320, 200));
}

TEST_F(SceneTest, MaskAllocationFailureSkipsTheShapeOnly) {
    start(kWidth, kHeight);
    egl_context_resize(64, 48);
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    reshape(64, 48);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to allocate the 64x48 window mask\n");
    EXPECT_TRUE(scene.stencil == NULL);
    EXPECT_EQ(scene.view_width, 64);
    EXPECT_EQ(scene.view_height, 48);

    testing::internal::CaptureStderr();
    display();
    display();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shell.swaps, 2);
    EXPECT_TRUE(shell.shapes.empty());
    EXPECT_GT(count_nonzero(read_stencil(64, 48)), 0u) << "the frame is still drawn";

    // The next reshape, even to the same size, tries again.
    reshape(64, 48);
    ASSERT_TRUE(scene.stencil != NULL);
    display();
    ASSERT_EQ(shell.shapes.size(), 1u);
    EXPECT_TRUE(shell.shapes[0].mask == read_stencil(64, 48));
}

// ---- GL errors -------------------------------------------------------------

TEST_F(SceneTest, GlErrorIsReportedOnceAndTheProgramGoesOn) {
    start(kWidth, kHeight);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, -1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, NULL);

    testing::internal::CaptureStderr();
    display();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OpenGL error: GL_INVALID_VALUE (0x0501)\n");
    EXPECT_EQ(shell.shapes.size(), 1u) << "the frame goes on to the shape";

    testing::internal::CaptureStderr();
    display();
    display();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A different error later is news, and is reported.
    glEnable(0x1234);
    testing::internal::CaptureStderr();
    display();
    glEnable(0x1234);
    display();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OpenGL error: GL_INVALID_ENUM (0x0500)\n");
    EXPECT_EQ(shell.swaps, 5);
    EXPECT_EQ(shell.shapes.size(), 5u);
}

// ---- keys ------------------------------------------------------------------

TEST_F(SceneTest, KeysQuitOrDoNothing) {
    start(kWidth, kHeight);
    struct {
        int key, pressed, quits;
    } cases[] = {
        {27, 1, 1},  {'Q', 1, 1}, {'q', 1, 1}, {113, 1, 1}, {27, 0, 0},        {'Q', 0, 0},
        {'q', 0, 0}, {'S', 0, 0}, {'s', 0, 0}, {'A', 1, 0}, {112, 1, 0},       {0, 1, 0},
        {-1, 1, 0},  {32, 1, 0},  {82, 1, 0},  {84, 1, 0},  {'Q' + 256, 1, 0},
    };
    for (const auto &c : cases) {
        shell = shell_record();
        keyboard(c.key, c.pressed);
        EXPECT_EQ(shell.quits, c.quits) << "key " << c.key << " pressed " << c.pressed;
        EXPECT_TRUE(shell.shapes.empty()) << "key " << c.key;
        EXPECT_EQ(scene.use_shape, 1) << "key " << c.key;
    }
}

TEST_F(SceneTest, ShapeKeyTogglesTheOutline) {
    for (int key : {(int)'S', (int)'s', 115}) {
        SCOPED_TRACE(key);
        TearDown();
        SetUp();
        start(kWidth, kHeight);
        keyboard(key, 1);
        EXPECT_EQ(scene.use_shape, 0);
        ASSERT_EQ(shell.shapes.size(), 1u);
        EXPECT_TRUE(shell.shapes[0].pixels == NULL);
        EXPECT_EQ(shell.shapes[0].w, kWidth);
        EXPECT_EQ(shell.shapes[0].h, kHeight);

        // Off: frames neither read back nor shape.
        memset(scene.stencil, 0xAB, (size_t)kWidth * kHeight);
        display();
        display();
        EXPECT_EQ(shell.swaps, 2);
        EXPECT_EQ(shell.shapes.size(), 1u);
        EXPECT_EQ(count_nonzero(
                      std::vector<unsigned char>(scene.stencil, scene.stencil + kWidth * kHeight)),
                  (size_t)kWidth * kHeight);
        EXPECT_EQ(scene.stencil[kWidth * 10 + 10], 0xAB);

        // On again: nothing at once, the next frame cuts the window.
        keyboard(key, 1);
        EXPECT_EQ(scene.use_shape, 1);
        EXPECT_EQ(shell.shapes.size(), 1u);
        display();
        ASSERT_EQ(shell.shapes.size(), 2u);
        EXPECT_TRUE(shell.shapes[1].pixels == scene.stencil);
        EXPECT_EQ(scene.stencil[kWidth * 10 + 10], 0);
        EXPECT_EQ(shell.quits, 0);
    }
}

// ---- allocation ------------------------------------------------------------

TEST_F(SceneTest, FramesAllocateNothing) {
    start(kWidth, kHeight);
    display();
    fail_alloc_reset();
    for (int i = 0; i < 5; i++) {
        fake_now += 40;
        display();
    }
    keyboard('S', 1);
    display();
    keyboard('S', 1);
    display();
    EXPECT_EQ(fail_alloc.allocs, 0);
    EXPECT_EQ(fail_alloc.frees, 0);
    EXPECT_EQ(shell.shapes.size(), 8u);
}

} // namespace
