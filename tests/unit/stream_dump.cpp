// Prints a digest of the polygonizer's output for the scene's first frame
// (time 0) and for a few later ones: the count of vertices and field
// evaluations and a hash of the raw float bits of every evaluation, vertex
// and normal, once for each field code path. Built for Linux and for
// Windows; the two must print the same lines.
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "metaball.h"
#include "metaball_paths.h"
#include "quarle.h"

static uint64_t digest = 14695981039346656037ull; // FNV-1a
static uint64_t nvertices, nevals;

static void mix(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; i++) {
        digest = (digest ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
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
    mix(n[0]);
    mix(n[1]);
    mix(n[2]);
    mix(x);
    mix(y);
    mix(z);
    nvertices++;
}

// The frame display() draws msec milliseconds after init.
static int dump_frame(struct quarle *mesher, const char *path, unsigned int msec) {
    digest = 14695981039346656037ull;
    nvertices = nevals = 0;
    metaball_update(msec * 0.001);
    if (quarle_polygonize(mesher) == -1) {
        return -1;
    }
    printf("%u ms, %s: vertices %" PRIu64 " evals %" PRIu64 " hash %016" PRIx64 "\n", msec, path,
           nvertices, nevals, digest);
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

    const unsigned int times[] = {0, 370, 1700, 3900, 61300, 600100};
    int failed = 0;
    for (unsigned int msec : times) {
#ifdef METABALL_SSE2
        // Every field path the CPU offers, each of which must give the same
        // bits.
        int has_avx2 = metaball_use_avx2;
        if (has_avx2) {
            failed |= dump_frame(mesher, "avx2", msec);
        }
        metaball_use_avx2 = 0;
        failed |= dump_frame(mesher, "sse2", msec);
        metaball_use_avx2 = has_avx2;
#else
        failed |= dump_frame(mesher, "scalar", msec);
#endif
    }
    quarle_free(mesher);
    return failed ? 1 : 0;
}
