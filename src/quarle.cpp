#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "quarle.h"
#include "mcubes.h"

typedef float vec3[3];

struct quarle {
    vec3 min, max;
    int res[3];
    float thres;
    quarle_eval_func_t eval;
    quarle_eval_line_func_t eval_line;
    quarle_vertex_func_t vertex;
    quarle_normal_func_t normal;
    void *udata;
    float dx, dy, dz;
    int flip;
    // Shared samples: each grid point evaluated once per run. The buffer (see
    // samples_layout) follows the setting and the resolution, and stays put
    // while a run that uses it is busy.
    int shared;
    void *samples;
    size_t samples_cap; // bytes
    int busy;
};

static void quarle_init(struct quarle *ms) {
    for (int i = 0; i < 3; i++) {
        ms->min[i] = -1.0f;
        ms->max[i] = 1.0f;
        ms->res[i] = 40;
    }
    ms->thres = 0.0f;
    ms->eval = 0;
    ms->eval_line = 0;
    ms->vertex = 0;
    ms->normal = 0;
    ms->udata = 0;
    ms->dx = ms->dy = ms->dz = 0.001f;
    ms->flip = 0;
    ms->shared = 0;
    ms->samples = 0;
    ms->samples_cap = 0;
    ms->busy = 0;
}

struct quarle *quarle_create(void) {
    struct quarle *ms = (struct quarle *)malloc(sizeof *ms);
    if (!ms) {
        return 0;
    }
    quarle_init(ms);
    return ms;
}

void quarle_free(struct quarle *ms) {
    if (ms) {
        free(ms->samples);
    }
    free(ms);
}

// The shared-samples buffer of a grid: two x planes of above-threshold bits
// (one bit per grid point, a z line in words of 64), two x planes of field
// values, and the plane positions along x, y and z.
struct samples_layout {
    size_t words;     // bit words per z line
    size_t bit_plane; // words per x plane
    size_t val_plane; // floats per x plane
    size_t bytes;     // 0 when the grid has no cells
};

// 0 when the buffer could not be held in memory at all.
static int samples_layout(const int *res, struct samples_layout *l) {
    l->words = l->bit_plane = l->val_plane = l->bytes = 0;
    if (res[0] < 2 || res[1] < 2 || res[2] < 2) {
        return 1;
    }
    uint64_t nx = res[0], ny = res[1], nz = res[2];
    uint64_t words = (nz + 63) / 64;
    // Sized in double first: once that is well inside the limit, the exact
    // count cannot overflow.
    double approx = 16.0 * ny * words + 4.0 * (2.0 * ny * nz + nx + ny + nz);
    if (approx > (double)PTRDIFF_MAX / 2.0) {
        return 0;
    }
    uint64_t bytes =
        2 * ny * words * sizeof(uint64_t) + (2 * ny * nz + nx + ny + nz) * sizeof(float);
    l->words = (size_t)words;
    l->bit_plane = (size_t)(ny * words);
    l->val_plane = (size_t)(ny * nz);
    l->bytes = (size_t)bytes;
    return 1;
}

static void reserve_samples(struct quarle *ms) {
    if (ms->busy) {
        return; // the run that uses the buffer redoes this when it ends
    }
    if (!ms->shared) {
        free(ms->samples);
        ms->samples = 0;
        ms->samples_cap = 0;
        return;
    }
    struct samples_layout l;
    int fits = samples_layout(ms->res, &l);
    if (fits && l.bytes <= ms->samples_cap) {
        return;
    }
    free(ms->samples);
    ms->samples = fits ? malloc(l.bytes) : 0;
    ms->samples_cap = ms->samples ? l.bytes : 0;
    if (!ms->samples) {
        fputs("failed to allocate shared samples\n", stderr);
    }
}

void quarle_set_shared_samples(struct quarle *ms, int on) {
    ms->shared = on != 0;
    reserve_samples(ms);
}

int quarle_get_shared_samples(struct quarle *ms) {
    return ms->shared;
}

void quarle_set_user_data(struct quarle *ms, void *udata) {
    ms->udata = udata;
}

void *quarle_get_user_data(struct quarle *ms) {
    return ms->udata;
}

void quarle_set_inside(struct quarle *ms, int inside) {
    switch (inside) {
    case QUARLE_GREATER:
        ms->flip = 0;
        break;
    case QUARLE_LESS:
        ms->flip = 1;
        break;
    default:
        fputs("quarle_inside expects QUARLE_GREATER or QUARLE_LESS\n", stderr);
    }
}

