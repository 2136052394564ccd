// Frame timing for the measurement build of the X11 program, compiled in by
// the CMake option TARNWISP_FRAME_STATS=MODE (bench/x11_fps.sh sets it) as
// the macro of that name. The shipped program has none of it.
//
// MODE 1: time every frame, split into its steps.
// MODE 2: as 1, and wait for the server after each shape update, so that the
//         update's time includes the server's work on it.
// MODE 3: as 1, but the scene's vertices are swallowed: the polygonizer runs
//         as usual and nothing is drawn, which times it on its own.
//
// A run is cut into segments at every switch of the outline (S); each
// segment is reported at exit, its first frames left out as warm-up.
#ifndef X11_FRAME_STATS_H_
#define X11_FRAME_STATS_H_

#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <algorithm>
#include <GL/gl.h>

#define STATS(call) call

enum {
    STATS_FRAME_BEGIN,
    STATS_GL_BEGIN,
    STATS_GL_END,
    STATS_SWAP_BEGIN,
    STATS_SWAP_END,
    STATS_SCAN_BEGIN,
    STATS_SCAN_END,
    STATS_SHAPE_END,
    STATS_FRAME_END,
    STATS_MARKS
};

// Steps of a frame, each between two marks.
enum { STEP_SETUP, STEP_POLY, STEP_DRAW, STEP_READ, STEP_SCAN, STEP_SEND, STEP_TOTAL, STEPS };
static const char *const step_names[STEPS] = {"setup", "polygonize", "draw+swap", "read-back",
                                              "scan",  "shape-send", "frame"};

enum { STATS_MAX_FRAMES = 150000, STATS_WARMUP = 30, STATS_MAX_SEGMENTS = 16 };

struct stats_segment {
    int shape_on;
    int first, count; // frames in the global step table
    double start, end;
};

static float stats_steps[STEPS][STATS_MAX_FRAMES];
static double stats_marks[STATS_MARKS];
static struct stats_segment stats_segments[STATS_MAX_SEGMENTS];
static int stats_nsegments;
static int stats_frames;      // frames recorded in the table
static long stats_frame_no;   // frames drawn since start
static int stats_shape_state; // shape state of the current segment
static int stats_shape_seen;  // the current frame sent or kept a shape

static double stats_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static long stats_status_kb(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) {
        return -1;
    }
    char line[256];
    long kb = -1;
    size_t len = strlen(field);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, field, len) == 0 && line[len] == ':') {
            kb = atol(line + len + 1);
        }
    }
    fclose(f);
    return kb;
}

static void stats_mark(int mark) {
    stats_marks[mark] = stats_now();
}

static void stats_new_segment(int shape_on) {
    if (stats_nsegments > 0 && stats_segments[stats_nsegments - 1].count == 0) {
        stats_segments[stats_nsegments - 1].shape_on = shape_on; // nothing in it yet
        stats_shape_state = shape_on;
        return;
    }
    if (stats_nsegments == STATS_MAX_SEGMENTS) {
        return;
    }
    struct stats_segment *s = &stats_segments[stats_nsegments++];
    s->shape_on = shape_on;
    s->first = stats_frames;
    s->count = 0;
    s->start = s->end = 0;
    stats_shape_state = shape_on;
}

static void stats_shape_cleared(void) {
    stats_new_segment(0);
}

static void stats_shape_sent(Display *d) {
#if TARNWISP_FRAME_STATS == 2
    XSync(d, False);
#else
    (void)d;
#endif
    stats_mark(STATS_SHAPE_END);
    stats_shape_seen = 1;
}

static float stats_ms(int from, int to) {
    return (float)((stats_marks[to] - stats_marks[from]) * 1000.0);
}

