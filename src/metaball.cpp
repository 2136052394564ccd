// The metaball model: the ball table, its motion and its field in scalar,
// SSE2 and AVX2 code, a point or a z line at a time, which all give the same
// bits.
#include <math.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "metaball.h"
#include "metaball_paths.h"
#include "quarle.h"

// clang-format off
struct metaball mballs[NUM_BALLS] = {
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
// can take all eight balls in two SSE or one AVX register. metaball_update()
// keeps them equal to the table.
static struct {
    alignas(32) float x[NUM_BALLS];
    alignas(32) float y[NUM_BALLS];
    alignas(32) float z[NUM_BALLS];
    alignas(32) float energy[NUM_BALLS];
} lanes;

// The normals of the points asked for since the balls last moved, so that the
// triangle corners that share a vertex (about six each) compute its normal
// once. Keyed by the point's bits and the update it was computed after; an
// entry of update 0 is empty.
enum { NORMAL_CACHE_SIZE = 4096 };
struct alignas(32) cached_normal {
    uint32_t key[3];
    uint32_t update;
    float n[3];
};
static struct cached_normal normal_cache[NORMAL_CACHE_SIZE];
static uint32_t update_count = 1;

void metaball_update(double sec) {
    if (++update_count == 0) {
        memset(normal_cache, 0, sizeof normal_cache); // 2^32 updates: the old 1 must not match
        update_count = 1;
    }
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
float metaball_field_scalar(float x, float y, float z) {
    float t[NUM_BALLS];
    for (int i = 0; i < NUM_BALLS; i++) {
        float dx = x - lanes.x[i], dy = y - lanes.y[i], dz = z - lanes.z[i];
        float dsq = dx * dx + dy * dy + dz * dz;
        t[i] = lanes.energy[i] / dsq;
    }
    float s0 = t[0] + t[4], s1 = t[1] + t[5], s2 = t[2] + t[6], s3 = t[3] + t[7];
    return (s0 + s2) + (s1 + s3);
}

// Along a z line the first two squares of each ball's distance stay the
// same: they are added once, as every path adds them first.
static void line_xy_terms(float x, float y, float dxy[NUM_BALLS]) {
    for (int i = 0; i < NUM_BALLS; i++) {
        float dx = x - lanes.x[i], dy = y - lanes.y[i];
        dxy[i] = dx * dx + dy * dy;
    }
}

void metaball_field_line_scalar(float x, float y, const float *z, int n, float *out) {
    float dxy[NUM_BALLS];
    line_xy_terms(x, y, dxy);
    for (int k = 0; k < n; k++) {
        float t[NUM_BALLS];
        for (int i = 0; i < NUM_BALLS; i++) {
            float dz = z[k] - lanes.z[i];
            t[i] = lanes.energy[i] / (dxy[i] + dz * dz);
        }
        float s0 = t[0] + t[4], s1 = t[1] + t[5], s2 = t[2] + t[6], s3 = t[3] + t[7];
        out[k] = (s0 + s2) + (s1 + s3);
    }
}

#ifdef METABALL_SSE2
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

__attribute__((target("avx2"))) float metaball_field_avx2(float x, float y, float z) {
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

float metaball_field_sse2(float x, float y, float z) {
    return field_sse2(x, y, z);
}

// The lanes hold points of the line, the loop runs over the balls: the
// terms of each point added in the fixed order, and no horizontal sums.
void metaball_field_line_sse2(float x, float y, const float *z, int n, float *out) {
    float dxy[NUM_BALLS];
    line_xy_terms(x, y, dxy);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128 pz = _mm_loadu_ps(z + k);
        __m128 t[NUM_BALLS];
        for (int i = 0; i < NUM_BALLS; i++) {
            __m128 dz = _mm_sub_ps(pz, _mm_set1_ps(lanes.z[i]));
            __m128 dsq = _mm_add_ps(_mm_set1_ps(dxy[i]), _mm_mul_ps(dz, dz));
            t[i] = _mm_div_ps(_mm_set1_ps(lanes.energy[i]), dsq);
        }
        __m128 s0 = _mm_add_ps(t[0], t[4]), s1 = _mm_add_ps(t[1], t[5]);
        __m128 s2 = _mm_add_ps(t[2], t[6]), s3 = _mm_add_ps(t[3], t[7]);
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_add_ps(s0, s2), _mm_add_ps(s1, s3)));
    }
    for (; k < n; k++) {
        out[k] = field_sse2(x, y, z[k]);
    }
}

