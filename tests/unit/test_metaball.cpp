// The metaball model: motion, field and normals, and the scene's vertex
// callback, for which glNormal3f and glVertex3f are replaced at link time by
// recorders.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>
#include <vector>
#include "metaball.h"
#include "metaball_paths.h"
#include "scene.h"
#include "scene_state.h"

namespace {

struct gl_call {
    char kind; // 'n' for glNormal3f, 'v' for glVertex3f
    float x, y, z;
};
std::vector<gl_call> gl_calls;

} // namespace

void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    gl_calls.push_back({'n', x, y, z});
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    gl_calls.push_back({'v', x, y, z});
}

// The shell's services, which the scene's frame and keys refer to; this test
// runs neither.
void swap_buffers(void) {
    ADD_FAILURE() << "swap_buffers called";
}
void quit(void) {
    ADD_FAILURE() << "quit called";
}
void window_shape(unsigned char *, int, int) {
    ADD_FAILURE() << "window_shape called";
}

namespace {

static uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

// Each test may rewrite the table; the fixture puts it back.
class MetaballTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memcpy(saved_, mballs, sizeof saved_);
        gl_calls.clear();
    }
    void TearDown() override {
        memcpy(mballs, saved_, sizeof saved_);
        metaball_update(0);
    }

    // Leaves ball `keep` alone at `centre` with energy `e`: the others keep
    // their paths but get no energy.
    static void lone_ball(int keep, float e, float cx, float cy, float cz) {
        for (int i = 0; i < NUM_BALLS; i++) {
            mballs[i].energy = 0;
        }
        pin_ball(keep, e, cx, cy, cz);
        metaball_update(0);
    }

    // Ball i stays at `centre` with energy `e`, from the next update on.
    static void pin_ball(int i, float e, float cx, float cy, float cz) {
        struct metaball *b = &mballs[i];
        b->energy = e;
        const float centre[3] = {cx, cy, cz};
        for (int a = 0; a < 3; a++) {
            b->path_scale[a] = 0;
            b->path_offset[a] = centre[a];
        }
    }

    struct metaball saved_[NUM_BALLS];
};

// Time-0 positions and periods, computed independently from the table's
// decimal values.
struct ball_start {
    float x, y, z;
    double period;
};
const ball_start starts[NUM_BALLS] = {
    {0.976065f, 2.511932f, -0.323614f, 7.5228},   {-0.486535f, 1.196813f, 0.660297f, 6.2001},
    {-1.168087f, -1.769718f, 0.782511f, 12.1696}, {1.153052f, 0.317221f, -0.685507f, 10.3205},
    {-0.207526f, 1.933433f, 0.285208f, 5.5234},   {-0.182787f, 0.439970f, 0.985913f, 4.9477},
    {1.127874f, 0.175911f, -0.873342f, 11.0279},  {0.083710f, -0.142505f, -0.771446f, 7.4016},
};

TEST_F(MetaballTest, TimeZeroPositions) {
    metaball_update(0);
    for (int i = 0; i < NUM_BALLS; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(mballs[i].x, starts[i].x, 2e-6);
        EXPECT_NEAR(mballs[i].y, starts[i].y, 2e-6);
        EXPECT_NEAR(mballs[i].z, starts[i].z, 2e-6);
    }
}

TEST_F(MetaballTest, EachBallReturnsAfterItsPeriod) {
    metaball_update(0);
    struct metaball at0[NUM_BALLS];
    memcpy(at0, mballs, sizeof at0);
    for (int i = 0; i < NUM_BALLS; i++) {
        SCOPED_TRACE(i);
        double period = 2 * M_PI / mballs[i].speed;
        EXPECT_NEAR(period, starts[i].period, 1e-4);
        for (double sec : {period, 3 * period}) {
            metaball_update(sec);
            EXPECT_NEAR(mballs[i].x, at0[i].x, 1e-5);
            EXPECT_NEAR(mballs[i].y, at0[i].y, 1e-5);
            EXPECT_NEAR(mballs[i].z, at0[i].z, 1e-5);
        }
        // Half way round, x and z are mirrored about the path's centre.
        metaball_update(period / 2);
        EXPECT_NEAR(mballs[i].x - mballs[i].path_offset[0], -(at0[i].x - at0[i].path_offset[0]),
                    1e-5);
        EXPECT_NEAR(mballs[i].z, -at0[i].z, 1e-5);
    }
}