int quarle_get_inside(struct quarle *ms) {
    return ms->flip ? QUARLE_LESS : QUARLE_GREATER;
}

void quarle_eval_func(struct quarle *ms, quarle_eval_func_t func) {
    ms->eval = func;
    ms->eval_line = 0;
}

void quarle_eval_line_func(struct quarle *ms, quarle_eval_line_func_t func) {
    ms->eval_line = func;
}

void quarle_vertex_func(struct quarle *ms, quarle_vertex_func_t func) {
    ms->vertex = func;
}

void quarle_normal_func(struct quarle *ms, quarle_normal_func_t func) {
    ms->normal = func;
}

void quarle_set_bounds(struct quarle *ms, float xmin, float ymin, float zmin, float xmax,
                       float ymax, float zmax) {
    ms->min[0] = xmin;
    ms->min[1] = ymin;
    ms->min[2] = zmin;
    ms->max[0] = xmax;
    ms->max[1] = ymax;
    ms->max[2] = zmax;
}

void quarle_get_bounds(struct quarle *ms, float *xmin, float *ymin, float *zmin, float *xmax,
                       float *ymax, float *zmax) {
    *xmin = ms->min[0];
    *ymin = ms->min[1];
    *zmin = ms->min[2];
    *xmax = ms->max[0];
    *ymax = ms->max[1];
    *zmax = ms->max[2];
}

void quarle_set_resolution(struct quarle *ms, int xres, int yres, int zres) {
    ms->res[0] = xres;
    ms->res[1] = yres;
    ms->res[2] = zres;
    reserve_samples(ms);
}

void quarle_get_resolution(struct quarle *ms, int *xres, int *yres, int *zres) {
    *xres = ms->res[0];
    *yres = ms->res[1];
    *zres = ms->res[2];
}

void quarle_set_threshold(struct quarle *ms, float thres) {
    ms->thres = thres;
}

float quarle_get_threshold(struct quarle *ms) {
    return ms->thres;
}

// Corner n of a cell as steps along x, y and z: 0 the cell's near plane on
// that axis, 1 its far one.
static const int corner_steps[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                       {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};

// What one run works with. The field functions are taken once at the start,
// so a callback that clears one cannot leave the run calling a null pointer.
struct quarle_run {
    struct quarle *ms;
    quarle_eval_func_t eval;
    quarle_eval_line_func_t eval_line;
};

// A cell as process_cube reads it: corner n, at steps (sx, sy, sz), lies at
// (x[sx], y[sy], z[sz]) with the value line[2 sx + sy][sz]. Read in place
// from the planes and lines, not copied.
struct cell {
    const float *x, *y, *z;
    const float *line[4];
};

static float corner_value(const struct cell *c, int n) {
    const int *s = corner_steps[n];
    return c->line[2 * s[0] + s[1]][s[2]];
}

static unsigned int mc_bitcode(const struct cell *c, float thres) {
    unsigned int code = 0;
    for (int n = 0; n < 8; n++) {
        if (corner_value(c, n) > thres) {
            code |= 1u << n;
        }
    }
    return code;
}

// Minus the central difference, so that the normal points towards lower
// field values; flipped with the inside sense so it always points outwards.
static void emit_normal(struct quarle_run *run, quarle_normal_func_t normal, float x, float y,
                        float z) {
    struct quarle *ms = run->ms;
    float fx0 = run->eval(ms, x - ms->dx, y, z);
    float fx1 = run->eval(ms, x + ms->dx, y, z);
    float fy0 = run->eval(ms, x, y - ms->dy, z);
    float fy1 = run->eval(ms, x, y + ms->dy, z);
    float fz0 = run->eval(ms, x, y, z - ms->dz);
    float fz1 = run->eval(ms, x, y, z + ms->dz);
    float nx = fx0 - fx1, ny = fy0 - fy1, nz = fz0 - fz1;
    if (ms->flip) {
        nx = -nx;
        ny = -ny;
        nz = -nz;
    }
    normal(ms, nx, ny, nz);
}

#if defined(__SSE2__)
static inline __m128 lerp4(__m128 a, __m128 b, __m128 t) {
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t));
}

