// The metaball scene: eight balls on elliptical paths, their field and the
// polygonizer callbacks, the OpenGL set-up, the frame with its stencil
// silhouette, and the keys.
#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glu.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <immintrin.h>
#define SCENE_SSE2 1
#endif

#include "scene.h"
#include "cmdline.h"
#include "quarle.h"
#include "image.h"
#include "timer.h"
#include "img_refmap.h"

struct metaball {
    float x, y, z;
    float energy;
    float path_scale[3];
    float path_offset[3];
    float phase_offset;
    float speed;
};

enum { NUM_BALLS = 8 };

// clang-format off
static struct metaball mballs[NUM_BALLS] = {
    {0, 0, 0, 2.18038f, {1.09157f, 1.69766f, 1}, {0.622818f, 0.905624f, 0}, 1.24125f, 0.835223f},
    {0, 0, 0, 2.03646f, {0.916662f, 1.2161f, 1}, {0.118734f, 0.283516f, 0}, 2.29201f, 1.0134f},
    {0, 0, 0, 2.40446f, {1.87429f, 1.57595f, 1}, {0.298566f, -0.788474f, 0}, 3.8137f, 0.516301f},
    {0, 0, 0, 0.985774f, {0.705847f, 0.735019f, 1}, {0.669189f, -0.217922f, 0}, 0.815497f, 0.608809f},
    {0, 0, 0, 2.49785f, {0.827385f, 1.75867f, 1}, {0.0284513f, 0.247808f, 0}, 1.86002f, 1.13755f},
    {0, 0, 0, 1.54857f, {1.24037f, 0.938775f, 1}, {1.04011f, 0.596987f, 0}, 3.30964f, 1.26991f},
    {0, 0, 0, 1.30046f, {1.83729f, 1.02869f, 1}, {-0.476708f, 0.676994f, 0}, 5.77441f, 0.569755f},
    {0, 0, 0, 2.39865f, {1.28899f, 0.788321f, 1}, {-0.910677f, 0.359099f, 0}, 5.5935f, 0.848893f},
};
// clang-format on

// The centres and energies again, one array per component, so that the field
// can take all eight balls in two SSE or one AVX register. update() keeps
// them equal to the table.
static struct {
    alignas(32) float x[NUM_BALLS];
    alignas(32) float y[NUM_BALLS];
    alignas(32) float z[NUM_BALLS];
    alignas(32) float energy[NUM_BALLS];
} lanes;

static struct quarle *mesher;
static int view_width, view_height; // the last reshape's
static unsigned char *stencil;
static unsigned int tex;
static int use_shape = 1;
static unsigned int start_time;
static GLenum reported_gl_error = GL_NO_ERROR;

// The bounds of the frame's vertices as seen from the eye: x / d and y / d,
// where d = 8 - z is the depth in front of it, and the largest z.
static struct { float umin, umax, vmin, vmax, zmax; } drawn;

// A window rectangle in pixels, half-open: columns x0 to x1 - 1, rows y0 to
// y1 - 1 counted from the bottom.
struct mask_rect {
    int x0, y0, x1, y1;
};

// The part of the mask that may hold nonzero bytes; all of it outside is 0.
static struct mask_rect mask_dirty;

static void update(double sec) {
    for (int i = 0; i < NUM_BALLS; i++) {
        struct metaball *b = &mballs[i];
        double t = sec * b->speed + b->phase_offset;
        double c = cos(t), s = sin(t);
        b->x = (float)(b->path_offset[0] + b->path_scale[0] * c);
        b->y = (float)(b->path_offset[1] + b->path_scale[1] * s);
        b->z = (float)(b->path_offset[2] - b->path_scale[2] * c);
        lanes.x[i] = b->x;
        lanes.y[i] = b->y;
        lanes.z[i] = b->z;
        lanes.energy[i] = b->energy;
    }
}

