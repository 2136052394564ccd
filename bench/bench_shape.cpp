// The window shape's run scan on real 600 x 600 silhouettes, against a plain
// pass over the same mask that only counts its nonzero bytes: the floor of
// any scan that reads every byte once. The masks are the scene's own stencil
// read-backs at a few animation times, rendered on a headless GL context.
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// for medians.
#include <GL/gl.h>
#include <emmintrin.h>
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
#include <stdio.h>
#include <string.h>
#include <vector>

static unsigned int clock_msec;

// Defined here, so that the link takes this clock instead of the timer's.
unsigned int get_time_msec(void) {
    return clock_msec;
}

namespace {

const int kSize = 600;
const unsigned int kTimes[] = {0, 1700, 3900, 6100, 8800};
const int kMasks = sizeof kTimes / sizeof kTimes[0];

std::vector<unsigned char> captured;
std::vector<std::vector<unsigned char>> masks;

} // namespace

void swap_buffers(void) {}
void quit(void) {}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (pixels) {
        captured.assign(pixels, pixels + (size_t)xsz * (size_t)ysz);
    }
}

namespace {

long count_nonzero(const unsigned char *p, size_t n) {
    long count = 0;
    for (size_t i = 0; i < n; i++) {
        count += p[i] != 0;
    }
    return count;
}

#ifdef __SSE2__
// The same count sixteen bytes at a time: the floor for a pass that reads
// every byte once, as far as the memory and one compare per block go.
long count_nonzero_sse2(const unsigned char *p, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i zeros = _mm_setzero_si128(); // per-lane counts of zero bytes
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(p + i)), zero);
        zeros = _mm_add_epi64(zeros, _mm_sad_epu8(_mm_sub_epi8(zero, eq), zero));
    }
    long count = (long)i - (long)(_mm_cvtsi128_si64(zeros) +
                                  _mm_cvtsi128_si64(_mm_unpackhi_epi64(zeros, zeros)));
    for (; i < n; i++) {
        count += p[i] != 0;
    }
    return count;
}
#endif

// Renders the masks once; also checks that the scan covers exactly the
// nonzero bytes, so that the two passes do the same work.
bool make_masks() {
    if (egl_context_open(kSize, kSize) != 0) {
        return false;
    }
    reshape(kSize, kSize);
    clock_msec = 0;
    if (init() != 0) {
        return false;
    }
    for (unsigned int t : kTimes) {
        clock_msec = scene.start_time + t;
        captured.clear();
        display();
        if (captured.size() != (size_t)kSize * kSize) {
            fprintf(stderr, "no mask at %u ms\n", t);
            return false;
        }
        masks.push_back(captured);

        struct shape_rect brect;
        struct shape_rect *rects = shape_scan(captured.data(), kSize, kSize, &brect);
        long covered = 0;
        for (int i = 0; i < dynarr_size(rects); i++) {
            covered += rects[i].right - rects[i].left;
        }
        long nonzero = count_nonzero(captured.data(), captured.size());
#ifdef __SSE2__
        if (count_nonzero_sse2(captured.data(), captured.size()) != nonzero) {
            fprintf(stderr, "the two counts differ\n");
            return false;
        }
#endif
        fprintf(stderr, "mask at %u ms: %ld pixels set, %d runs\n", t, nonzero, dynarr_size(rects));
        dynarr_free(rects);
        if (covered != nonzero || nonzero == 0) {
            fprintf(stderr, "scan covers %ld of %ld set pixels\n", covered, nonzero);
            return false;
        }
    }
    cleanup();
    egl_context_close();
    return true;
}

bool ready(benchmark::State &state) {
    static int made = -1;
    if (made < 0) {
        made = make_masks() ? 1 : 0;
    }
    if (!made) {
        state.SkipWithError("no silhouette masks");
    }
    return made;
}

void BM_ShapeScan(benchmark::State &state) {
    if (!ready(state)) {
        return;
    }
    const std::vector<unsigned char> &m = masks[state.range(0)];
    long runs = 0;
    for (auto _ : state) {
        struct shape_rect brect;
        struct shape_rect *rects = shape_scan(m.data(), kSize, kSize, &brect);
        runs = dynarr_size(rects);
        benchmark::DoNotOptimize(brect);
        dynarr_free(rects);
    }
    state.counters["runs"] = (double)runs;
    state.SetBytesProcessed(state.iterations() * (int64_t)m.size());
}

void BM_CountNonzero(benchmark::State &state) {
    if (!ready(state)) {
        return;
    }
    const std::vector<unsigned char> &m = masks[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.data());
        long n = count_nonzero(m.data(), m.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.size());
}

#ifdef __SSE2__
void BM_CountNonzeroSSE2(benchmark::State &state) {
    if (!ready(state)) {
        return;
    }
    const std::vector<unsigned char> &m = masks[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.data());
        long n = count_nonzero_sse2(m.data(), m.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.size());
}
BENCHMARK(BM_CountNonzeroSSE2)->DenseRange(0, kMasks - 1);
#endif

} // namespace

BENCHMARK(BM_ShapeScan)->DenseRange(0, kMasks - 1);
BENCHMARK(BM_CountNonzero)->DenseRange(0, kMasks - 1);

BENCHMARK_MAIN();
