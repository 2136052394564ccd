// The scene on a real, headless OpenGL context. The test provides the
// shell's services and records what they receive, and looks into the scene's
// state. The link wraps malloc and friends, to count and fail the allocations
// of the scene and the modules it calls; the scene's clock is one the test
// sets.
#include <GL/gl.h>
#include "cmdline.h"
#include "edge.h"
#include "egl_context.h"
#include "fail_alloc.h"
#include "image.h"
#include "img_refmap.h"
#include "mask.h"
#include "metaball.h"
#include "quarle.h"
#include "scene.h"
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

std::vector<std::string> temp_files; // removed when the suite ends

// A true-colour map file (24 bits, rows top first) from the shared TGA
// fixture; colour(x, y) gives the pixel at column x of picture row y
// (0 = top).
template <typename F> std::string write_map(const char *name, int w, int h, F colour) {
    std::vector<uint32_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            rgb c = colour(x, y);
            pixels[(size_t)y * w + x] = tga_rgba(c.r, c.g, c.b);
        }
    }
    tga_fields f;
    f.width = (unsigned)w;
    f.height = (unsigned)h;
    f.desc = 0x20;
    // The process id keeps parallel runs from different build trees apart.
    std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    EXPECT_TRUE(tga_write_file(path, tga_file(f, tga_encode_raw(pixels, w, h, 3, true)))) << path;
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

struct rgba {
    unsigned char r, g, b, a;
    bool operator==(const rgba &o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
};

std::vector<rgba> read_rgba(int w, int h) {
    std::vector<rgba> c((size_t)w * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, c.data());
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

// The smallest rectangle holding every nonzero byte of a w x h mask; x1 <= x0
// when there is none.
struct mask_rect drawn_rect(const std::vector<unsigned char> &mask, int w, int h) {
    struct mask_rect on = {w, h, 0, 0};
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (mask[(size_t)y * w + x]) {
                on.x0 = std::min(on.x0, x);
                on.y0 = std::min(on.y0, y);
                on.x1 = std::max(on.x1, x + 1);
                on.y1 = std::max(on.y1, y + 1);
            }
        }
    }
    return on;
}

// Only these balls, each standing still at its place whatever the clock.
struct placed_ball {
    float x, y, z, energy;
};

void place_balls(const std::vector<placed_ball> &balls) {
    for (struct metaball &b : mballs) {
        b.energy = 0;
    }
    int i = 0;
    for (const placed_ball &p : balls) {
        struct metaball &b = mballs[i++];
        b.energy = p.energy;
        b.path_scale[0] = b.path_scale[1] = b.path_scale[2] = 0;
        b.path_offset[0] = p.x;
        b.path_offset[1] = p.y;
        b.path_offset[2] = p.z;
    }
}

// A 4 x 4 map whose red rises column by column from 0 at the left to 255 at
// the right, and whose green rises row by row from 0 at the top to 255 at the
// bottom.
std::string gradient_map(void) {
    return write_map("scene_gradient.tga", 4, 4, [](int x, int y) {
        return rgb{(unsigned char)(85 * x), (unsigned char)(85 * y), 128};
    });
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

// ---- the set-up, as the frames show it -------------------------------------

// Each ball shows where the camera, 8 units back with a 45 degree field of
// view, sees the field's level-8 surface of it; the map lies across it as on
// a mirror ball; the nearer ball hides the farther one.

// Where a lone ball shows in a kWidth x kHeight frame: the bounds of the
// projected points of its sphere (radius sqrt(energy / 8)) that lie inside
// the sampled box, whose left face is at x = -3.5.
struct mask_rect expected_silhouette(placed_ball b, int w, int h) {
    const double focal = (h / 2.0) / tan(M_PI / 8), radius = sqrt(b.energy / 8.0);
    double x0 = w, x1 = 0, y0 = h, y1 = 0;
    for (int i = 0; i <= 400; i++) {
        for (int j = 0; j < 800; j++) {
            double polar = M_PI * i / 400, around = 2 * M_PI * j / 800;
            double x = b.x + radius * sin(polar) * cos(around);
            double y = b.y + radius * sin(polar) * sin(around);
            double z = b.z + radius * cos(polar);
            if (x < -3.5) {
                continue;
            }
            double u = w / 2.0 + focal * x / (8 - z), v = h / 2.0 + focal * y / (8 - z);
            x0 = std::min(x0, u);
            x1 = std::max(x1, u);
            y0 = std::min(y0, v);
            y1 = std::max(y1, v);
        }
    }
    return {(int)lround(x0), (int)lround(y0), (int)lround(x1), (int)lround(y1)};
}

TEST_F(SceneTest, EachBallShowsAtItsPlaceAndSize) {
    struct {
        const char *name;
        placed_ball ball;
    } cases[] = {
        {"straight ahead", {0, 0, 0, 2.4f}},
        {"right and up", {2, 1.5f, 0, 2.4f}},
        {"left, down and far", {-2.5f, -2, -3, 2.4f}},
        {"near", {0, 0, 2.5f, 2.4f}},
        {"big", {0, 0, 0, 8}},
        {"small", {-1, 1, 0, 1}},
        {"cut open by the box's left face", {-3.45f, 0, -3, 2.4f}},
    };
    const int slack = 2; // pixels: the surface is sampled on a grid
    start(kWidth, kHeight);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        place_balls({c.ball});
        display();
        struct mask_rect got = drawn_rect(read_stencil(kWidth, kHeight), kWidth, kHeight);
        struct mask_rect want = expected_silhouette(c.ball, kWidth, kHeight);
        EXPECT_NEAR(got.x0, want.x0, slack) << "left";
        EXPECT_NEAR(got.x1, want.x1, slack) << "right";
        EXPECT_NEAR(got.y0, want.y0, slack) << "bottom";
        EXPECT_NEAR(got.y1, want.y1, slack) << "top";
    }
}