// (p[1], p[2], p[3], p[0]): each lane's next corner around a face.
static inline __m128 next4(__m128 p) {
    return _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 3, 2, 1));
}

// All twelve edges at once, four a register, with the arithmetic of the plain
// loop in every lane: edges 0-3 run round the near x face, 4-7 round the far
// one, 8-11 from the near face's corners to the far one's. Edges that are not
// crossed are computed and never read.
static void edge_vertices(const struct cell *c, float thres, int, float *vx, float *vy, float *vz) {
    __m128 t = _mm_set1_ps(thres);
    // Corners 0-3 and 4-7: the value, y and z; x is the face's.
    __m128 near = _mm_setr_ps(c->line[0][0], c->line[0][1], c->line[1][1], c->line[1][0]);
    __m128 far = _mm_setr_ps(c->line[2][0], c->line[2][1], c->line[3][1], c->line[3][0]);
    __m128 y = _mm_setr_ps(c->y[0], c->y[0], c->y[1], c->y[1]);
    __m128 z = _mm_setr_ps(c->z[0], c->z[1], c->z[1], c->z[0]);
    __m128 x0 = _mm_set1_ps(c->x[0]), x1 = _mm_set1_ps(c->x[1]);
    __m128 ny = next4(y), nz = next4(z);

    __m128 t0 = _mm_div_ps(_mm_sub_ps(t, near), _mm_sub_ps(next4(near), near));
    _mm_storeu_ps(vx, lerp4(x0, x0, t0));
    _mm_storeu_ps(vy, lerp4(y, ny, t0));
    _mm_storeu_ps(vz, lerp4(z, nz, t0));
    __m128 t1 = _mm_div_ps(_mm_sub_ps(t, far), _mm_sub_ps(next4(far), far));
    _mm_storeu_ps(vx + 4, lerp4(x1, x1, t1));
    _mm_storeu_ps(vy + 4, lerp4(y, ny, t1));
    _mm_storeu_ps(vz + 4, lerp4(z, nz, t1));
    __m128 t2 = _mm_div_ps(_mm_sub_ps(t, near), _mm_sub_ps(far, near));
    _mm_storeu_ps(vx + 8, lerp4(x0, x1, t2));
    _mm_storeu_ps(vy + 8, lerp4(y, y, t2));
    _mm_storeu_ps(vz + 8, lerp4(z, z, t2));
}
#else
// The two corners at the ends of each cell edge; vertices are interpolated
// from the first.
static const int pidx[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The vertex on each crossed edge, interpolated from the edge's first corner.
static void edge_vertices(const struct cell *c, float thres, int mask, float *vx, float *vy,
                          float *vz) {
    for (unsigned int m = (unsigned int)mask; m; m &= m - 1) {
        int e = __builtin_ctz(m);
        const int *sa = corner_steps[pidx[e][0]], *sb = corner_steps[pidx[e][1]];
        float va = corner_value(c, pidx[e][0]), vb = corner_value(c, pidx[e][1]);
        float t = (thres - va) / (vb - va);
        float xa = c->x[sa[0]], ya = c->y[sa[1]], za = c->z[sa[2]];
        vx[e] = xa + (c->x[sb[0]] - xa) * t;
        vy[e] = ya + (c->y[sb[1]] - ya) * t;
        vz[e] = za + (c->z[sb[2]] - za) * t;
    }
}

#endif

// The vertices are kept one array a coordinate: each is written and read a
// float at a time.
static void process_cube(struct quarle_run *run, const struct cell *c) {
    struct quarle *ms = run->ms;
    float thres = ms->thres;
    unsigned int code = mc_bitcode(c, thres);
    if (ms->flip) {
        code ^= 255;
    }

    int mask = mc_edge_table[code];
    if (!mask) {
        return;
    }

    float vx[12], vy[12], vz[12];
    edge_vertices(c, thres, mask, vx, vy, vz);

    const int *row = mc_tri_table[code];
    for (int i = 0; row[i] != -1; i += 3) {
        for (int k = 0; k < 3; k++) {
            int e = row[i + k];
            quarle_normal_func_t normal = ms->normal;
            if (normal) {
                emit_normal(run, normal, vx[e], vy[e], vz[e]);
            }
            quarle_vertex_func_t vertex = ms->vertex;
            if (vertex) {
                vertex(ms, vx[e], vy[e], vz[e]);
            }
        }
    }
}

// The corners of the plain pattern: each plane of the cell as pos + sz * 0
// and pos + sz * 1, each corner evaluated in turn.
static void process_cell(struct quarle_run *run, const vec3 pos, const vec3 sz) {
    float plane[3][2], val[4][2];
    for (int a = 0; a < 3; a++) {
        plane[a][0] = pos[a] + sz[a] * 0.0f;
        plane[a][1] = pos[a] + sz[a] * 1.0f;
    }
    for (int n = 0; n < 8; n++) {
        const int *s = corner_steps[n];
        val[2 * s[0] + s[1]][s[2]] =
            run->eval(run->ms, plane[0][s[0]], plane[1][s[1]], plane[2][s[2]]);
    }
    struct cell c = {plane[0], plane[1], plane[2], {val[0], val[1], val[2], val[3]}};
    process_cube(run, &c);
}

// A running sum per axis, as the grid has always been stepped: the sample
// planes lie at min + n * delta only up to its rounding.
static void polygonize_cells(struct quarle_run *run, const int *res, const vec3 min,
                             const vec3 delta) {
    vec3 pos;
    pos[0] = min[0];
    for (int i = 0; i + 1 < res[0]; i++) {
        pos[1] = min[1];
        for (int j = 0; j + 1 < res[1]; j++) {
            pos[2] = min[2];
            for (int k = 0; k + 1 < res[2]; k++) {
                process_cell(run, pos, delta);
                pos[2] += delta[2];
            }
            pos[1] += delta[1];
        }
        pos[0] += delta[0];
    }
}

static int same_bits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// The plane positions along one axis, as the cells compute their corners:
// plane n is the far corner of cell n - 1 and the near corner of cell n.
// Returns 0 when those two differ anywhere (a cell size that is not finite
// turns the near corner into NaN), since a plane is then not one point set.
static int plane_positions(float min, float delta, int res, float *plane) {
    float pos = min;
    for (int n = 0; n + 1 < res; n++) {
        float near = pos + delta * 0.0f;
        float far = pos + delta * 1.0f;
        if (n == 0) {
            plane[0] = near;
        } else if (!same_bits(near, plane[n])) {
            return 0;
        }
        plane[n + 1] = far;
        pos += delta;
    }
    return 1;
}

// One x plane of the grid, and which of its points lie above the threshold.
struct sampled_plane {
    float *val;
    uint64_t *above;
};

// The bits of the values of a z line above the threshold, each word made in
// a register.
static void mark_above(const float *val, int nz, float thres, uint64_t *above, size_t words) {
    for (size_t w = 0; w < words; w++) {
        int k = (int)(64 * w);
        int end = nz - k < 64 ? nz : k + 64;
        uint64_t word = 0;
#if defined(__SSE2__)
        // Four values a compare; words begin at multiples of four.
        __m128 t = _mm_set1_ps(thres);
        for (; k + 4 <= end; k += 4) {
            unsigned int m = (unsigned int)_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(val + k), t));
            word |= (uint64_t)m << (k & 63);
        }
#endif
        for (; k < end; k++) {
            if (val[k] > thres) {
                word |= (uint64_t)1 << (k & 63);
            }
        }
        above[w] = word;
    }
}