// Every ball stays on its ellipse, with x and z on the same cosine in opposite
// directions, also at times large enough to need a double-precision angle.
TEST_F(MetaballTest, BallsStayOnTheirEllipses) {
    for (double sec : {0.0, 0.001, 1.5, 37.25, 1000.0, 86400.0 * 49.7}) {
        metaball_update(sec);
        for (int i = 0; i < NUM_BALLS; i++) {
            SCOPED_TRACE(testing::Message() << "t=" << sec << " ball " << i);
            const struct metaball &b = mballs[i];
            double c = (b.x - b.path_offset[0]) / b.path_scale[0];
            double s = (b.y - b.path_offset[1]) / b.path_scale[1];
            double cz = -(b.z - b.path_offset[2]) / b.path_scale[2];
            EXPECT_NEAR(c, cz, 1e-5);
            EXPECT_NEAR(c * c + s * s, 1.0, 1e-5);
            double t = sec * b.speed + b.phase_offset;
            EXPECT_NEAR(c, cos(t), 1e-5);
            EXPECT_NEAR(s, sin(t), 1e-5);
        }
    }
}

TEST_F(MetaballTest, LoneBallFieldIsEnergyOverSquaredDistance) {
    struct {
        float e, cx, cy, cz, px, py, pz;
    } cases[] = {
        {2.0f, 0, 0, 0, 1, 0, 0},
        {2.0f, 0, 0, 0, 0, -0.5f, 0},
        {2.5f, 0, 0, 0, 0.3f, 0.4f, 0},
        {1.0f, 1, 2, 3, 1, 2, 5},
        {0.985774f, -1, 0.5f, 0, 2, 4.5f, 0},
        {2.0f, 0, 0, 0, 0, 0, 100},
    };
    for (const auto &c : cases) {
        for (int ball : {0, 7}) {
            lone_ball(ball, c.e, c.cx, c.cy, c.cz);
            double dx = c.px - c.cx, dy = c.py - c.cy, dz = c.pz - c.cz;
            double expect = c.e / (dx * dx + dy * dy + dz * dz);
            EXPECT_NEAR(metaball_eval(NULL, c.px, c.py, c.pz), expect, expect * 1e-6)
                << "ball " << ball << " E " << c.e << " at (" << c.px << "," << c.py << "," << c.pz
                << ")";
        }
    }
}

TEST_F(MetaballTest, FieldIsInfiniteAtACentre) {
    lone_ball(3, 2.0f, 0.25f, -1.5f, 0.75f);
    float v = metaball_eval(NULL, 0.25f, -1.5f, 0.75f);
    EXPECT_TRUE(isinf(v) && v > 0) << v;

    // With all eight balls, at the exact position of each.
    memcpy(mballs, saved_, sizeof saved_);
    metaball_update(2.5);
    for (int i = 0; i < NUM_BALLS; i++) {
        v = metaball_eval(NULL, mballs[i].x, mballs[i].y, mballs[i].z);
        EXPECT_TRUE(isinf(v) && v > 0) << "ball " << i << ": " << v;
    }
}

// The sum over all eight balls, against a double-precision sum.
TEST_F(MetaballTest, FieldSumsAllBalls) {
    for (double sec : {0.0, 4.2, 11.0}) {
        metaball_update(sec);
        for (float x = -3.5f; x <= 3.5f; x += 0.7f) {
            for (float y = -3.5f; y <= 3.5f; y += 0.35f) {
                for (float z = -3.5f; z <= 3.5f; z += 0.875f) {
                    double sum = 0;
                    for (const struct metaball &b : mballs) {
                        double dx = x - b.x, dy = y - b.y, dz = z - b.z;
                        sum += b.energy / (dx * dx + dy * dy + dz * dz);
                    }
                    float v = metaball_eval(NULL, x, y, z);
                    ASSERT_NEAR(v, sum, sum * 1e-5) << x << "," << y << "," << z;
                    ASSERT_GT(v, 0.0f);
                }
            }
        }
    }
}