// The field is the sum of energy / distance^2 over the balls. Every code path
// adds the eight terms t0..t7 in the one order
//     ((t0 + t4) + (t2 + t6)) + ((t1 + t5) + (t3 + t7)),
// which is how a 4-wide horizontal sum falls out, so that all paths (and the
// 32-bit Windows build) produce the same bits.
[[maybe_unused]] static float field_scalar(float x, float y, float z) {
    float t[NUM_BALLS];
    for (int i = 0; i < NUM_BALLS; i++) {
        float dx = x - lanes.x[i], dy = y - lanes.y[i], dz = z - lanes.z[i];
        float dsq = dx * dx + dy * dy + dz * dz;
        t[i] = lanes.energy[i] / dsq;
    }
    float s0 = t[0] + t[4], s1 = t[1] + t[5], s2 = t[2] + t[6], s3 = t[3] + t[7];
    return (s0 + s2) + (s1 + s3);
}

#ifdef SCENE_SSE2
static inline __m128 field_terms4(__m128 px, __m128 py, __m128 pz, int first) {
    __m128 dx = _mm_sub_ps(px, _mm_load_ps(lanes.x + first));
    __m128 dy = _mm_sub_ps(py, _mm_load_ps(lanes.y + first));
    __m128 dz = _mm_sub_ps(pz, _mm_load_ps(lanes.z + first));
    __m128 dsq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    return _mm_div_ps(_mm_load_ps(lanes.energy + first), dsq);
}

// (t0+t4, t1+t5, t2+t6, t3+t7) to the fixed order's single sum.
static inline float field_hsum(__m128 s) {
    __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1)));
}

static inline float field_sse2(float x, float y, float z) {
    __m128 px = _mm_set1_ps(x), py = _mm_set1_ps(y), pz = _mm_set1_ps(z);
    __m128 lo = field_terms4(px, py, pz, 0);
    __m128 hi = field_terms4(px, py, pz, 4);
    return field_hsum(_mm_add_ps(lo, hi));
}

__attribute__((target("avx2"))) static float field_avx2(float x, float y, float z) {
    __m256 dx = _mm256_sub_ps(_mm256_set1_ps(x), _mm256_loadu_ps(lanes.x));
    __m256 dy = _mm256_sub_ps(_mm256_set1_ps(y), _mm256_loadu_ps(lanes.y));
    __m256 dz = _mm256_sub_ps(_mm256_set1_ps(z), _mm256_loadu_ps(lanes.z));
    __m256 dsq = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                               _mm256_mul_ps(dz, dz));
    __m256 t = _mm256_div_ps(_mm256_loadu_ps(lanes.energy), dsq);
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1));
    __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_add_ss(h, _mm_shuffle_ps(h, h, 1)));
}

static int cpu_has_avx2(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

static int field_use_avx2 = cpu_has_avx2();
#endif

static float field(float x, float y, float z) {
#ifdef SCENE_SSE2
    if (field_use_avx2) {
        return field_avx2(x, y, z);
    }
    return field_sse2(x, y, z);
#else
    return field_scalar(x, y, z);
#endif
}

static float eval(struct quarle *, float x, float y, float z) {
    return field(x, y, z);
}

// The normal is a forward difference towards higher field values (into the
// balls); GL_NORMALIZE scales it, and the sphere map does not care about its
// sign.
static void vertex(struct quarle *, float x, float y, float z) {
    const float delta = 0.01f;
    float val = field(x, y, z);
    float dfdx = field(x + delta, y, z) - val;
    float dfdy = field(x, y + delta, z) - val;
    float dfdz = field(x, y, z + delta) - val;
    glNormal3f(dfdx, dfdy, dfdz);
    glVertex3f(x, y, z);
    float inv_depth = 1 / (8 - z);
    float u = x * inv_depth, v = y * inv_depth;
    drawn.umin = u < drawn.umin ? u : drawn.umin;
    drawn.umax = u > drawn.umax ? u : drawn.umax;
    drawn.vmin = v < drawn.vmin ? v : drawn.vmin;
    drawn.vmax = v > drawn.vmax ? v : drawn.vmax;
    drawn.zmax = z > drawn.zmax ? z : drawn.zmax;
}

static void forget_drawn(void) {
    drawn.umin = drawn.vmin = HUGE_VALF;
    drawn.umax = drawn.vmax = drawn.zmax = -HUGE_VALF;
}

static void upload_texture(void) {
    struct image *img = NULL;
    if (tex_fname) {
        img = load_image(tex_fname);
        if (!img) {
            fprintf(stderr, "failed to load image file: %s\n", tex_fname);
        }
    }

    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (img) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img->width, img->height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, img->pixels);
        free_image(img);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img_refmap.width, img_refmap.height, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, img_refmap.pixels);
    }
}