static void sample_plane(struct quarle_run *run, float x, const float *y, int ny, const float *z,
                         int nz, size_t words, struct sampled_plane plane) {
    float thres = run->ms->thres;
    for (int j = 0; j < ny; j++) {
        float *val = plane.val + (size_t)j * nz;
        if (run->eval_line) {
            run->eval_line(run->ms, x, y[j], z, nz, val);
        } else {
            for (int k = 0; k < nz; k++) {
                val[k] = run->eval(run->ms, x, y[j], z[k]);
            }
        }
        mark_above(val, nz, thres, plane.above + j * words, words);
    }
}

// Word w of the cells along a z line whose corners are not all on one side,
// from the bits of the four lines at the cells' corners: bit b stands for
// cell 64 w + b, whose corners are points 64 w + b and 64 w + b + 1 of each.
static uint64_t crossed_cells(const uint64_t *const line[4], size_t w, size_t words, int ncells) {
    uint64_t all = line[0][w] & line[1][w] & line[2][w] & line[3][w];
    uint64_t any = line[0][w] | line[1][w] | line[2][w] | line[3][w];
    uint64_t all_next = 0, any_next = 0;
    if (w + 1 < words) {
        all_next = line[0][w + 1] & line[1][w + 1] & line[2][w + 1] & line[3][w + 1];
        any_next = line[0][w + 1] | line[1][w + 1] | line[2][w + 1] | line[3][w + 1];
    }
    uint64_t all_far = all >> 1 | all_next << 63, any_far = any >> 1 | any_next << 63;
    uint64_t crossed = ~(all & all_far) & (any | any_far);
    int left = ncells - (int)(64 * w);
    return left >= 64 ? crossed : crossed & (((uint64_t)1 << left) - 1);
}