TEST_F(MetaballTest, FieldFadesFarAway) {
    metaball_update(0);
    float prev = metaball_eval(NULL, 10, 0, 0);
    for (float d : {100.0f, 1e3f, 1e5f, 1e15f, 1e30f}) {
        for (float sign : {1.0f, -1.0f}) {
            float v = metaball_eval(NULL, sign * d, d, -d);
            EXPECT_GE(v, 0.0f) << d;
            EXPECT_LT(v, prev) << d;
        }
        prev = metaball_eval(NULL, d, d, -d);
    }
    // Far enough that the squared distance overflows: the field is zero.
    EXPECT_EQ(metaball_eval(NULL, 1e30f, 1e30f, 1e30f), 0.0f);
}

// Scalar, SSE2 and AVX2 all add the terms in the same order: the same bits.
TEST_F(MetaballTest, EveryCodePathGivesTheSameBits) {
#ifdef METABALL_SSE2
    int saved_avx2 = metaball_use_avx2;
    bool have_avx2 = metaball_cpu_has_avx2();
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xffff) / 65536.0f * 8.0f - 4.0f;
    };
    for (double sec : {0.0, 1.0, 7.77, 123.4}) {
        metaball_update(sec);
        for (int n = 0; n < 20000; n++) {
            float x = next(), y = next(), z = next();
            float s = metaball_field_scalar(x, y, z);
            ASSERT_EQ(bits(metaball_field_sse2(x, y, z)), bits(s)) << x << "," << y << "," << z;
            if (have_avx2) {
                ASSERT_EQ(bits(metaball_field_avx2(x, y, z)), bits(s)) << x << "," << y << "," << z;
            }
            metaball_use_avx2 = 0;
            ASSERT_EQ(bits(metaball_eval(NULL, x, y, z)), bits(s));
            metaball_use_avx2 = have_avx2;
            ASSERT_EQ(bits(metaball_eval(NULL, x, y, z)), bits(s));
        }
    }
    metaball_use_avx2 = saved_avx2;
    if (!have_avx2) {
        GTEST_SKIP() << "no AVX2 on this CPU: only the scalar and SSE2 paths compared";
    }
#else
    GTEST_SKIP() << "built without SSE2: only the scalar path exists";
#endif
}

// Random points in the grid's box, the same sequence every run.
struct point_source {
    unsigned seed = 12345;
    float next() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xffff) / 65536.0f * 8.0f - 4.0f;
    }
};

typedef void (*line_fn)(float x, float y, const float *z, int n, float *out);

void eval_line_as_fn(float x, float y, const float *z, int n, float *out) {
    metaball_eval_line(NULL, x, y, z, n, out);
}

