// Polygonizing the scene's field with the scene's settings: the time-0
// frame, and 64 animation times against a plain scalar reference field; the
// frame's own path (normals from the scene's vertex callback) against VTK's
// flying edges on the same samples, where VTK was found.
// Before anything is timed, the streams are compared: the scene's field must
// give the reference's triangles (vertices equal within rounding), and shared
// samples the scene's stream bit for bit.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <vector>
#include "metaball.h"
#include "metaball_paths.h"
#include "quarle.h"
#include "scene_state.h"

#ifdef TARNWISP_BENCH_VTK
#include <vtkFlyingEdges3D.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>
#endif

// The scene's vertex callback sends to these; here they keep only the last
// call's values, so that the frame's GL calls cost next to nothing.
namespace {
float gl_normal[3], gl_vertex[3];
} // namespace

void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    gl_normal[0] = x;
    gl_normal[1] = y;
    gl_normal[2] = z;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    gl_vertex[0] = x;
    gl_vertex[1] = y;
    gl_vertex[2] = z;
}

// The shell's services, which the scene refers to; nothing here calls them.
void swap_buffers(void) {}
void quit(void) {}
void window_shape(unsigned char *, int, int) {}

namespace {

enum { NUM_TIMES = 64 };

// A fixed spread of animation times: about 24 seconds, every ball round at
// least twice, no time a multiple of a period.
double anim_time(int k) {
    return 0.371 * k;
}

// The plain way: a loop over the table, one division per ball, summed in
// table order.
float reference_eval(struct quarle *, float x, float y, float z) {
    float sum = 0;
    for (int i = 0; i < NUM_BALLS; i++) {
        const struct metaball *b = &mballs[i];
        float dx = x - b->x, dy = y - b->y, dz = z - b->z;
        sum += b->energy / (dx * dx + dy * dy + dz * dz);
    }
    return sum;
}

long vertex_calls;
void count_vertex(struct quarle *, float, float, float) {
    vertex_calls++;
}

std::vector<float> stream;
void record_vertex(struct quarle *, float x, float y, float z) {
    stream.push_back(x);
    stream.push_back(y);
    stream.push_back(z);
}

struct quarle *scene_mesher(quarle_eval_func_t field_fn, quarle_vertex_func_t vertex_fn,
                            int shared) {
    struct quarle *ms = quarle_create();
    if (!ms) {
        return NULL;
    }
    metaball_set_up_mesher(ms);
    quarle_eval_func(ms, field_fn);
    quarle_vertex_func(ms, vertex_fn);
    quarle_set_shared_samples(ms, shared);
    return ms;
}

// Each corner's normal and vertex: the normal from the cache as the scene
// takes it, or computed afresh from the scalar field.
void record_cached_normal(struct quarle *, float x, float y, float z) {
    float n[3];
    metaball_normal(x, y, z, n);
    stream.insert(stream.end(), {n[0], n[1], n[2], x, y, z});
}

void record_scalar_normal(struct quarle *, float x, float y, float z) {
    float n[3];
    metaball_normal_scalar(x, y, z, n);
    stream.insert(stream.end(), {n[0], n[1], n[2], x, y, z});
}

// The frame as the scene sets it up: the field a line at a time.
std::vector<float> run_scene_stream(double sec) {
    metaball_update(sec);
    struct quarle *ms = quarle_create();
    metaball_set_up_mesher(ms);
    quarle_vertex_func(ms, record_cached_normal);
    stream.clear();
    quarle_polygonize(ms);
    quarle_free(ms);
    return stream;
}

std::vector<float> run_stream(quarle_eval_func_t field_fn, int shared, double sec,
                              quarle_vertex_func_t vertex_fn = record_vertex) {
    metaball_update(sec);
    struct quarle *ms = scene_mesher(field_fn, vertex_fn, shared);
    stream.clear();
    quarle_polygonize(ms);
    quarle_free(ms);
    return stream;
}

bool check_streams(void) {
    double worst = 0;
    for (int k = 0; k < NUM_TIMES; k++) {
        std::vector<float> ref = run_stream(reference_eval, 0, anim_time(k));
        std::vector<float> fast = run_stream(metaball_eval, 0, anim_time(k));
        std::vector<float> shared = run_stream(metaball_eval, 1, anim_time(k));
        if (ref.size() != fast.size()) {
            fprintf(stderr, "time %g: %zu reference triangles, %zu from the scene's field\n",
                    anim_time(k), ref.size() / 9, fast.size() / 9);
            return false;
        }
        for (size_t i = 0; i < ref.size(); i++) {
            double d = fabs((double)ref[i] - fast[i]);
            worst = d > worst ? d : worst;
            if (d > 1e-4) {
                fprintf(stderr, "time %g: vertex coordinate %zu is %.9g, reference %.9g\n",
                        anim_time(k), i, fast[i], ref[i]);
                return false;
            }
        }
        if (shared.size() != fast.size() ||
            memcmp(shared.data(), fast.data(), fast.size() * sizeof(float)) != 0) {
            fprintf(stderr, "time %g: shared samples change the stream\n", anim_time(k));
            return false;
        }
        std::vector<float> plain = run_stream(metaball_eval, 0, anim_time(k), record_scalar_normal);
        std::vector<float> scene_path = run_scene_stream(anim_time(k));
        if (plain.size() != scene_path.size() ||
            memcmp(plain.data(), scene_path.data(), plain.size() * sizeof(float)) != 0) {
            fprintf(stderr, "time %g: the scene's set-up changes the vertices or normals\n",
                    anim_time(k));
            return false;
        }
    }
    fprintf(stderr,
            "streams checked at %d times: same triangles, largest vertex difference %.3g;"
            " shared samples bit-identical; the scene's set-up (lines, cached normals)"
            " bit-identical to the per-cell pattern with scalar normals\n",
            NUM_TIMES, worst);
    return true;
}

void BM_PolygonizeTimeZero(benchmark::State &state) {
    metaball_update(0);
    struct quarle *ms = scene_mesher(metaball_eval, count_vertex, 0);
    long triangles = 0;
    for (auto _ : state) {
        vertex_calls = 0;
        quarle_polygonize(ms);
        triangles = vertex_calls / 3;
    }
    state.counters["triangles"] = (double)triangles;
    quarle_free(ms);
}
BENCHMARK(BM_PolygonizeTimeZero)->Unit(benchmark::kMillisecond);

// One iteration polygonizes all 64 frames; "frame" is the time per frame.
void polygonize_64(benchmark::State &state, struct quarle *ms) {
    for (auto _ : state) {
        for (int k = 0; k < NUM_TIMES; k++) {
            metaball_update(anim_time(k));
            quarle_polygonize(ms);
        }
    }
    state.counters["frame"] = benchmark::Counter(
        NUM_TIMES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void polygonize_times(benchmark::State &state, quarle_eval_func_t field_fn, int shared) {
    struct quarle *ms = scene_mesher(field_fn, count_vertex, shared);
    vertex_calls = 0;
    polygonize_64(state, ms);
    state.counters["triangles/frame"] =
        (double)vertex_calls / 3 / NUM_TIMES / (double)state.iterations();
    quarle_free(ms);
}

void BM_Polygonize64_Reference(benchmark::State &state) {
    polygonize_times(state, reference_eval, 0);
}
BENCHMARK(BM_Polygonize64_Reference)->Unit(benchmark::kMillisecond);

// Arg 0: the SSE2 field, 1: the AVX2 field (the run-time choice where the
// CPU has it).
void BM_Polygonize64_Scene(benchmark::State &state) {
    int saved = metaball_use_avx2;
    metaball_use_avx2 = (int)state.range(0);
    if (metaball_use_avx2 && !metaball_cpu_has_avx2()) {
        state.SkipWithError("no AVX2 on this CPU");
        metaball_use_avx2 = saved;
        return;
    }
    polygonize_times(state, metaball_eval, (int)state.range(1));
    metaball_use_avx2 = saved;
}
BENCHMARK(BM_Polygonize64_Scene)
    ->ArgNames({"avx2", "shared"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The scene's set-up, the field a z line at a time. Arg 0: SSE2, 1: AVX2,
// 2: AVX-512 (the run-time choice is the widest the CPU has).
void BM_Polygonize64_SceneLines(benchmark::State &state) {
    int saved_avx2 = metaball_use_avx2, saved_avx512 = metaball_use_avx512;
    int path = (int)state.range(0);
    metaball_use_avx2 = path >= 1;
    metaball_use_avx512 = path >= 2;
    if ((path >= 1 && !metaball_cpu_has_avx2()) || (path >= 2 && !metaball_cpu_has_avx512())) {
        state.SkipWithError("the CPU lacks the path");
    } else {
        struct quarle *ms = quarle_create();
        metaball_set_up_mesher(ms);
        quarle_vertex_func(ms, count_vertex);
        polygonize_64(state, ms);
        quarle_free(ms);
    }
    metaball_use_avx2 = saved_avx2;
    metaball_use_avx512 = saved_avx512;
}
BENCHMARK(BM_Polygonize64_SceneLines)
    ->ArgName("path")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// The reference field with shared samples, for scale.
void BM_Polygonize64_ReferenceShared(benchmark::State &state) {
    polygonize_times(state, reference_eval, 1);
}
BENCHMARK(BM_Polygonize64_ReferenceShared)->Unit(benchmark::kMillisecond);

// The frame's polygonization as display() runs it, 64 animation times an
// iteration: the scene's mesher set-up and, with normals, the scene's own
// vertex callback (its GL calls stand-ins); without, a vertex counter.
void BM_Frame64_Scene(benchmark::State &state) {
    int normals = (int)state.range(0);
    struct quarle *ms = quarle_create();
    metaball_set_up_mesher(ms);
    quarle_vertex_func(ms, normals ? scene_vertex : count_vertex);
    vertex_calls = 0;
    for (auto _ : state) {
        for (int k = 0; k < NUM_TIMES; k++) {
            metaball_update(anim_time(k));
            mask_bounds_clear(&scene.drawn);
            quarle_polygonize(ms);
        }
    }
    state.counters["frame"] = benchmark::Counter(
        NUM_TIMES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (!normals) {
        state.counters["triangles/frame"] =
            (double)vertex_calls / 3 / NUM_TIMES / (double)state.iterations();
    }
    quarle_free(ms);
}
BENCHMARK(BM_Frame64_Scene)->ArgName("normals")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef TARNWISP_BENCH_VTK
// VTK's flying edges on the scene's grid: the scene's field sampled at the
// same 40^3 points into an image, x fastest as VTK lays it out, then
// vtkFlyingEdges3D at the threshold, with or without its normals, on one
// thread. The y axis is stored upwards (the scene's runs downwards): the
// same points, one triangle winding the other way.
void BM_Frame64_FlyingEdges(benchmark::State &state) {
    int normals = (int)state.range(0);
    vtkSMPTools::SetBackend("Sequential");
    struct quarle *ms = quarle_create();
    metaball_set_up_mesher(ms);
    int res[3];
    float lo[3], hi[3];
    quarle_get_resolution(ms, &res[0], &res[1], &res[2]);
    quarle_get_bounds(ms, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
    float threshold = quarle_get_threshold(ms);
    quarle_free(ms);
    float step[3], origin[3];
    for (int a = 0; a < 3; a++) {
        step[a] = (hi[a] - lo[a]) / (float)res[a];
        origin[a] = step[a] > 0 ? lo[a] : lo[a] + step[a] * (float)(res[a] - 1);
        step[a] = fabsf(step[a]);
    }

    vtkNew<vtkImageData> image;
    image->SetDimensions(res[0], res[1], res[2]);
    image->SetOrigin(origin[0], origin[1], origin[2]);
    image->SetSpacing(step[0], step[1], step[2]);
    vtkNew<vtkFloatArray> samples;
    samples->SetName("field");
    samples->SetNumberOfTuples((vtkIdType)res[0] * res[1] * res[2]);
    image->GetPointData()->SetScalars(samples);
    vtkNew<vtkFlyingEdges3D> edges;
    edges->SetInputData(image);
    edges->SetValue(0, threshold);
    edges->SetComputeNormals(normals);
    edges->SetComputeGradients(0);
    edges->SetComputeScalars(0);

    float *val = samples->GetPointer(0);
    long triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (int t = 0; t < NUM_TIMES; t++) {
            metaball_update(anim_time(t));
            float *out = val;
            for (int k = 0; k < res[2]; k++) {
                float z = origin[2] + step[2] * (float)k;
                for (int j = 0; j < res[1]; j++) {
                    float y = origin[1] + step[1] * (float)j;
                    for (int i = 0; i < res[0]; i++) {
                        *out++ = metaball_field(origin[0] + step[0] * (float)i, y, z);
                    }
                }
            }
            samples->Modified();
            edges->Update();
            triangles += edges->GetOutput()->GetNumberOfPolys();
        }
    }
    state.counters["frame"] = benchmark::Counter(
        NUM_TIMES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["triangles/frame"] = (double)triangles / NUM_TIMES;
}
BENCHMARK(BM_Frame64_FlyingEdges)
    ->ArgName("normals")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char **argv) {
    if (!check_streams()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