// A ball straight ahead shows the whole map squeezed onto its disc, as a
// mirror ball would: the map's s and t are 0.5 + n / 2 for the normal's x and
// y, so its columns run across the ball left to right and its rows top to
// bottom, blended smoothly between the texels. For the 4 x 4 gradient,
// filtered linearly, red reads 127.5 + 170 n across the middle row and green
// 127.5 - 170 n up the middle column; blue is the map's, unlit.
TEST_F(SceneTest, SphereMapLaysTheMapAcrossTheBall) {
    std::string map = gradient_map();
    place_balls({{0, 0, 0, 8}});
    start(kWidth, kHeight, map.c_str());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    display();
    std::vector<rgb> colour = read_colour(kWidth, kHeight);
    struct mask_rect on = drawn_rect(read_stencil(kWidth, kHeight), kWidth, kHeight);
    ASSERT_GT(on.x1 - on.x0, 100);
    const int cx = (on.x0 + on.x1) / 2, cy = (on.y0 + on.y1) / 2;
    const double radius = (on.x1 - on.x0) / 2.0;
    const int tolerance = 12;
    // Near the rim the map's edges blend with the opposite ones (the map
    // repeats): only the inner 70 percent of the radius is judged.
    int reach = (int)(0.7 * radius), wrong = 0, first_wrong = 0;
    std::vector<int> reds;
    for (int d = -reach; d <= reach; d++) {
        double n = (d + 0.5) / radius;
        const rgb across = colour[(size_t)cy * kWidth + cx + d];
        const rgb up = colour[(size_t)(cy + d) * kWidth + cx];
        bool as_mapped = abs(across.r - (127.5 + 170 * n)) <= tolerance &&
                         abs(across.g - 127.5) <= tolerance && abs(up.r - 127.5) <= tolerance &&
                         abs(up.g - (127.5 - 170 * n)) <= tolerance && abs(across.b - 128) <= 2 &&
                         abs(up.b - 128) <= 2;
        if (!as_mapped && wrong++ == 0) {
            first_wrong = d;
        }
        reds.push_back(across.r);
    }
    EXPECT_EQ(wrong, 0) << "first " << first_wrong << " pixels from the centre";
    std::sort(reds.begin(), reds.end());
    EXPECT_GT(std::unique(reds.begin(), reds.end()) - reds.begin(), 60)
        << "a smooth blend, not four steps";
}