// The cells of the slab between two sampled x planes, in the usual order.
// Cells with all eight corners on one side are passed over on the bits; the
// others get the corner positions and values the plain pattern gives them.
static void process_slab(struct quarle_run *run, const float x[2], const float *y, int ny,
                         const float *z, int nz, size_t words,
                         const struct sampled_plane plane[2]) {
    for (int j = 0; j + 1 < ny; j++) {
        // The z lines at (near x, y), (near x, next y), (far x, y), (far x, next y).
        const float *line[4];
        const uint64_t *bits[4];
        for (int l = 0; l < 4; l++) {
            line[l] = plane[l >> 1].val + (size_t)(j + (l & 1)) * nz;
            bits[l] = plane[l >> 1].above + (j + (l & 1)) * words;
        }
        for (size_t w = 0; w < words; w++) {
            uint64_t crossed = crossed_cells(bits, w, words, nz - 1);
            while (crossed) {
                int k = (int)(64 * w) + __builtin_ctzll(crossed);
                crossed &= crossed - 1;
                struct cell c = {
                    x, y + j, z + k, {line[0] + k, line[1] + k, line[2] + k, line[3] + k}};
                process_cube(run, &c);
            }
        }
    }
}

// Each grid point evaluated once, two x planes at a time. Returns 0, having
// called nothing, when the samples cannot be shared for this run.
static int polygonize_shared(struct quarle_run *run, const int *res, const vec3 min,
                             const vec3 delta) {
    struct quarle *ms = run->ms;
    struct samples_layout l;
    if (!ms->shared || ms->busy || !samples_layout(res, &l) || l.bytes > ms->samples_cap) {
        return 0;
    }
    struct sampled_plane plane[2];
    plane[0].above = (uint64_t *)ms->samples;
    plane[1].above = plane[0].above + l.bit_plane;
    plane[0].val = (float *)(plane[1].above + l.bit_plane);
    plane[1].val = plane[0].val + l.val_plane;
    float *xs = plane[1].val + l.val_plane;
    float *ys = xs + res[0], *zs = ys + res[1];
    if (!plane_positions(min[0], delta[0], res[0], xs) ||
        !plane_positions(min[1], delta[1], res[1], ys) ||
        !plane_positions(min[2], delta[2], res[2], zs)) {
        return 0;
    }

    ms->busy = 1;
    sample_plane(run, xs[0], ys, res[1], zs, res[2], l.words, plane[0]);
    for (int i = 0; i + 1 < res[0]; i++) {
        sample_plane(run, xs[i + 1], ys, res[1], zs, res[2], l.words, plane[1]);
        process_slab(run, xs + i, ys, res[1], zs, res[2], l.words, plane);
        struct sampled_plane done = plane[0];
        plane[0] = plane[1];
        plane[1] = done;
    }
    ms->busy = 0;
    reserve_samples(ms); // settings a callback changed during the run
    return 1;
}

int quarle_polygonize(struct quarle *ms) {
    if (!ms->eval || !ms->vertex) {
        fputs("you need to set eval and vertex callbacks before calling quarle_polygonize\n",
              stderr);
        return -1;
    }

    struct quarle_run run = {ms, ms->eval, ms->eval_line};
    int res[3];
    vec3 min, delta;
    for (int i = 0; i < 3; i++) {
        res[i] = ms->res[i];
    }
    if (res[0] < 2 || res[1] < 2 || res[2] < 2) {
        return 0; // no cells
    }
    for (int i = 0; i < 3; i++) {
        min[i] = ms->min[i];
        delta[i] = (ms->max[i] - ms->min[i]) / (float)res[i];
    }
    if (!polygonize_shared(&run, res, min, delta)) {
        polygonize_cells(&run, res, min, delta);
    }
    return 0;
}
