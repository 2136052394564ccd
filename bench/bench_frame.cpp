// One scene frame at 600 x 600 and 1200 x 1200 on a headless GL context
// (Mesa's software renderer), plain and composed, whole and in parts:
// polygonization (the field, the mesher and the normals), drawing
// (immediate-mode submission and rasterization), stencil read-back, and the
// window shape's run scan. Every
// part renders the time-0 frame; what the whole costs beyond the parts is the
// rest. The read-back is timed twice: the scene's, of the rectangle around
// the balls, and the whole window's as a reference.
#include <GL/gl.h>
#include "mask.h"
#include "metaball.h"
#include "quarle.h"
#include "scene.h"
#include "scene_state.h"
#include "timer.h"

#include "dynarr.h"
#include "egl_context.h"
#include "shape.h"

#include <benchmark/benchmark.h>
#include <vector>

// Defined here, so that the link takes this clock instead of the timer's.
unsigned int get_time_msec(void) {
    return 0;
}

namespace {

long shape_rects;
} // namespace

void swap_buffers(void) {}
void quit(void) {}

// What both shells do with the mask before the window system sees it.
void window_shape(unsigned char *pixels, int xsz, int ysz) {
    struct shape_rect brect;
    struct shape_rect *rects = shape_scan(pixels, xsz, ysz, &brect);
    shape_rects = rects ? (long)dynarr_size(rects) : -1;
    dynarr_free(rects);
}

namespace {

bool scene_ready;

// The scene at time 0 in a square window of the benchmark's argument.
bool start_scene(benchmark::State &state) {
    const int size = (int)state.range(0);
    if (!scene_ready) {
        if (egl_context_open(size, size) != 0) {
            state.SkipWithError("no headless GL context");
            return false;
        }
        reshape(size, size);
        if (init() != 0) {
            state.SkipWithError("init failed");
            return false;
        }
        scene_ready = true;
    }
    if (size != scene.view_width || size != scene.view_height) {
        if (egl_context_resize(size, size) != 0) {
            state.SkipWithError("no pbuffer of that size");
            return false;
        }
        reshape(size, size);
    }
    metaball_update(0);
    return true;
}

// The frame's corners, normals first, as scene_vertex() would send them.
std::vector<float> corners;
void record_corner(struct quarle *, float x, float y, float z) {
    float n[3];
    metaball_normal(x, y, z, n);
    corners.insert(corners.end(), n, n + 3);
    corners.push_back(x);
    corners.push_back(y);
    corners.push_back(z);
}

void BM_Frame(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    for (auto _ : state) {
        display();
        glFinish();
    }
    state.counters["rects"] = (double)shape_rects;
}
BENCHMARK(BM_Frame)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame drawn composed: transparent around the balls, the smooth
// edges worked out at the silhouette and copied back, the alpha as the mask.
void BM_FrameComposed(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    set_composed(1);
    for (auto _ : state) {
        display();
        glFinish();
    }
    set_composed(0);
    state.counters["rects"] = (double)shape_rects;
}
BENCHMARK(BM_FrameComposed)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePolygonize(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    quarle_vertex_func(scene.mesher, record_corner);
    for (auto _ : state) {
        corners.clear();
        metaball_update(0);
        quarle_polygonize(scene.mesher);
    }
    quarle_vertex_func(scene.mesher, scene_vertex);
    state.counters["triangles"] = (double)(corners.size() / 18);
}
BENCHMARK(BM_FramePolygonize)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameDraw(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    corners.clear();
    quarle_vertex_func(scene.mesher, record_corner);
    quarle_polygonize(scene.mesher);
    quarle_vertex_func(scene.mesher, scene_vertex);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -8);
        glFrontFace(GL_CW);
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < corners.size(); i += 6) {
            glNormal3f(corners[i], corners[i + 1], corners[i + 2]);
            glVertex3f(corners[i + 3], corners[i + 4], corners[i + 5]);
        }
        glEnd();
        glFinish();
    }
}
BENCHMARK(BM_FrameDraw)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene's read-back of the frame just drawn. After the first pass the
// rectangle is the last one, so nothing outside it needs zeroing, as in a
// frame whose balls have barely moved.
void BM_FrameReadback(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    display();
    glFinish();
    for (auto _ : state) {
        scene_read_mask();
        benchmark::DoNotOptimize(scene.stencil[0]);
    }
    struct mask_rect r = scene.mask_dirty;
    state.counters["area"] =
        (double)(r.x1 - r.x0) * (r.y1 - r.y0) / (scene.view_width * scene.view_height);
}
BENCHMARK(BM_FrameReadback)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameReadbackWhole(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    display();
    glFinish();
    for (auto _ : state) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, scene.view_width, scene.view_height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                     scene.stencil);
        benchmark::DoNotOptimize(scene.stencil[0]);
    }
}
BENCHMARK(BM_FrameReadbackWhole)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameScan(benchmark::State &state) {
    if (!start_scene(state)) {
        return;
    }
    display();
    glFinish();
    for (auto _ : state) {
        window_shape(scene.stencil, scene.view_width, scene.view_height);
    }
    state.counters["rects"] = (double)shape_rects;
}
BENCHMARK(BM_FrameScan)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