// A nearer ball hides a farther one on the same line of sight, whichever the
// polygonizer draws first; the mask counts the fragments that passed the
// depth test: 1 where the farther ball came second and was hidden, 2 where it
// came first and was drawn over.
TEST_F(SceneTest, NearerBallHidesTheFartherInEitherDrawingOrder) {
    std::string map = gradient_map();
    start(kWidth, kHeight, map.c_str());
    std::vector<int> stencil_values;
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side > 0 ? "to the right" : "to the left");
        // 5.5 and 10.5 units from the eye, on one ray: the farther one looks
        // smaller and lies inside the nearer one's disc.
        const placed_ball near_ball = {side * 0.8f, 0, 2.5f, 2.4f};
        const placed_ball far_ball = {side * 0.8f * 10.5f / 5.5f, 0, -2.5f, 2.4f};
        std::vector<rgb> colour[3];
        std::vector<unsigned char> mask[3];
        const std::vector<placed_ball> frames[] = {{near_ball}, {far_ball}, {near_ball, far_ball}};
        for (int k = 0; k < 3; k++) {
            place_balls(frames[k]);
            display();
            colour[k] = read_colour(kWidth, kHeight);
            mask[k] = read_stencil(kWidth, kHeight);
        }
        auto distance = [](rgb a, rgb b) {
            return abs(a.r - b.r) + abs(a.g - b.g) + abs(a.b - b.b);
        };
        size_t overlap = 0, telling = 0, near_shows = 0;
        std::vector<int> values;
        for (size_t i = 0; i < mask[0].size(); i++) {
            if (!mask[0][i] || !mask[1][i]) {
                continue;
            }
            overlap++;
            telling += distance(colour[0][i], colour[1][i]) > 30;
            near_shows += distance(colour[2][i], colour[0][i]) <= 6;
            values.push_back(mask[2][i]);
        }
        ASSERT_GT(overlap, 2000u);
        ASSERT_GT(telling, overlap / 2) << "the two balls look alike where they overlap";
        EXPECT_EQ(near_shows, overlap);
        std::sort(values.begin(), values.end());
        ASSERT_EQ(values.front(), values.back()) << "one count over the overlap";
        stencil_values.push_back(values.front());
    }
    std::sort(stencil_values.begin(), stencil_values.end());
    EXPECT_EQ(stencil_values, std::vector<int>({1, 2}));
}

// ---- the reflection map ----------------------------------------------------

// A texture's size and its RGB bytes, rows top first.
struct texture_image {
    int w, h;
    std::vector<unsigned char> rgb;
};

texture_image builtin_map(void) {
    const unsigned char *p = img_refmap.pixels;
    return {img_refmap.width, img_refmap.height,
            std::vector<unsigned char>(p, p + (size_t)img_refmap.width * img_refmap.height * 3)};
}

rgb small_map_colour(int x, int y) {
    return rgb{(unsigned char)(40 * x), (unsigned char)(80 * y), 200};
}

texture_image small_map(void) {
    texture_image t = {5, 3, {}};
    for (int y = 0; y < t.h; y++) {
        for (int x = 0; x < t.w; x++) {
            rgb c = small_map_colour(x, y);
            t.rgb.insert(t.rgb.end(), {c.r, c.g, c.b});
        }
    }
    return t;
}

GLint max_texture_size(void) {
    GLint v = get_int(GL_MAX_TEXTURE_SIZE);
    EXPECT_GT(v, 0);
    return v;
}

rgb grey(int, int) {
    return rgb{9, 9, 9};
}

std::string no_message(const std::string &) {
    return "";
}

std::string refused(const std::string &file, int w, int h) {
    return "image file " + file + ": the OpenGL takes no " + std::to_string(w) + "x" +
           std::to_string(h) + " texture (" + std::to_string(max_texture_size()) +
           " a side at most)\n";
}

// One texture file name for init: the file it names (written by file(), ""
// for no name at all), what init writes, and the texture it uploads.
struct map_case {
    const char *name;
    std::string (*file)(void);
    std::string (*message)(const std::string &file);
    texture_image (*uploaded)(void);
};

const map_case map_cases[] = {
    {"NoFile", [] { return std::string(); }, no_message, builtin_map},
    {"MissingFile",
     [] {
         std::string path = testing::TempDir() + std::to_string(getpid()) + "_no_such_map.tga";
         remove(path.c_str());
         return path;
     },
     [](const std::string &file) {
         return "failed to load image " + file + ": " + strerror(ENOENT) + "\n" +
                "failed to load image file: " + file + "\n";
     },
     builtin_map},
    {"ValidFile", [] { return write_map("scene_map.tga", 5, 3, small_map_colour); }, no_message,
     small_map},
    // One pixel wider or taller than the GL takes: the file loads, but cannot
    // be uploaded.
    {"TooWide", [] { return write_map("scene_wide.tga", max_texture_size() + 1, 1, grey); },
     [](const std::string &file) { return refused(file, max_texture_size() + 1, 1); }, builtin_map},
    {"TooTall", [] { return write_map("scene_tall.tga", 1, max_texture_size() + 1, grey); },
     [](const std::string &file) { return refused(file, 1, max_texture_size() + 1); }, builtin_map},
};