static void stats_frame_end(void) {
    stats_mark(STATS_FRAME_END);
    stats_frame_no++;
    if (stats_frame_no == 1) {
        // The table is touched once up front, so that it adds nothing to the
        // growth of the resident set while the program runs.
        memset(stats_steps, 0, sizeof stats_steps);
        stats_new_segment(1);
    }
    if (stats_frame_no == 100 || stats_frame_no == 1000 || stats_frame_no % 5000 == 0) {
        struct mallinfo2 mi = mallinfo2();
        fprintf(stderr, "stats: frame %ld rss %ld kB heap %zu kB in use %zu kB mmapped %zu kB\n",
                stats_frame_no, stats_status_kb("VmRSS"), mi.arena / 1024, mi.uordblks / 1024,
                mi.hblkhd / 1024);
    }
    if (stats_shape_seen && !stats_shape_state) {
        stats_new_segment(1);
    }
    struct stats_segment *s = &stats_segments[stats_nsegments - 1];
    int shaped = stats_shape_seen;
    stats_shape_seen = 0;
    if (stats_frame_no < STATS_WARMUP || stats_frames == STATS_MAX_FRAMES) {
        return;
    }
    if (s->count == 0 && s->start == 0) {
        s->start = stats_marks[STATS_FRAME_BEGIN];
        return; // the segment's time starts here, its first frame is warm-up
    }
    int f = stats_frames++;
    s->count++;
    s->end = stats_marks[STATS_FRAME_END];
    stats_steps[STEP_SETUP][f] = stats_ms(STATS_FRAME_BEGIN, STATS_GL_BEGIN);
    stats_steps[STEP_POLY][f] = stats_ms(STATS_GL_BEGIN, STATS_GL_END);
    stats_steps[STEP_DRAW][f] = stats_ms(STATS_GL_END, STATS_SWAP_END);
    stats_steps[STEP_READ][f] = shaped ? stats_ms(STATS_SWAP_END, STATS_SCAN_BEGIN) : 0;
    stats_steps[STEP_SCAN][f] = shaped ? stats_ms(STATS_SCAN_BEGIN, STATS_SCAN_END) : 0;
    stats_steps[STEP_SEND][f] = shaped ? stats_ms(STATS_SCAN_END, STATS_SHAPE_END) : 0;
    stats_steps[STEP_TOTAL][f] = stats_ms(STATS_FRAME_BEGIN, STATS_FRAME_END);
}

static float stats_median(float *v, int n) {
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

static void stats_report(void) {
    fprintf(stderr, "stats: mode %d frames %ld peak-rss %ld kB\n", TARNWISP_FRAME_STATS,
            stats_frame_no, stats_status_kb("VmHWM"));
    for (int i = 0; i < stats_nsegments; i++) {
        struct stats_segment *s = &stats_segments[i];
        if (s->count < 10) {
            continue;
        }
        double secs = s->end - s->start;
        fprintf(stderr, "stats: shape %s frames %d seconds %.2f fps %.1f",
                s->shape_on ? "on" : "off", s->count, secs, s->count / secs);
        for (int k = 0; k < STEPS; k++) {
            double sum = 0;
            for (int j = 0; j < s->count; j++) {
                sum += stats_steps[k][s->first + j];
            }
            float med = stats_median(&stats_steps[k][s->first], s->count);
            fprintf(stderr, " | %s %.3f %.3f", step_names[k], med, sum / s->count);
        }
        fprintf(stderr, "\n");
    }
}

// The scene is linked into the program, so these definitions take the place
// of the library's for its calls; they mark the time and pass the call on.
template <typename F> static F stats_real(const char *name) {
    return (F)dlsym(RTLD_NEXT, name);
}

void GLAPIENTRY glBegin(GLenum mode) {
    static void(GLAPIENTRY * real)(GLenum) = stats_real<void(GLAPIENTRY *)(GLenum)>("glBegin");
    stats_mark(STATS_GL_BEGIN);
    real(mode);
}

void GLAPIENTRY glEnd(void) {
    static void(GLAPIENTRY * real)(void) = stats_real<void(GLAPIENTRY *)(void)>("glEnd");
    real();
    stats_mark(STATS_GL_END);
}

#if TARNWISP_FRAME_STATS == 3
void GLAPIENTRY glVertex3f(GLfloat, GLfloat, GLfloat) {}
void GLAPIENTRY glNormal3f(GLfloat, GLfloat, GLfloat) {}
#endif

#endif
