// The field's code paths, for the tests and benchmarks that compare them:
// all give the same bits, and metaball_field() takes the fastest the CPU
// has.
#ifndef METABALL_PATHS_H_
#define METABALL_PATHS_H_

float metaball_field_scalar(float x, float y, float z);
void metaball_field_line_scalar(float x, float y, const float *z, int n, float *out);
// The normal uncached: the forward difference of four field values.
void metaball_normal_scalar(float x, float y, float z, float n[3]);

#if defined(__SSE2__)
#define METABALL_SSE2 1
float metaball_field_sse2(float x, float y, float z);
void metaball_field_line_sse2(float x, float y, const float *z, int n, float *out);
void metaball_normal_sse2(float x, float y, float z, float n[3]);
// Only on a CPU with AVX2.
__attribute__((target("avx2"))) float metaball_field_avx2(float x, float y, float z);
__attribute__((target("avx2"))) void metaball_field_line_avx2(float x, float y, const float *z,
                                                              int n, float *out);
__attribute__((target("avx2"))) void metaball_normal_avx2(float x, float y, float z, float n[3]);
int metaball_cpu_has_avx2(void);
// Whether metaball_field() takes the AVX2 path; set at start from the CPU.
extern int metaball_use_avx2;
// Only on a CPU with AVX-512 (F): the line, sixteen points at a time.
__attribute__((target("avx512f"))) void metaball_field_line_avx512(float x, float y, const float *z,
                                                                   int n, float *out);
int metaball_cpu_has_avx512(void);
// Whether metaball_field_line() takes the AVX-512 path (before the AVX2
// one); set at start from the CPU.
extern int metaball_use_avx512;
#endif

#endif