// Every line path against the scalar point field, point by point, for lines
// of every length up to and past a few registers, each with one point at a
// ball's centre when the line passes through it; nothing past the last point
// is written.
TEST_F(MetaballTest, LinePathsGiveThePointFieldsBits) {
    struct path {
        const char *name;
        line_fn fn;
        bool available;
    };
    std::vector<path> paths = {{"scalar", metaball_field_line_scalar, true},
                               {"dispatched", metaball_field_line, true},
                               {"eval callback", eval_line_as_fn, true}};
#ifdef METABALL_SSE2
    paths.push_back({"sse2", metaball_field_line_sse2, true});
    paths.push_back({"avx2", metaball_field_line_avx2, metaball_cpu_has_avx2() != 0});
    paths.push_back({"avx512", metaball_field_line_avx512, metaball_cpu_has_avx512() != 0});
#endif
    point_source src;
    for (double sec : {0.0, 1.0, 7.77, 123.4}) {
        metaball_update(sec);
        for (int n = 0; n <= 50; n++) {
            for (int centre = 0; centre < 2; centre++) {
                SCOPED_TRACE(testing::Message()
                             << "t=" << sec << " n=" << n << " centre=" << centre);
                float x = src.next(), y = src.next();
                std::vector<float> z(n);
                for (float &zk : z) {
                    zk = src.next();
                }
                if (centre && n > 0) {
                    const struct metaball &b = mballs[n % NUM_BALLS];
                    x = b.x;
                    y = b.y;
                    z[n / 2] = b.z;
                }
                for (const path &p : paths) {
                    if (!p.available) {
                        continue;
                    }
                    SCOPED_TRACE(p.name);
                    std::vector<float> out(n + 1, 12345.0f);
                    p.fn(x, y, z.data(), n, out.data());
                    for (int k = 0; k < n; k++) {
                        ASSERT_EQ(bits(out[k]), bits(metaball_field_scalar(x, y, z[k])))
                            << "point " << k;
                    }
                    ASSERT_EQ(out[n], 12345.0f) << "written past the line";
                    if (centre && n > 0) {
                        ASSERT_TRUE(isinf(out[n / 2]));
                    }
                }
            }
        }
    }
}

typedef void (*normal_fn)(float x, float y, float z, float n[3]);

// The forward difference as it is defined, from the scalar field.
void reference_normal(float x, float y, float z, float n[3]) {
    const float d = 0.01f;
    float v = metaball_field_scalar(x, y, z);
    n[0] = metaball_field_scalar(x + d, y, z) - v;
    n[1] = metaball_field_scalar(x, y + d, z) - v;
    n[2] = metaball_field_scalar(x, y, z + d) - v;
}

void expect_normal_bits(normal_fn fn, float x, float y, float z) {
    float got[3], want[3];
    fn(x, y, z, got);
    reference_normal(x, y, z, want);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(bits(got[i]), bits(want[i]))
            << "component " << i << " at " << x << "," << y << "," << z;
    }
}

// Each path computes the four field values at once, in the fixed order.
TEST_F(MetaballTest, NormalPathsGiveTheForwardDifferencesBits) {
    std::vector<std::pair<const char *, normal_fn>> paths = {{"scalar", metaball_normal_scalar},
                                                             {"cached", metaball_normal}};
#ifdef METABALL_SSE2
    paths.push_back({"sse2", metaball_normal_sse2});
    if (metaball_cpu_has_avx2()) {
        paths.push_back({"avx2", metaball_normal_avx2});
    }
#endif
    point_source src;
    for (double sec : {0.0, 4.2, 99.9}) {
        metaball_update(sec);
        for (int n = 0; n < 5000; n++) {
            float x = src.next(), y = src.next(), z = src.next();
            for (const auto &p : paths) {
                SCOPED_TRACE(p.first);
                expect_normal_bits(p.second, x, y, z);
                // A step short of a centre: a term of the step's point is infinite.
                const struct metaball &b = mballs[n % NUM_BALLS];
                expect_normal_bits(p.second, b.x - 0.01f, b.y, b.z);
                expect_normal_bits(p.second, b.x, b.y, b.z);
            }
        }
    }
}

// The cache hands out a point's normal only while the balls stay where they
// were: many more points than it holds, asked again in another order, and
// the same points after a ball has moved.
TEST_F(MetaballTest, CachedNormalsFollowTheBalls) {
    point_source src;
    std::vector<float> p(3 * 20000);
    for (float &c : p) {
        c = src.next();
    }
    metaball_update(2.0);
    for (size_t i = 0; i < p.size(); i += 3) {
        expect_normal_bits(metaball_normal, p[i], p[i + 1], p[i + 2]);
    }
    for (size_t i = p.size(); i > 0; i -= 3) {
        expect_normal_bits(metaball_normal, p[i - 3], p[i - 2], p[i - 1]);
    }
    float before[3], after[3];
    metaball_normal(p[0], p[1], p[2], before);
    pin_ball(2, 2.5f, p[0] + 0.5f, p[1], p[2]);
    metaball_update(2.0);
    metaball_normal(p[0], p[1], p[2], after);
    EXPECT_NE(bits(before[0]), bits(after[0]));
    for (size_t i = 0; i < p.size(); i += 3) {
        expect_normal_bits(metaball_normal, p[i], p[i + 1], p[i + 2]);
    }
}

