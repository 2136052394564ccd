// The metaball model: the ball table, its motion and its field in scalar,
// SSE2 and AVX2 code, which all give the same bits.
#include <math.h>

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

void metaball_update(double sec) {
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

int metaball_cpu_has_avx2(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

int metaball_use_avx2 = metaball_cpu_has_avx2();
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

float metaball_eval(struct quarle *, float x, float y, float z) {
    return field(x, y, z);
}

void metaball_normal(float x, float y, float z, float n[3]) {
    const float delta = 0.01f;
    float val = field(x, y, z);
    n[0] = field(x + delta, y, z) - val;
    n[1] = field(x, y + delta, z) - val;
    n[2] = field(x, y, z + delta) - val;
}

void metaball_set_up_mesher(struct quarle *ms) {
    quarle_set_threshold(ms, 8);
    quarle_set_inside(ms, QUARLE_GREATER);
    // y runs from +3.5 down to -3.5, which makes the triangles clockwise as
    // seen from outside; the scene draws with clockwise front faces to match.
    quarle_set_bounds(ms, -3.5, 3.5, -3.5, 3.5, -3.5, 3.5);
    quarle_eval_func(ms, metaball_eval);
    // Each grid point evaluated once instead of once per cell around it: the
    // same triangles, bit for bit, for about a seventh of the field's work.
    quarle_set_shared_samples(ms, 1);
}
