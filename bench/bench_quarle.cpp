// One polygonization of a metaball-like field on the scene's grid (box
// -3.5..3.5 with y running downwards, threshold 8, resolution 40), every
// corner evaluated per cell against each grid point evaluated once.
#include <math.h>
#include <benchmark/benchmark.h>
#include "quarle.h"

namespace {

const int frames = 64;

struct blobs {
    float pos[8][3];
    float energy[8];
    // Running total over all polygonizations of one benchmark call, three per triangle.
    long vertices;
};

// Positions depend on t alone, so every variant meshes the same sequence of frames. Energies rise
// from 1.5 to 3.25.
void place(blobs *b, float t) {
    for (int i = 0; i < 8; i++) {
        float phase = 0.7f * i;
        b->pos[i][0] = 2.0f * sinf(0.9f * t + phase);
        b->pos[i][1] = 1.8f * cosf(1.3f * t + 2 * phase);
        b->pos[i][2] = 1.6f * sinf(0.6f * t - phase);
        b->energy[i] = 1.5f + 0.25f * i;
    }
}

// Sums energy over squared distance. A lone ball of energy 2 would reach the threshold of 8 at
// distance 0.5, since 2 / 0.25 = 8.
float eval(struct quarle *ms, float x, float y, float z) {
    const blobs *b = (const blobs *)quarle_get_user_data(ms);
    float sum = 0;
    for (int i = 0; i < 8; i++) {
        float dx = x - b->pos[i][0], dy = y - b->pos[i][1], dz = z - b->pos[i][2];
        sum += b->energy[i] / (dx * dx + dy * dy + dz * dz);
    }
    return sum;
}

void vertex(struct quarle *ms, float, float, float) {
    ((blobs *)quarle_get_user_data(ms))->vertices++;
}

// Uses the components so that the compiler cannot drop the work of passing them.
void normal(struct quarle *, float nx, float ny, float nz) {
    benchmark::DoNotOptimize(nx + ny + nz);
}

void polygonize(benchmark::State &state, bool shared, bool normals) {
    blobs b = {};
    struct quarle *ms = quarle_create();
    // The callbacks reach b through this pointer, so b must outlive every quarle_polygonize()
    // call.
    quarle_set_user_data(ms, &b);
    quarle_eval_func(ms, eval);
    quarle_vertex_func(ms, vertex);
    if (normals) {
        quarle_normal_func(ms, normal);
    }
    // One corner's x, y, z, then the opposite corner's: y goes from 3.5 to -3.5.
    quarle_set_bounds(ms, -3.5f, 3.5f, -3.5f, 3.5f, -3.5f, 3.5f);
    quarle_set_threshold(ms, 8.0f);
    quarle_set_shared_samples(ms, shared);
    int frame = 0;
    long runs = 0;
    for (auto _ : state) {
        // Times run from 0 to 6.3 and then repeat.
        place(&b, 0.1f * frame);
        frame = (frame + 1) % frames;
        quarle_polygonize(ms);
        runs++;
    }
    // Mean per polygonization: 6000 vertices over 2 runs give 1000 triangles.
    state.counters["triangles"] = benchmark::Counter((double)b.vertices / 3 / runs);
    quarle_free(ms);
}

void BM_PerCellCorners(benchmark::State &state) {
    polygonize(state, false, false);
}

void BM_SharedSamples(benchmark::State &state) {
    polygonize(state, true, false);
}

void BM_PerCellCornersWithNormals(benchmark::State &state) {
    polygonize(state, false, true);
}

void BM_SharedSamplesWithNormals(benchmark::State &state) {
    polygonize(state, true, true);
}

BENCHMARK(BM_PerCellCorners)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerCellCornersWithNormals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedSamplesWithNormals)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