// The fixed order is not the table order: terms of very different sizes show
// the difference, so this catches a path that quietly sums 0..7.
TEST_F(MetaballTest, TermsAreAddedInTheFixedOrder) {
    // Terms 1e8, -1e8 and 1: in table order the 1 survives, in the fixed order
    // it is lost against 1e8.
    const float e[NUM_BALLS] = {1e8f, -2e8f, 0, 0, 17.0f, 0, 0, 0};
    for (int i = 0; i < NUM_BALLS; i++) {
        pin_ball(i, e[i], (float)i, 0, 0);
    }
    metaball_update(0);
    // One unit above ball 0, ball i is at squared distance 1 + i * i.
    float t[NUM_BALLS];
    for (int i = 0; i < NUM_BALLS; i++) {
        t[i] = e[i] / (1.0f + (float)(i * i));
    }
    float fixed = ((t[0] + t[4]) + (t[2] + t[6])) + ((t[1] + t[5]) + (t[3] + t[7]));
    float in_order = 0;
    for (float term : t) {
        in_order += term;
    }
    ASSERT_NE(bits(fixed), bits(in_order)) << "the fixture does not tell the orders apart";
    EXPECT_EQ(bits(metaball_eval(NULL, 0, 1, 0)), bits(fixed));
    EXPECT_EQ(bits(metaball_field_scalar(0, 1, 0)), bits(fixed));
}

TEST_F(MetaballTest, VertexSendsOneNormalThenTheUnchangedVertex) {
    metaball_update(0);
    const float points[][3] = {{0, 0, 0},
                               {1.25f, -0.5f, 3.0f},
                               {-3.5f, 3.5f, -3.5f},
                               {-0.0f, 0.1f, -0.0f},
                               {1e-40f, 2.0f, 1e-3f},
                               {0.976065f, 2.4f, 0}};
    for (const auto &p : points) {
        gl_calls.clear();
        scene_vertex(NULL, p[0], p[1], p[2]);
        ASSERT_EQ(gl_calls.size(), 2u);
        EXPECT_EQ(gl_calls[0].kind, 'n');
        EXPECT_EQ(gl_calls[1].kind, 'v');
        EXPECT_EQ(bits(gl_calls[1].x), bits(p[0]));
        EXPECT_EQ(bits(gl_calls[1].y), bits(p[1]));
        EXPECT_EQ(bits(gl_calls[1].z), bits(p[2]));
    }
}

// On a lone ball's surface (radius sqrt(E / 8)) the normal points from the
// point towards the centre, whichever way the point lies.
TEST_F(MetaballTest, LoneBallNormalPointsToItsCentre) {
    const float cx = 0.3f, cy = -0.2f, cz = 0.1f, e = 2.18038f;
    lone_ball(0, e, cx, cy, cz);
    const float r = sqrtf(e / 8);
    const float dirs[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},       {0, -1, 0},
                             {0, 0, 1}, {0, 0, -1}, {0.6f, 0.8f, 0}, {-0.48f, 0.6f, -0.64f}};
    for (const auto &d : dirs) {
        float px = cx + r * d[0], py = cy + r * d[1], pz = cz + r * d[2];
        float n[3];
        metaball_normal(px, py, pz, n);
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        ASSERT_GT(len, 0.0f);
        float cosine = -(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / len;
        EXPECT_GT(cosine, 0.99f) << d[0] << "," << d[1] << "," << d[2];
    }
}

} // namespace
