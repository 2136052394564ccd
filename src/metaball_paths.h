// The field's code paths, for the tests and benchmarks that compare them:
// all give the same bits, and metaball_field() takes the fastest the CPU
// has.
#ifndef METABALL_PATHS_H_
#define METABALL_PATHS_H_

float metaball_field_scalar(float x, float y, float z);

#if defined(__SSE2__)
#define METABALL_SSE2 1
float metaball_field_sse2(float x, float y, float z);
// Only on a CPU with AVX2.
__attribute__((target("avx2"))) float metaball_field_avx2(float x, float y, float z);
int metaball_cpu_has_avx2(void);
// Whether metaball_field() takes the AVX2 path; set at start from the CPU.
extern int metaball_use_avx2;
#endif

#endif