class SceneMapTest : public SceneTest, public testing::WithParamInterface<map_case> {};

TEST_P(SceneMapTest, InitUploadsTheFileOrTheBuiltInMap) {
    const map_case &c = GetParam();
    std::string file = c.file();
    testing::internal::CaptureStderr();
    start(kWidth, kHeight, file.empty() ? NULL : file.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message(file));

    GLint w = 0, h = 0, fmt = 0, w1 = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w1);
    EXPECT_EQ(fmt, GL_RGB);
    EXPECT_EQ(w1, 0) << "no mipmaps";
    const texture_image want = c.uploaded();
    ASSERT_EQ(w, want.w);
    ASSERT_EQ(h, want.h);
    std::vector<unsigned char> texels((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    size_t first =
        std::mismatch(texels.begin(), texels.end(), want.rgb.begin()).first - texels.begin();
    EXPECT_EQ(first, texels.size()) << "the texture differs from byte " << first;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Maps, SceneMapTest, testing::ValuesIn(map_cases),
                         [](const testing::TestParamInfo<map_case> &info) {
                             return std::string(info.param.name);
                         });

// ---- init and cleanup ------------------------------------------------------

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

// A window size for the frame, and whether it is large enough to judge how
// much of it the balls fill.
struct frame_size {
    int w, h;
    bool fill_judged;
};

class SceneSizeTest : public SceneTest, public testing::WithParamInterface<frame_size> {};

// With a plain red map every drawn pixel is red, so "drawn" can be read off
// the colour buffer independently of the stencil.
TEST_P(SceneSizeTest, MaskIsTheStencilOfWhatWasDrawn) {
    const frame_size c = GetParam();
    const int w = c.w, h = c.h;
    std::string red = write_map("scene_red.tga", 2, 2, [](int, int) { return rgb{255, 0, 0}; });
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
    if (c.fill_judged) {
        EXPECT_GT(drawn, colour.size() / 50) << "the balls should fill part of the window";
        EXPECT_LT(drawn, colour.size() / 2);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SceneSizeTest,
                         testing::Values(frame_size{600, 600, true}, frame_size{601, 333, true},
                                         frame_size{203, 401, true}, frame_size{7, 5, false}),
                         [](const testing::TestParamInfo<frame_size> &info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// Composed, the frame is premultiplied red on transparent black: a pixel of
// coverage a is (a, 0, 0, a), the balls' edges are partly covered, and the
// mask is the frame's alpha. With the outline off the whole window is
// opaque, the clear colour around the balls, their edges blended into it;
// off again, the frame is the plain one with its stencil mask.
TEST_F(SceneTest, ComposedFrameIsPremultipliedWithItsAlphaAsTheMask) {
    std::string red = write_map("scene_red.tga", 2, 2, [](int, int) { return rgb{255, 0, 0}; });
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
    std::vector<rgba> px = read_rgba(w, h);
    size_t opaque = 0, edge = 0, bad = 0, mask_wrong = 0;
    for (size_t i = 0; i < mask.size(); i++) {
        const rgba &p = px[i];
        bad += p.r != p.a || p.g != 0 || p.b != 0;
        opaque += p.a == 255;
        edge += p.a > 0 && p.a < 255;
        mask_wrong += mask[i] != p.a;
    }
    EXPECT_EQ(bad, 0u) << "not premultiplied red on transparent black";
    EXPECT_EQ(mask_wrong, 0u) << "the mask is the frame's alpha";
    EXPECT_GT(opaque, mask.size() / 50);
    EXPECT_GT(edge, 500u) << "the edges should blend";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    keyboard('S', 1);
    display();
    px = read_rgba(w, h);
    size_t see_through = 0, blended = 0, not_between = 0;
    for (const rgba &p : px) {
        see_through += p.a != 255;
        if (!(rgb{p.r, p.g, p.b} == clear) && !(rgb{p.r, p.g, p.b} == rgb{255, 0, 0})) {
            blended++;
            not_between += p.g != p.b || p.g > clear.g || p.r < clear.r;
        }
    }
    EXPECT_EQ(see_through, 0u) << "with the outline off the window is opaque";
    EXPECT_TRUE((rgb{px[0].r, px[0].g, px[0].b}) == clear) << "the clear colour in the corner";
    EXPECT_GT(blended, 500u) << "the edges should blend into the clear colour";
    EXPECT_EQ(not_between, 0u) << "a blend of red and the clear colour";

    keyboard('S', 1);
    set_composed(0);
    size_t calls = shell.shapes.size();
    display();
    ASSERT_EQ(shell.shapes.size(), calls + 1);
    EXPECT_TRUE(shell.shapes.back().mask == read_stencil(w, h));
    px = read_rgba(1, 1);
    EXPECT_TRUE((rgb{px[0].r, px[0].g, px[0].b}) == clear && px[0].a == 255)
        << "plain: opaque clear colour";
}

// A composed frame is the plain frame's picture wherever the silhouette is
// not: a pixel drawn, and its four neighbours too, has the plain frame's
// colour, opaque; one not drawn, nor its neighbours, is transparent black.
// Only along the outline are pixels partly covered, their colour
// premultiplied. The frame is the same whether its outline goes back by a
// copy or by points. Through every size, odd and tiny ones too, and a new
// context; each frame's mask is its own alpha.
TEST_F(SceneTest, ComposedFramesChangeOnlyTheOutline) {
    start(kWidth, kHeight);
    const int sizes[][2] = {{601, 333}, {1200, 1200}, {203, 401}, {7, 5}, {600, 600}};
    int step = 0;
    for (const auto &size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        ASSERT_EQ(egl_context_resize(w, h), 0);
        if (++step == 3) {
            // A new context in place of the old one, whose objects went with it.
            egl_context_close();
            ASSERT_EQ(egl_context_open(w, h), 0);
            context_replaced();
        }
        reshape(w, h);
        fake_now = scene.start_time + 1733 * (unsigned)step;
        set_composed(0);
        display();
        std::vector<unsigned char> drawn = read_stencil(w, h);
        std::vector<rgb> plain = read_colour(w, h);
        set_composed(1);
        display();
        ASSERT_FALSE(shell.shapes.empty());
        const std::vector<unsigned char> mask = shell.shapes.back().mask;
        ASSERT_EQ(mask.size(), (size_t)w * h);
        std::vector<rgba> px = read_rgba(w, h);
        size_t inside_changed = 0, outside_changed = 0, not_premultiplied = 0, partial = 0;
        size_t mask_wrong = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                const rgba &p = px[i];
                bool in = drawn[i] != 0, alike = true;
                const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; k++) {
                    int cx = std::min(std::max(nx[k], 0), w - 1);
                    int cy = std::min(std::max(ny[k], 0), h - 1);
                    alike = alike && (drawn[(size_t)cy * w + cx] != 0) == in;
                }
                if (alike && in) {
                    inside_changed += !(p == rgba{plain[i].r, plain[i].g, plain[i].b, 255});
                } else if (alike) {
                    outside_changed += !(p == rgba{0, 0, 0, 0});
                }
                not_premultiplied += p.r > p.a || p.g > p.a || p.b > p.a;
                partial += p.a > 0 && p.a < 255;
                mask_wrong += mask[i] != p.a;
            }
        }
        EXPECT_EQ(inside_changed, 0u);
        EXPECT_EQ(outside_changed, 0u);
        EXPECT_EQ(not_premultiplied, 0u);
        EXPECT_EQ(mask_wrong, 0u);
        if (w >= 200) {
            EXPECT_GT(partial, (size_t)(w + h)) << "the edges should blend";
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

        edge_use_copy(0);
        display();
        EXPECT_TRUE(read_rgba(w, h) == px) << "points draw the same frame";
        EXPECT_TRUE(shell.shapes.back().mask == mask);
        edge_use_copy(1);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// The alpha of a composed frame is the balls' coverage of each pixel: close
// to what sixteen samples a pixel give (the same frame drawn four times as
// large), much closer than the plain frame's one sample at the centre.
TEST_F(SceneTest, ComposedAlphaIsTheCoverage) {
    const int w = 600, h = 450, scale = 4;
    start(w * scale, h * scale);
    fake_now = scene.start_time + 5200;
    display();
    std::vector<unsigned char> fine = read_stencil(w * scale, h * scale);
    ASSERT_EQ(egl_context_resize(w, h), 0);
    reshape(w, h);
    display();
    std::vector<unsigned char> hard = read_stencil(w, h);
    set_composed(1);
    display();
    std::vector<rgba> px = read_rgba(w, h);
    double hard_error = 0, smooth_error = 0;
    size_t counted = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int samples = 0;
            for (int j = 0; j < scale; j++) {
                for (int i = 0; i < scale; i++) {
                    samples += fine[(size_t)(y * scale + j) * w * scale + x * scale + i] != 0;
                }
            }
            size_t p = (size_t)y * w + x;
            double truth = samples / (double)(scale * scale), alpha = px[p].a / 255.0;
            if ((samples > 0 && samples < scale * scale) || (alpha > 0 && alpha < 1)) {
                hard_error += fabs(truth - (hard[p] != 0));
                smooth_error += fabs(truth - alpha);
                counted++;
            }
        }
    }
    ASSERT_GT(counted, 1000u);
    EXPECT_LT(smooth_error, 0.6 * hard_error)
        << "mean errors " << smooth_error / counted << " against " << hard_error / counted;
}

// Without room for its smooth edges a composed frame keeps its hard ones,
// and says so once; with room again it smooths them, and a later failure
// is news again.
TEST_F(SceneTest, ComposedFrameWithoutRoomKeepsHardEdges) {
    REQUIRE_FAIL_ALLOC();
    start(kWidth, kHeight);
    set_composed(1);
    struct {
        int w, h;
        bool fail;
        const char *said;
    } steps[] = {
        {kWidth, kHeight, true, "failed to allocate the 600x600 frame's smooth edges\n"},
        {kWidth, kHeight, false, ""},
        {kWidth + 40, kHeight, true, "failed to allocate the 640x600 frame's smooth edges\n"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (s.fail ? " failing" : ""));
        ASSERT_EQ(egl_context_resize(s.w, s.h), 0);
        reshape(s.w, s.h);
        fail_alloc.size_limit = s.fail ? 4096 : 0; // the mask is there already
        testing::internal::CaptureStderr();
        for (int i = 0; i < 3; i++) {
            fake_now += 50;
            shell = shell_record();
            display();
            std::vector<rgba> px = read_rgba(s.w, s.h);
            ASSERT_EQ(shell.shapes.size(), 1u);
            size_t partial = 0, mask_wrong = 0;
            for (size_t p = 0; p < px.size(); p++) {
                partial += px[p].a > 0 && px[p].a < 255;
                mask_wrong += shell.shapes[0].mask[p] != px[p].a;
            }
            EXPECT_EQ(partial == 0, s.fail);
            EXPECT_EQ(mask_wrong, 0u);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.said);
        fail_alloc_reset();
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
        const struct mask_rect on = drawn_rect(read_stencil(size, size), size, size);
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
    std::string map = write_map("scene_updown.tga", 8, 8, [](int, int y) {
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
    place_balls({{0, 0, 3.4f, 2.4f}, {2.0f, 0, 0, 2.4f}});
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

// The outline key: 'S' (83) as the Win32 shell sends the letter, and 's'
// (115, also the code of F4).
class SceneShapeKeyTest : public SceneTest, public testing::WithParamInterface<int> {};

TEST_P(SceneShapeKeyTest, TogglesTheOutline) {
    const int key = GetParam();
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
    EXPECT_EQ(
        count_nonzero(std::vector<unsigned char>(scene.stencil, scene.stencil + kWidth * kHeight)),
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

INSTANTIATE_TEST_SUITE_P(Keys, SceneShapeKeyTest, testing::Values((int)'S', (int)'s'),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param == 'S' ? std::string("UpperS")
                                                      : std::string("LowerSOrF4");
                         });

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

// Composed frames take their buffers once for the window's size, and grow
// the list of the outline's pixels only when it gets longer than ever
// before: the same frames again allocate nothing.
TEST_F(SceneTest, ComposedFramesAllocateNothingOnceUnderWay) {
    start(kWidth, kHeight);
    set_composed(1);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        fail_alloc_reset();
        for (int i = 0; i < 8; i++) {
            fake_now = scene.start_time + 700 * (unsigned)i;
            display();
        }
        keyboard('S', 1);
        display();
        keyboard('S', 1);
        if (round == 1) {
            EXPECT_EQ(fail_alloc.allocs, 0);
            EXPECT_EQ(fail_alloc.frees, 0);
        }
    }
}

} // namespace
