// Iso-surface polygonizer: samples a caller's scalar field over a box on a
// regular grid and streams one iso-surface out as triangles (marching cubes).
#ifndef QUARLE_H_
#define QUARLE_H_

struct quarle;

typedef float (*quarle_eval_func_t)(struct quarle *ms, float x, float y, float z);
// The field at n points of one z line: val[k] at (x, y, z[k]).
typedef void (*quarle_eval_line_func_t)(struct quarle *ms, float x, float y, const float *z, int n,
                                        float *val);
typedef void (*quarle_vertex_func_t)(struct quarle *ms, float x, float y, float z);
typedef void (*quarle_normal_func_t)(struct quarle *ms, float nx, float ny, float nz);

#define QUARLE_LESS 0
#define QUARLE_GREATER 1

struct quarle *quarle_create(void);
void quarle_free(struct quarle *ms);

void quarle_set_user_data(struct quarle *ms, void *udata);
void *quarle_get_user_data(struct quarle *ms);

void quarle_set_inside(struct quarle *ms, int inside);
int quarle_get_inside(struct quarle *ms);

// Setting the eval function drops a line function set before it.
void quarle_eval_func(struct quarle *ms, quarle_eval_func_t func);
// A line function for the same field as the eval function, for runs with
// shared samples: it then takes the eval calls of the grid points, one call a
// z line, and must give them the same values; the eval function still makes
// the normals and the runs without shared samples.
void quarle_eval_line_func(struct quarle *ms, quarle_eval_line_func_t func);
void quarle_vertex_func(struct quarle *ms, quarle_vertex_func_t func);
void quarle_normal_func(struct quarle *ms, quarle_normal_func_t func);

void quarle_set_bounds(struct quarle *ms, float xmin, float ymin, float zmin, float xmax,
                       float ymax, float zmax);
void quarle_get_bounds(struct quarle *ms, float *xmin, float *ymin, float *zmin, float *xmax,
                       float *ymax, float *zmax);

void quarle_set_resolution(struct quarle *ms, int xres, int yres, int zres);
void quarle_get_resolution(struct quarle *ms, int *xres, int *yres, int *zres);

void quarle_set_threshold(struct quarle *ms, float thres);
float quarle_get_threshold(struct quarle *ms);

// Shared samples, off in a new object: with them on, a run evaluates each
// grid point once and reuses the value for every cell around it, and makes
// the same normal and vertex calls, bit for bit, as without; only the eval
// calls for cell corners change (res.x * res.y * res.z of them, plane by
// plane). The buffer follows the setting and the resolution; when it cannot
// be allocated, one line goes to stderr and runs evaluate every cell corner.
void quarle_set_shared_samples(struct quarle *ms, int on);
int quarle_get_shared_samples(struct quarle *ms);

// 0 when the run completed, -1 when the eval or vertex callback is missing.
int quarle_polygonize(struct quarle *ms);

#endif
