#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "quarle.h"
#include "mcubes.h"

typedef float vec3[3];

struct quarle {
    vec3 min, max;
    int res[3];
    float thres;
    quarle_eval_func_t eval;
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

// Corner n of a cell, applied back to front: the third entry scales the cell
// size in x, the second in y, the first in z.
static const float offs[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The two corners at the ends of each cell edge; vertices are interpolated
// from the first.
static const int pidx[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// What one run works with. The field function is taken once at the start, so
// a callback that clears it cannot leave the run calling a null pointer.
struct quarle_run {
    struct quarle *ms;
    quarle_eval_func_t eval;
};

static unsigned int mc_bitcode(const float *val, float thres) {
    unsigned int code = 0;
    for (int n = 0; n < 8; n++) {
        if (val[n] > thres) {
            code |= 1u << n;
        }
    }
    return code;
}

// Minus the central difference, so that the normal points towards lower
// field values; flipped with the inside sense so it always points outwards.
static void emit_normal(struct quarle_run *run, quarle_normal_func_t normal, const float *v) {
    struct quarle *ms = run->ms;
    float x = v[0], y = v[1], z = v[2];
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

static void process_cube(struct quarle_run *run, const vec3 *p, const float *val) {
    struct quarle *ms = run->ms;
    float thres = ms->thres;
    unsigned int code = mc_bitcode(val, thres);
    if (ms->flip) {
        code ^= 255;
    }

    int mask = mc_edge_table[code];
    if (!mask) {
        return;
    }

    vec3 vert[12];
    for (int e = 0; e < 12; e++) {
        if (!(mask & (1 << e))) {
            continue;
        }
        int a = pidx[e][0], b = pidx[e][1];
        float t = (thres - val[a]) / (val[b] - val[a]);
        for (int i = 0; i < 3; i++) {
            vert[e][i] = p[a][i] + (p[b][i] - p[a][i]) * t;
        }
    }

    const int *row = mc_tri_table[code];
    for (int i = 0; row[i] != -1; i += 3) {
        for (int c = 0; c < 3; c++) {
            const float *v = vert[row[i + c]];
            quarle_normal_func_t normal = ms->normal;
            if (normal) {
                emit_normal(run, normal, v);
            }
            quarle_vertex_func_t vertex = ms->vertex;
            if (vertex) {
                vertex(ms, v[0], v[1], v[2]);
            }
        }
    }
}

static void process_cell(struct quarle_run *run, const vec3 pos, const vec3 sz) {
    vec3 p[8];
    float val[8];
    for (int n = 0; n < 8; n++) {
        p[n][0] = pos[0] + sz[0] * offs[n][2];
        p[n][1] = pos[1] + sz[1] * offs[n][1];
        p[n][2] = pos[2] + sz[2] * offs[n][0];
        val[n] = run->eval(run->ms, p[n][0], p[n][1], p[n][2]);
    }
    process_cube(run, p, val);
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

static void sample_plane(struct quarle_run *run, float x, const float *y, int ny, const float *z,
                         int nz, size_t words, struct sampled_plane plane) {
    float thres = run->ms->thres;
    for (int j = 0; j < ny; j++) {
        float *val = plane.val + (size_t)j * nz;
        uint64_t *above = plane.above + j * words;
        memset(above, 0, words * sizeof *above);
        for (int k = 0; k < nz; k++) {
            float v = run->eval(run->ms, x, y[j], z[k]);
            val[k] = v;
            if (v > thres) {
                above[k >> 6] |= (uint64_t)1 << (k & 63);
            }
        }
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
    // Corner n as steps in x, y and z: the placement offs gives.
    static const int corner[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                     {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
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
                float val[8];
                vec3 p[8];
                for (int n = 0; n < 8; n++) {
                    const int *c = corner[n];
                    val[n] = line[2 * c[0] + c[1]][k + c[2]];
                    p[n][0] = x[c[0]];
                    p[n][1] = y[j + c[1]];
                    p[n][2] = z[k + c[2]];
                }
                process_cube(run, p, val);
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

    struct quarle_run run = {ms, ms->eval};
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