int init(void) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glStencilFunc(GL_ALWAYS, 0, 0xffffffff);

    upload_texture();
    glEnable(GL_TEXTURE_2D);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);

    // Flip t so that the map's first row, the top of the picture, is up.
    glMatrixMode(GL_TEXTURE);
    glScalef(1, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    mesher = quarle_create();
    if (!mesher) {
        fprintf(stderr, "failed to create the polygonizer\n");
        return -1;
    }
    quarle_set_threshold(mesher, 8);
    quarle_set_inside(mesher, QUARLE_GREATER);
    // y runs from +3.5 down to -3.5, which makes the triangles clockwise as
    // seen from outside; display() draws with clockwise front faces to match.
    quarle_set_bounds(mesher, -3.5, 3.5, -3.5, 3.5, -3.5, 3.5);
    quarle_eval_func(mesher, eval);
    quarle_vertex_func(mesher, vertex);
    // Each grid point evaluated once instead of once per cell around it: the
    // same triangles, bit for bit, for about a seventh of the field's work.
    quarle_set_shared_samples(mesher, 1);

    start_time = get_time_msec();
    return 0;
}

static const char *gl_error_name(GLenum err) {
    switch (err) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case 0x0506:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "unknown error";
    }
}

// A pending error is reported once, not every frame: an error that the
// texture upload leaves behind would otherwise flood the stream.
static void check_gl_error(void) {
    GLenum err = glGetError();
    if (err != GL_NO_ERROR && err != reported_gl_error) {
        fprintf(stderr, "OpenGL error: %s (0x%04X)\n", gl_error_name(err), (unsigned int)err);
        reported_gl_error = err;
    }
}

static struct mask_rect whole_mask(void) {
    struct mask_rect r = {0, 0, view_width, view_height};
    return r;
}

