#include <stdio.h>
#include <stdlib.h>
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
    free(ms);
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
        min[i] = ms->min[i];
        delta[i] = (ms->max[i] - ms->min[i]) / (float)res[i];
    }

    // A running sum per axis, as the grid has always been stepped: the sample
    // planes lie at min + n * delta only up to its rounding.
    vec3 pos;
    pos[0] = min[0];
    for (int i = 0; i + 1 < res[0]; i++) {
        pos[1] = min[1];
        for (int j = 0; j + 1 < res[1]; j++) {
            pos[2] = min[2];
            for (int k = 0; k + 1 < res[2]; k++) {
                process_cell(&run, pos, delta);
                pos[2] += delta[2];
            }
            pos[1] += delta[1];
        }
        pos[0] += delta[0];
    }
    return 0;
}