__attribute__((target("avx2"))) void metaball_field_line_avx2(float x, float y, const float *z,
                                                              int n, float *out) {
    float dxy[NUM_BALLS];
    line_xy_terms(x, y, dxy);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256 pz = _mm256_loadu_ps(z + k);
        __m256 t[NUM_BALLS];
        for (int i = 0; i < NUM_BALLS; i++) {
            __m256 dz = _mm256_sub_ps(pz, _mm256_set1_ps(lanes.z[i]));
            __m256 dsq = _mm256_add_ps(_mm256_set1_ps(dxy[i]), _mm256_mul_ps(dz, dz));
            t[i] = _mm256_div_ps(_mm256_set1_ps(lanes.energy[i]), dsq);
        }
        __m256 s0 = _mm256_add_ps(t[0], t[4]), s1 = _mm256_add_ps(t[1], t[5]);
        __m256 s2 = _mm256_add_ps(t[2], t[6]), s3 = _mm256_add_ps(t[3], t[7]);
        _mm256_storeu_ps(out + k, _mm256_add_ps(_mm256_add_ps(s0, s2), _mm256_add_ps(s1, s3)));
    }
    if (k < n) {
        metaball_field_line_sse2(x, y, z + k, n - k, out + k);
    }
}

// Sixteen points a register; the last, partial one is masked.
__attribute__((target("avx512f"))) void metaball_field_line_avx512(float x, float y, const float *z,
                                                                   int n, float *out) {
    float dxy[NUM_BALLS];
    line_xy_terms(x, y, dxy);
    for (int k = 0; k < n; k += 16) {
        __mmask16 lanes_left = n - k >= 16 ? (__mmask16)0xffff : (__mmask16)((1u << (n - k)) - 1);
        __m512 pz = _mm512_maskz_loadu_ps(lanes_left, z + k);
        __m512 t[NUM_BALLS];
        for (int i = 0; i < NUM_BALLS; i++) {
            __m512 dz = _mm512_sub_ps(pz, _mm512_set1_ps(lanes.z[i]));
            __m512 dsq = _mm512_add_ps(_mm512_set1_ps(dxy[i]), _mm512_mul_ps(dz, dz));
            t[i] = _mm512_div_ps(_mm512_set1_ps(lanes.energy[i]), dsq);
        }
        __m512 s0 = _mm512_add_ps(t[0], t[4]), s1 = _mm512_add_ps(t[1], t[5]);
        __m512 s2 = _mm512_add_ps(t[2], t[6]), s3 = _mm512_add_ps(t[3], t[7]);
        _mm512_mask_storeu_ps(out + k, lanes_left,
                              _mm512_add_ps(_mm512_add_ps(s0, s2), _mm512_add_ps(s1, s3)));
    }
}