static int rect_is_empty(struct mask_rect r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

static int clamp_pixel(double v, int size) {
    return v <= 0 ? 0 : v >= size ? size : (int)v;
}

// A rectangle that holds every fragment of the frame's triangles, from the
// bounds of their corners. Why it is conservative:
// - Every corner has z <= zmax; the box ends at z = 3.5, so its depth
//   d = 8 - z is at least 4.5, far beyond the near plane at 0.5 (the rectangle
//   is the whole window should that ever fail). No triangle is cut by the
//   near plane, and with d > 0 the perspective division maps each triangle
//   onto the triangle of its projected corners.
// - A fragment's pixel centre lies inside that projected triangle, hence
//   within the range of its corners' window coordinates.
// - A corner's window x is w / 2 + s x / d with s = h cot(22.5 deg) / 2
//   (gluPerspective(45, w / h) and the viewport), its y is h / 2 + s y / d,
//   and x / d, y / d lie within the bounds.
// - The single-precision arithmetic here and in OpenGL's transform, and the
//   rasterizer's sub-pixel snapping, move a corner by a small fraction of a
//   pixel. The floor and the ceiling alone would do in exact arithmetic; the
//   margin of two pixels beyond them covers the rounding many times over.
static struct mask_rect drawn_rect(void) {
    struct mask_rect r = {0, 0, 0, 0};
    if (!(drawn.umin <= drawn.umax)) {
        return r; // no triangles
    }
    if (!(drawn.zmax <= 7)) {
        return whole_mask();
    }
    const double cot_half_fov = 2.414213562373095; // 1 + sqrt(2)
    const double margin = 2;
    double s = 0.5 * view_height * cot_half_fov;
    double lo[2] = {drawn.umin, drawn.vmin}, hi[2] = {drawn.umax, drawn.vmax};
    int size[2] = {view_width, view_height}, from[2], to[2];
    for (int i = 0; i < 2; i++) {
        double mid = 0.5 * size[i];
        from[i] = clamp_pixel(floor(mid + s * lo[i]) - margin, size[i]);
        to[i] = clamp_pixel(ceil(mid + s * hi[i]) + margin, size[i]);
    }
    r.x0 = from[0];
    r.y0 = from[1];
    r.x1 = to[0];
    r.y1 = to[1];
    return r;
}

static void zero_span(int y, int x0, int x1) {
    if (x0 < x1) {
        memset(stencil + (size_t)y * (size_t)view_width + (size_t)x0, 0, (size_t)(x1 - x0));
    }
}

// Zeroes the bytes of the old rectangle that the new one does not cover.
static void zero_outside(struct mask_rect old, struct mask_rect keep) {
    if (rect_is_empty(old)) {
        return;
    }
    for (int y = old.y0; y < old.y1; y++) {
        if (rect_is_empty(keep) || y < keep.y0 || y >= keep.y1) {
            zero_span(y, old.x0, old.x1);
        } else {
            zero_span(y, old.x0, keep.x0 < old.x1 ? keep.x0 : old.x1);
            zero_span(y, keep.x1 > old.x0 ? keep.x1 : old.x0, old.x1);
        }
    }
}

// The stencil buffer into the mask: only the rectangle that the frame can
// have drawn in is read, the rest of the mask is kept at 0.
static void read_mask(void) {
    struct mask_rect r = drawn_rect();
    zero_outside(mask_dirty, r);
    mask_dirty = r;
    // Rows of exactly view_width bytes, whatever the width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (rect_is_empty(r)) {
        return;
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, view_width);
    unsigned char *first = stencil + (size_t)r.y0 * (size_t)view_width + (size_t)r.x0;
    glReadPixels(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void display(void) {
    unsigned int msec = get_time_msec() - start_time;
    update(msec * 0.001);

    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -8);

    glFrontFace(GL_CW);

    forget_drawn();
    glBegin(GL_TRIANGLES);
    quarle_polygonize(mesher);
    glEnd();

    swap_buffers();
    check_gl_error();

    // Without a mask buffer (a failed allocation, or an empty window) there is
    // nothing to read back into and no shape to cut.
    if (use_shape && stencil) {
        read_mask();
        window_shape(stencil, view_width, view_height);
    }
}

// The mask follows the size even when no GL context is current yet: only the
// GL calls depend on one.
static void resize_mask(int x, int y) {
    if (x == view_width && y == view_height && (stencil || x <= 0 || y <= 0)) {
        return;
    }
    free(stencil);
    stencil = NULL;
    view_width = x;
    view_height = y;
    // A new buffer's bytes are undefined until the next read-back sets them.
    mask_dirty = whole_mask();
    if (x <= 0 || y <= 0) {
        return;
    }
    // A size whose byte count does not fit a size_t (32-bit builds) fails
    // like an allocation.
    if ((size_t)y <= SIZE_MAX / (size_t)x) {
        stencil = (unsigned char *)malloc((size_t)x * (size_t)y);
    }
    if (!stencil) {
        fprintf(stderr, "failed to allocate the %dx%d window mask\n", x, y);
    }
}

void reshape(int x, int y) {
    glViewport(0, 0, x, y);

    // An empty window has no aspect ratio; any finite one will do.
    double aspect = x > 0 && y > 0 ? (double)x / (double)y : 1.0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, aspect, 0.5, 100);

    resize_mask(x, y);
}

void keyboard(int key, int pressed) {
    if (!pressed) {
        return;
    }
    switch (key) {
    // 'q' and 's' are also the codes of F2 and F4, which therefore quit and
    // toggle too.
    case KEY_ESCAPE:
    case 'Q':
    case 'q':
        quit();
        break;
    case 'S':
    case 's':
        use_shape = !use_shape;
        // While the outline is off nothing keeps the mask up; the first
        // read-back after it comes back on rewrites every byte.
        mask_dirty = whole_mask();
        if (!use_shape) {
            window_shape(NULL, view_width, view_height);
        }
        break;
    default:
        break;
    }
}

void cleanup(void) {
    quarle_free(mesher);
    mesher = NULL;
}
