// Prints a digest of the polygonizer's output for the scene's first frame
// (time 0) and for a few later ones: the count of vertices and field
// evaluations and a hash of the raw float bits of every evaluation, vertex
// and normal, once for each field code path; then, for each path of the
// field along a line, the scene's own set-up (grid points a z line at a
// time), whose vertices and normals must hash as the point path's do. Built
// for Linux and for Windows; the two must print the same lines.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "metaball.h"
#include "metaball_paths.h"
#include "quarle.h"

static const uint64_t fnv_basis = 14695981039346656037ull; // FNV-1a
static uint64_t digest = fnv_basis;
// Of the vertices and normals alone.
static uint64_t stream_digest = fnv_basis;
static uint64_t nvertices, nevals;

static void mix_into(uint64_t *h, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; i++) {
        *h = (*h ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
}

static void mix(float f) {
    mix_into(&digest, f);
}

static void mix_stream(float f) {
    mix(f);
    mix_into(&stream_digest, f);
}

static float dump_eval(struct quarle *ms, float x, float y, float z) {
    float v = metaball_eval(ms, x, y, z);
    mix(x);
    mix(y);
    mix(z);
    mix(v);
    nevals++;
    return v;
}

// The scene's vertex callback sends these to OpenGL; here they are hashed.
static void dump_vertex(struct quarle *, float x, float y, float z) {
    float n[3];
    metaball_normal(x, y, z, n);
    mix_stream(n[0]);
    mix_stream(n[1]);
    mix_stream(n[2]);
    mix_stream(x);
    mix_stream(y);
    mix_stream(z);
    nvertices++;
}

// The frame display() draws msec milliseconds after init.
static int dump_frame(struct quarle *mesher, const char *path, unsigned int msec) {
    digest = stream_digest = fnv_basis;
    nvertices = nevals = 0;
    metaball_update(msec * 0.001);
    if (quarle_polygonize(mesher) == -1) {
        return -1;
    }
    printf("%u ms, %s: vertices %" PRIu64 " evals %" PRIu64 " hash %016" PRIx64 "\n", msec, path,
           nvertices, nevals, digest);
    return 0;
}

// The same frame through the scene's set-up, the field a z line at a time:
// its vertices and normals against those of the point path just dumped.
static int dump_lines(struct quarle *scene_mesher, const char *path, unsigned int msec) {
    uint64_t want = stream_digest, want_vertices = nvertices;
    stream_digest = fnv_basis;
    nvertices = 0;
    metaball_update(msec * 0.001);
    if (quarle_polygonize(scene_mesher) == -1) {
        return -1;
    }
    printf("%u ms, lines %s: vertices %" PRIu64 " hash %016" PRIx64 "\n", msec, path, nvertices,
           stream_digest);
    if (stream_digest != want || nvertices != want_vertices) {
        printf("%u ms, lines %s: differ from the point path\n", msec, path);
        return -1;
    }
    return 0;
}

int main() {
    // Set up as for the program's frames, with callbacks that hash.
    struct quarle *mesher = quarle_create();
    if (!mesher) {
        return 1;
    }
    metaball_set_up_mesher(mesher);
    quarle_eval_func(mesher, dump_eval);
    quarle_vertex_func(mesher, dump_vertex);
    // As the program sets it up.
    struct quarle *scene_mesher = quarle_create();
    if (!scene_mesher) {
        return 1;
    }
    metaball_set_up_mesher(scene_mesher);
    quarle_vertex_func(scene_mesher, dump_vertex);

    const unsigned int times[] = {0, 370, 1700, 3900, 61300, 600100};
    int failed = 0;
    for (unsigned int msec : times) {
#ifdef METABALL_SSE2
        // Every field path the CPU offers, each of which must give the same
        // bits.
        int has_avx2 = metaball_use_avx2, has_avx512 = metaball_use_avx512;
        metaball_use_avx512 = 0;
        if (has_avx2) {
            failed |= dump_frame(mesher, "avx2", msec);
            if (has_avx512) {
                metaball_use_avx512 = 1;
                failed |= dump_lines(scene_mesher, "avx512", msec);
                metaball_use_avx512 = 0;
            }
            failed |= dump_lines(scene_mesher, "avx2", msec);
        }
        metaball_use_avx2 = 0;
        failed |= dump_frame(mesher, "sse2", msec);
        failed |= dump_lines(scene_mesher, "sse2", msec);
        metaball_use_avx2 = has_avx2;
        metaball_use_avx512 = has_avx512;
#else
        failed |= dump_frame(mesher, "scalar", msec);
        failed |= dump_lines(scene_mesher, "scalar", msec);
#endif
    }
    quarle_free(mesher);
    quarle_free(scene_mesher);
    return failed ? 1 : 0;
}