int metaball_cpu_has_avx2(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

int metaball_use_avx2 = metaball_cpu_has_avx2();

int metaball_cpu_has_avx512(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

int metaball_use_avx512 = metaball_cpu_has_avx512();
#endif

static float field(float x, float y, float z) {
#ifdef METABALL_SSE2
    if (metaball_use_avx2) {
        return metaball_field_avx2(x, y, z);
    }
    return field_sse2(x, y, z);
#else
    return metaball_field_scalar(x, y, z);
#endif
}

float metaball_field(float x, float y, float z) {
    return field(x, y, z);
}

void metaball_field_line(float x, float y, const float *z, int n, float *out) {
#ifdef METABALL_SSE2
    if (metaball_use_avx512) {
        metaball_field_line_avx512(x, y, z, n, out);
        return;
    }
    if (metaball_use_avx2) {
        metaball_field_line_avx2(x, y, z, n, out);
        return;
    }
    metaball_field_line_sse2(x, y, z, n, out);
#else
    metaball_field_line_scalar(x, y, z, n, out);
#endif
}

void metaball_eval_line(struct quarle *, float x, float y, const float *z, int n, float *val) {
    metaball_field_line(x, y, z, n, val);
}

float metaball_eval(struct quarle *, float x, float y, float z) {
    return field(x, y, z);
}

// The normal's step: its points are (x, y, z) and one step along each axis.
static const float normal_delta = 0.01f;

void metaball_normal_scalar(float x, float y, float z, float n[3]) {
    float val = metaball_field_scalar(x, y, z);
    n[0] = metaball_field_scalar(x + normal_delta, y, z) - val;
    n[1] = metaball_field_scalar(x, y + normal_delta, z) - val;
    n[2] = metaball_field_scalar(x, y, z + normal_delta) - val;
}

#ifdef METABALL_SSE2
// The four points of the normal in one register a coordinate, a point a lane.
static inline void normal_points(float x, float y, float z, __m128 *px, __m128 *py, __m128 *pz) {
    *px = _mm_setr_ps(x, x + normal_delta, x, x);
    *py = _mm_setr_ps(y, y, y + normal_delta, y);
    *pz = _mm_setr_ps(z, z, z, z + normal_delta);
}

static inline void normal_from_fields(__m128 v, float n[3]) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    n[0] = f[1] - f[0];
    n[1] = f[2] - f[0];
    n[2] = f[3] - f[0];
}

// The field at the four points at once, each point's terms added in the
// fixed order.
void metaball_normal_sse2(float x, float y, float z, float n[3]) {
    __m128 px, py, pz;
    normal_points(x, y, z, &px, &py, &pz);
    __m128 t[NUM_BALLS];
    for (int i = 0; i < NUM_BALLS; i++) {
        __m128 dx = _mm_sub_ps(px, _mm_set1_ps(lanes.x[i]));
        __m128 dy = _mm_sub_ps(py, _mm_set1_ps(lanes.y[i]));
        __m128 dz = _mm_sub_ps(pz, _mm_set1_ps(lanes.z[i]));
        __m128 dsq =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        t[i] = _mm_div_ps(_mm_set1_ps(lanes.energy[i]), dsq);
    }
    __m128 s0 = _mm_add_ps(t[0], t[4]), s1 = _mm_add_ps(t[1], t[5]);
    __m128 s2 = _mm_add_ps(t[2], t[6]), s3 = _mm_add_ps(t[3], t[7]);
    normal_from_fields(_mm_add_ps(_mm_add_ps(s0, s2), _mm_add_ps(s1, s3)), n);
}

// Ball i in the low half, ball i + 4 in the high half: the halves' sum is
// the first step of the fixed order.
__attribute__((target("avx2"))) void metaball_normal_avx2(float x, float y, float z, float n[3]) {
    __m128 qx, qy, qz;
    normal_points(x, y, z, &qx, &qy, &qz);
    __m256 px = _mm256_set_m128(qx, qx), py = _mm256_set_m128(qy, qy);
    __m256 pz = _mm256_set_m128(qz, qz);
    __m128 s[4];
    for (int i = 0; i < 4; i++) {
        __m256 dx = _mm256_sub_ps(
            px, _mm256_set_m128(_mm_set1_ps(lanes.x[i + 4]), _mm_set1_ps(lanes.x[i])));
        __m256 dy = _mm256_sub_ps(
            py, _mm256_set_m128(_mm_set1_ps(lanes.y[i + 4]), _mm_set1_ps(lanes.y[i])));
        __m256 dz = _mm256_sub_ps(
            pz, _mm256_set_m128(_mm_set1_ps(lanes.z[i + 4]), _mm_set1_ps(lanes.z[i])));
        __m256 dsq = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                                   _mm256_mul_ps(dz, dz));
        __m256 e = _mm256_set_m128(_mm_set1_ps(lanes.energy[i + 4]), _mm_set1_ps(lanes.energy[i]));
        __m256 t = _mm256_div_ps(e, dsq);
        s[i] = _mm_add_ps(_mm256_castps256_ps128(t), _mm256_extractf128_ps(t, 1));
    }
    normal_from_fields(_mm_add_ps(_mm_add_ps(s[0], s[2]), _mm_add_ps(s[1], s[3])), n);
}
#endif

static void normal_of(float x, float y, float z, float n[3]) {
#ifdef METABALL_SSE2
    if (metaball_use_avx2) {
        metaball_normal_avx2(x, y, z, n);
        return;
    }
    metaball_normal_sse2(x, y, z, n);
#else
    metaball_normal_scalar(x, y, z, n);
#endif
}

static uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// The normal is copied a float at a time, as the caller reads it: a wider
// copy makes the reads wait on it.
void metaball_normal(float x, float y, float z, float n[3]) {
    uint32_t kx = bits_of(x), ky = bits_of(y), kz = bits_of(z);
    uint32_t h = (kx * 0x9e3779b1u) ^ (ky * 0x85ebca77u) ^ (kz * 0xc2b2ae3du);
    struct cached_normal *c = &normal_cache[(h ^ h >> 15) % NORMAL_CACHE_SIZE];
    if (c->update == update_count && c->key[0] == kx && c->key[1] == ky && c->key[2] == kz) {
        n[0] = c->n[0];
        n[1] = c->n[1];
        n[2] = c->n[2];
        return;
    }
    normal_of(x, y, z, n);
    c->key[0] = kx;
    c->key[1] = ky;
    c->key[2] = kz;
    c->update = update_count;
    c->n[0] = n[0];
    c->n[1] = n[1];
    c->n[2] = n[2];
}

void metaball_set_up_mesher(struct quarle *ms) {
    quarle_set_threshold(ms, 8);
    quarle_set_inside(ms, QUARLE_GREATER);
    // y runs from +3.5 down to -3.5, which makes the triangles clockwise as
    // seen from outside; the scene draws with clockwise front faces to match.
    quarle_set_bounds(ms, -3.5, 3.5, -3.5, 3.5, -3.5, 3.5);
    quarle_eval_func(ms, metaball_eval);
    quarle_eval_line_func(ms, metaball_eval_line);
    // Each grid point evaluated once instead of once per cell around it: the
    // same triangles, bit for bit, for about a seventh of the field's work.
    quarle_set_shared_samples(ms, 1);
}
