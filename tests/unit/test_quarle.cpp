/*
 * Drives the polygonizer through its callbacks and checks the exact stream of calls it makes. A
 * recorder, passed as user data, supplies the field and logs each evaluation, normal and vertex in
 * order; the tests compare that log with hand-worked lists, with a plain reference implementation,
 * or with the log of another run. Comparisons of points are mostly bit for bit, so the order of
 * float operations matters as much as the result. Later parts weld the vertices into a mesh to
 * check that it is closed and evenly wound, and hold runs with shared samples against plain runs.
 */
#include <limits.h>
#include <stdint.h>
#include <math.h>
#include <string.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "mcubes.h"
#include "quarle.h"

namespace {

// Both messages are compared with the whole captured stderr text, so the wording, the final
// newline and the absence of other output are all part of the check.
const char *const missing_msg =
    "you need to set eval and vertex callbacks before calling quarle_polygonize\n";
const char *const inside_msg = "quarle_inside expects QUARLE_GREATER or QUARLE_LESS\n";

struct call {
    char kind; // 'e' eval, 'n' normal, 'v' vertex
    float x, y, z;
};

// Stricter than ==: 0.0 and -0.0 differ here, and a NaN matches a NaN with the same bits. A
// reordered float operation therefore shows up even when the result is only one rounding step
// away.
bool same_bits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

bool same_call(const call &a, const call &b) {
    return a.kind == b.kind && same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

// What a run did, seen through the callbacks. The field is a plain function of
// the point, with a few parameters.
struct recorder {
    // Receives the recorder so that one function can serve many shapes through c, r2 and scale.
    // Its result must depend on nothing but the recorder's parameters and the point, since runs
    // are repeated and compared.
    float (*field)(const recorder *r, float x, float y, float z);
    float c[3], r2, scale;
    std::vector<call> calls;
    // Initializer lists in the tests stop before this member, so it starts at zero through its
    // default.
    size_t lines = 0; // line calls; their points are recorded as evaluations
};

// The cast is unchecked: user data must point to a recorder, or to an object that begins with one,
// as meddler does.
recorder *rec_of(struct quarle *ms) {
    return (recorder *)quarle_get_user_data(ms);
}

float rec_eval(struct quarle *ms, float x, float y, float z) {
    recorder *r = rec_of(ms);
    r->calls.push_back({'e', x, y, z});
    return r->field(r, x, y, z);
}

// Logs every point of the line as an ordinary evaluation, in z order, so that the log of a run
// using lines can be compared directly with one that evaluates point by point. Only the lines
// counter tells the two apart.
void rec_eval_line(struct quarle *ms, float x, float y, const float *z, int n, float *val) {
    recorder *r = rec_of(ms);
    r->lines++;
    for (int k = 0; k < n; k++) {
        r->calls.push_back({'e', x, y, z[k]});
        val[k] = r->field(r, x, y, z[k]);
    }
}

void rec_vertex(struct quarle *ms, float x, float y, float z) {
    rec_of(ms)->calls.push_back({'v', x, y, z});
}

void rec_normal(struct quarle *ms, float x, float y, float z) {
    rec_of(ms)->calls.push_back({'n', x, y, z});
}

// With the default threshold 0 and the greater sense, 0 > 0 is false at every corner, so no cell
// has a surface and the log holds corner evaluations alone.
float field_zero(const recorder *, float, float, float) {
    return 0.0f;
}

float field_x(const recorder *, float x, float, float) {
    return x;
}

// r2 - |p - c|^2, times scale: positive inside the sphere for scale 1,
// positive outside it for scale -1.
float field_ball(const recorder *r, float x, float y, float z) {
    // With r2 = 0.36 the zero level is a sphere of radius 0.6: at its centre the value is 0.36, at
    // distance 1 it is -0.64, both before scale is applied.
    float dx = x - r->c[0], dy = y - r->c[1], dz = z - r->c[2];
    return r->scale * (r->r2 - (dx * dx + dy * dy + dz * dz));
}

// 1 at the origin, 0 elsewhere: the worked example's field on the unit cell.
float field_origin(const recorder *, float x, float y, float z) {
    return x == 0.0f && y == 0.0f && z == 0.0f ? 1.0f : 0.0f;
}

// The origin's value is c[0], every other point's c[1].
float field_corner0(const recorder *r, float x, float y, float z) {
    return x == 0.0f && y == 0.0f && z == 0.0f ? r->c[0] : r->c[1];
}

// Uses EXPECT because an ASSERT cannot be used in a function that returns a value. The object
// keeps a pointer to the recorder, so the recorder must outlive the runs, and the caller frees the
// object. The eval function is set here, before a test adds a line function, because setting it
// later would drop that one.
struct quarle *make(recorder *r, bool normals) {
    struct quarle *ms = quarle_create();
    EXPECT_NE(ms, nullptr);
    quarle_set_user_data(ms, r);
    quarle_eval_func(ms, rec_eval);
    quarle_vertex_func(ms, rec_vertex);
    if (normals) {
        quarle_normal_func(ms, rec_normal);
    }
    return ms;
}

std::vector<call> only(const std::vector<call> &calls, char kind) {
    std::vector<call> out;
    for (const call &c : calls) {
        if (c.kind == kind) {
            out.push_back(c);
        }
    }
    return out;
}

void expect_calls(const std::vector<call> &got, const std::vector<call> &want) {
    // Guards the indexing below when the streams differ in length. It leaves only this helper, so
    // the calling test carries on with a recorded failure.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_TRUE(same_call(got[i], want[i]))
            << "call " << i << ": got " << got[i].kind << " (" << got[i].x << ", " << got[i].y
            << ", " << got[i].z << "), want " << want[i].kind << " (" << want[i].x << ", "
            << want[i].y << ", " << want[i].z << ")";
    }
}

TEST(QuarleObject, NewObjectHasTheDefaults) {
    struct quarle *ms = quarle_create();
    ASSERT_NE(ms, nullptr);
    float b[6];
    quarle_get_bounds(ms, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-1, -1, -1, 1, 1, 1}));
    int res[3];
    quarle_get_resolution(ms, &res[0], &res[1], &res[2]);
    EXPECT_EQ(std::vector<int>(res, res + 3), (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(quarle_get_threshold(ms), 0.0f);
    EXPECT_EQ(quarle_get_inside(ms), QUARLE_GREATER);
    // Fixes the numeric value as well as the name, because callers may hold the sense as a plain
    // int.
    EXPECT_EQ(quarle_get_inside(ms), 1);
    EXPECT_EQ(quarle_get_user_data(ms), nullptr);
    // No callbacks are set: a run reports them missing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(quarle_polygonize(ms), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), missing_msg);
    quarle_free(ms);
}

TEST(QuarleObject, InsideSenseAcceptsOnlyTheTwoConstants) {
    EXPECT_EQ(QUARLE_LESS, 0);
    EXPECT_EQ(QUARLE_GREATER, 1);
    struct quarle *ms = quarle_create();
    ASSERT_NE(ms, nullptr);
    for (int kept : {QUARLE_LESS, QUARLE_GREATER}) {
        quarle_set_inside(ms, kept);
        EXPECT_EQ(quarle_get_inside(ms), kept);
        for (int bad : {2, -1, INT_MIN}) {
            testing::internal::CaptureStderr();
            // A rejected value must leave the previous sense in place. Trying this after each of
            // the two valid settings rules out a setter that falls back to a default, which would
            // match one of them by chance.
            quarle_set_inside(ms, bad);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), inside_msg) << bad;
            EXPECT_EQ(quarle_get_inside(ms), kept) << bad;
        }
    }
    quarle_free(ms);
}

TEST(QuarleObject, SettingsAreStoredUnchanged) {
    struct quarle *ms = quarle_create();
    ASSERT_NE(ms, nullptr);
    // Three minima first, then three maxima: y then runs downwards.
    quarle_set_bounds(ms, -3.5f, 3.5f, -3.5f, 3.5f, -3.5f, 3.5f);
    float b[6];
    quarle_get_bounds(ms, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    EXPECT_EQ(std::vector<float>(b, b + 6),
              (std::vector<float>{-3.5f, 3.5f, -3.5f, 3.5f, -3.5f, 3.5f}));

    // The setter does no range check: values that give no cells come back as they went in, and it
    // is the run that deals with them.
    const int resolutions[][3] = {{1, 0, -7}, {INT_MIN, INT_MAX, 2}, {40, 40, 40}};
    for (const auto &r : resolutions) {
        quarle_set_resolution(ms, r[0], r[1], r[2]);
        int got[3];
        quarle_get_resolution(ms, &got[0], &got[1], &got[2]);
        EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(r, r + 3));
    }
    for (float t : {8.0f, -0.25f, 1e30f}) {
        quarle_set_threshold(ms, t);
        EXPECT_EQ(quarle_get_threshold(ms), t);
    }
    int ctx;
    quarle_set_user_data(ms, &ctx);
    EXPECT_EQ(quarle_get_user_data(ms), &ctx);
    quarle_free(ms);
    // Freeing a null pointer must be harmless, as with free().
    quarle_free(nullptr);
}

TEST(QuarleRun, MissingCallbacksAreReportedAndNothingIsCalled) {
    struct cse {
        bool eval, vertex, normal;
    };
    const cse cases[] = {{true, false, false},
                         {false, true, false},
                         {false, false, false},
                         {false, true, true},
                         {true, false, true}};
    for (const cse &c : cases) {
        recorder r = {field_x, {}, 0, 1, {}};
        struct quarle *ms = quarle_create();
        ASSERT_NE(ms, nullptr);
        quarle_set_user_data(ms, &r);
        // Resolution 3 gives 2 x 2 x 2 cells, so the empty log below shows that the callback check
        // came first, and not that there was nothing to do.
        quarle_set_resolution(ms, 3, 3, 3);
        quarle_eval_func(ms, c.eval ? rec_eval : nullptr);
        quarle_vertex_func(ms, c.vertex ? rec_vertex : nullptr);
        quarle_normal_func(ms, c.normal ? rec_normal : nullptr);
        testing::internal::CaptureStderr();
        // The eval and vertex functions are both required. The normal function is optional, so
        // setting it makes no difference to the outcome.
        EXPECT_EQ(quarle_polygonize(ms), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), missing_msg);
        EXPECT_TRUE(r.calls.empty());
        quarle_free(ms);
    }
}

// An axis with resolution n has n - 1 cells, so one axis below 2 empties the whole grid. This
// counts as success: the result is 0 with nothing printed, unlike the -1 for missing callbacks.
// INT_MIN is included because subtracting 1 from it would overflow.
TEST(QuarleRun, ResolutionBelowTwoOnAnyAxisGivesNoCells) {
    const int resolutions[][3] = {{1, 40, 40}, {40, 0, 40},     {40, 40, -3},
                                  {2, 2, 1},   {INT_MIN, 5, 5}, {-1, -1, -1}};
    for (const auto &res : resolutions) {
        recorder r = {field_x, {}, 0, 1, {}};
        struct quarle *ms = make(&r, true);
        quarle_set_resolution(ms, res[0], res[1], res[2]);
        testing::internal::CaptureStderr();
        EXPECT_EQ(quarle_polygonize(ms), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(r.calls.empty()) << res[0] << " " << res[1] << " " << res[2];
        quarle_free(ms);
    }
}

TEST(QuarleRun, ResolutionTwoIsOneCellReachingTheMidpoint) {
    recorder r = {field_zero, {}, 0, 1, {}};
    struct quarle *ms = make(&r, true);
    // The cell size is (max - min) / resolution: (5 - 1) / 2 = 2 in x, (10 - 2) / 2 = 4 in y and
    // (7 - 3) / 2 = 2 in z. The single cell therefore ends at (3, 6, 5), halfway to the maxima.
    quarle_set_bounds(ms, 1, 2, 3, 5, 10, 7);
    quarle_set_resolution(ms, 2, 2, 2);
    EXPECT_EQ(quarle_polygonize(ms), 0);
    // Corner order: 0-3 round the face at x = 1, 4-7 round the face at x = 3.
    expect_calls(r.calls, {{'e', 1, 2, 3},
                           {'e', 1, 2, 5},
                           {'e', 1, 6, 5},
                           {'e', 1, 6, 3},
                           {'e', 3, 2, 3},
                           {'e', 3, 2, 5},
                           {'e', 3, 6, 5},
                           {'e', 3, 6, 3}});
    quarle_free(ms);
}

TEST(QuarleRun, WorkedExampleInBothSenses) {
    const std::vector<call> corners = {{'e', 0, 0, 0}, {'e', 0, 0, 1}, {'e', 0, 1, 1},
                                       {'e', 0, 1, 0}, {'e', 1, 0, 0}, {'e', 1, 0, 1},
                                       {'e', 1, 1, 1}, {'e', 1, 1, 0}};
    struct cse {
        int inside;
        std::vector<call> vertices;
    };
    // Only corner 0 exceeds 0.5, so the greater sense gives code 1 with edges 0, 8, 3. The less
    // sense gives the complement, 254, with edges 0, 3, 8: the same three points wound the other
    // way. Each crossing lies at t = (0.5 - 1) / (0 - 1) = 0.5, or the same distance from the
    // other end.
    const cse cases[] = {
        {QUARLE_GREATER, {{'v', 0, 0, 0.5f}, {'v', 0.5f, 0, 0}, {'v', 0, 0.5f, 0}}},
        {QUARLE_LESS, {{'v', 0, 0, 0.5f}, {'v', 0, 0.5f, 0}, {'v', 0.5f, 0, 0}}},
    };
    for (const cse &c : cases) {
        recorder r = {field_origin, {}, 0, 1, {}};
        struct quarle *ms = make(&r, false);
        quarle_set_bounds(ms, 0, 0, 0, 2, 2, 2);
        quarle_set_resolution(ms, 2, 2, 2);
        quarle_set_threshold(ms, 0.5f);
        quarle_set_inside(ms, c.inside);
        EXPECT_EQ(quarle_polygonize(ms), 0);
        // The full stream is compared, so the eight corner evaluations must come before the first
        // vertex, and nothing may be evaluated after them when no normal function is set.
        std::vector<call> want = corners;
        want.insert(want.end(), c.vertices.begin(), c.vertices.end());
        expect_calls(r.calls, want);
        quarle_free(ms);
    }
}

// One unit cell; corner 0 holds the threshold itself.
TEST(QuarleRun, ValueEqualToThresholdIsOutsideUnderGreaterInsideUnderLess) {
    struct cse {
        int inside;
        float others;
        std::vector<call> vertices;
    };
    // Edges 0, 8, 3 meet at corner 0, so every vertex lands on the origin.
    const call o = {'v', 0, 0, 0};
    // Corner 0 fails 0.5 > 0.5, so its bit is clear: the other corners at 1 give 254, at 0 they
    // give 0. The less sense flips all eight bits, to 1 and 255. The triangle that collapses into
    // the origin is still sent; the run does not filter out triangles without area.
    const cse cases[] = {
        {QUARLE_GREATER, 1.0f, {o, o, o}}, // code 254
        {QUARLE_LESS, 1.0f, {o, o, o}},    // code 1
        {QUARLE_GREATER, 0.0f, {}},        // code 0
        {QUARLE_LESS, 0.0f, {}},           // code 255
    };
    for (const cse &c : cases) {
        recorder r = {field_corner0, {0.5f, c.others, 0}, 0, 1, {}};
        struct quarle *ms = make(&r, false);
        quarle_set_bounds(ms, 0, 0, 0, 2, 2, 2);
        quarle_set_resolution(ms, 2, 2, 2);
        quarle_set_threshold(ms, 0.5f);
        quarle_set_inside(ms, c.inside);
        EXPECT_EQ(quarle_polygonize(ms), 0);
        expect_calls(only(r.calls, 'v'), c.vertices);
        quarle_free(ms);
    }
}

// Edge 3 runs from corner 3 to corner 0, so its vertex starts from corner 3,
// the outside one; starting from corner 0 would round differently here.
TEST(QuarleRun, VerticesAreInterpolatedFromTheEdgesFirstCorner) {
    // Corner 0 is 1 and the rest are 0, so with threshold 0.4 the code is 1 and the three
    // crossings lie 0.06 from the origin along z, x and y.
    recorder r = {field_corner0, {1.0f, 0.0f, 0}, 0, 1, {}};
    struct quarle *ms = make(&r, false);
    quarle_set_bounds(ms, 0, 0, 0, 0.2f, 0.2f, 0.2f);
    quarle_set_resolution(ms, 2, 2, 2);
    quarle_set_threshold(ms, 0.4f);
    ASSERT_EQ(quarle_polygonize(ms), 0);

    float d = 0.2f / 2; // the cell size
    float t_from0 = (0.4f - 1.0f) / (0.0f - 1.0f);
    float t_from3 = (0.4f - 0.0f) / (1.0f - 0.0f);
    // From corner 3 the crossing is 0.1 - 0.1 * 0.4, from corner 0 it would be 0.1 * 0.6. Both are
    // 0.06 on paper, but the floats differ in their last bits, which is what the test observes.
    float y_from3 = d + (0.0f - d) * t_from3;
    // Row 1: edges 0 (corner 0 to 1, +z), 8 (0 to 4, +x), 3 (3 to 0, -y).
    expect_calls(only(r.calls, 'v'),
                 {{'v', 0, 0, d * t_from0}, {'v', d * t_from0, 0, 0}, {'v', 0, y_from3, 0}});
    // The fixture tells the two ends apart.
    EXPECT_FALSE(same_bits(y_from3, d * t_from0));
    quarle_free(ms);
}

// Values from the point's bits, spread over [-1, 1), with some points at the
// threshold (0.25) exactly, some infinite and some NaN.
float field_noise(const recorder *, float x, float y, float z) {
    // Hashes the bits of the coordinates, so neighbouring points get unrelated values and a small
    // grid can reach all cube codes. Equal bits give equal values, which lets the reference and
    // the run agree. A coordinate off by one bit would get a different value and show up as a
    // mismatch.
    uint32_t k[3];
    memcpy(&k[0], &x, 4);
    memcpy(&k[1], &y, 4);
    memcpy(&k[2], &z, 4);
    uint32_t h = k[0] * 0x9e3779b1u ^ k[1] * 0x85ebca77u ^ k[2] * 0xc2b2ae3du;
    h ^= h >> 13;
    h *= 0x27d4eb2fu;
    h ^= h >> 16;
    // Four of the 61 residues yield the special values, so most corners still hold ordinary
    // numbers and most edges have a finite crossing.
    switch (h % 61) {
    case 0:
        return 0.25f;
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return NAN;
    default:
        // h >> 8 keeps 24 bits; divided by 2^23 that is in [0, 2), and subtracting 1 gives [-1,
        // 1). A 24-bit integer fits a float exactly, so the conversion does not round.
        return (float)(h >> 8) / (float)(1 << 23) - 1.0f;
    }
}

// The sign and payload of a computed NaN can depend on how the operation was carried out, so any
// two NaNs count as equal here. Other values must still match in every bit.
bool same_or_both_nan(float a, float b) {
    return same_bits(a, b) || (isnan(a) && isnan(b));
}

// The vertices as the plain pattern defines them, cell by cell: corner n at
// the near or far plane of each axis as the corner placement says, each edge's
// crossing interpolated from its first corner.
std::vector<call> reference_vertices(const recorder *r, const float lo[3], const float hi[3],
                                     const int res[3], float thres, int inside,
                                     std::set<unsigned> *codes) {
    static const int steps[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    static const int ends[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    float d[3];
    for (int a = 0; a < 3; a++) {
        // Negative when an axis runs downwards; the loops below count cells and never compare
        // positions, so they work in either direction.
        d[a] = (hi[a] - lo[a]) / (float)res[a];
    }
    std::vector<call> out;
    float pos[3];
    pos[0] = lo[0];
    // The position advances by repeated addition, as the run does it. Computing lo + i * d would
    // round differently for some i and break the bitwise comparison. The loop stops one short of
    // the resolution, which is the number of cells.
    for (int i = 0; i + 1 < res[0]; i++, pos[0] += d[0]) {
        pos[1] = lo[1];
        for (int j = 0; j + 1 < res[1]; j++, pos[1] += d[1]) {
            pos[2] = lo[2];
            for (int k = 0; k + 1 < res[2]; k++, pos[2] += d[2]) {
                float p[8][3], v[8];
                unsigned code = 0;
                for (int n = 0; n < 8; n++) {
                    for (int a = 0; a < 3; a++) {
                        p[n][a] = pos[a] + d[a] * (float)steps[n][a];
                    }
                    v[n] = r->field(r, p[n][0], p[n][1], p[n][2]);
                    // A comparison with NaN is false, so a NaN corner counts as not greater.
                    code |= (v[n] > thres) << n;
                }
                if (inside == QUARLE_LESS) {
                    // The less sense is the complement of "greater", not a separate < test. A
                    // corner equal to the threshold, or NaN, is therefore inside under less and
                    // outside under greater.
                    code ^= 255;
                }
                codes->insert(code);
                for (const int *row = mc_tri_table[code]; *row != -1; row++) {
                    int a = ends[*row][0], b = ends[*row][1];
                    // With an infinite first corner this is infinity over infinity, hence NaN.
                    // With a finite first corner and an infinite second one it is 0, and the
                    // vertex lands on the first corner. Which end comes first is thus visible in
                    // the result.
                    float t = (thres - v[a]) / (v[b] - v[a]);
                    call c = {'v', 0, 0, 0};
                    c.x = p[a][0] + (p[b][0] - p[a][0]) * t;
                    c.y = p[a][1] + (p[b][1] - p[a][1]) * t;
                    c.z = p[a][2] + (p[b][2] - p[a][2]) * t;
                    out.push_back(c);
                }
            }
        }
    }
    return out;
}

// Every cube code and every edge against that definition, bit for bit, in
// both senses and with and without shared samples.
TEST(QuarleRun, EveryEdgesVertexAsThePlainPatternDefinesIt) {
    const float lo[3] = {-1.3f, 2.1f, -0.7f}, hi[3] = {1.9f, -1.6f, 2.3f};
    // 18 x 16 x 22 = 6336 cells, enough for the noise field to produce each of the 256 codes; the
    // check on codes.size() confirms it, so changing the bounds or the hash may require a finer
    // grid.
    const int res[3] = {19, 17, 23};
    for (int inside : {QUARLE_GREATER, QUARLE_LESS}) {
        for (int shared : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "inside " << inside << " shared " << shared);
            recorder r = {field_noise, {}, 0, 1, {}};
            struct quarle *ms = make(&r, false);
            quarle_set_bounds(ms, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
            quarle_set_resolution(ms, res[0], res[1], res[2]);
            quarle_set_threshold(ms, 0.25f);
            quarle_set_inside(ms, inside);
            quarle_set_shared_samples(ms, shared);
            ASSERT_EQ(quarle_polygonize(ms), 0);
            std::set<unsigned> codes;
            // The reference calls the field directly and not through the callbacks, so it adds
            // nothing to the recorder's log, and the vertices taken from that log belong to the
            // run alone.
            std::vector<call> want = reference_vertices(&r, lo, hi, res, 0.25f, inside, &codes);
            EXPECT_EQ(codes.size(), 256u);
            std::vector<call> got = only(r.calls, 'v');
            ASSERT_EQ(got.size(), want.size());
            size_t nans = 0;
            for (size_t i = 0; i < got.size(); i++) {
                ASSERT_TRUE(same_or_both_nan(got[i].x, want[i].x) &&
                            same_or_both_nan(got[i].y, want[i].y) &&
                            same_or_both_nan(got[i].z, want[i].z))
                    << "vertex " << i << ": got (" << got[i].x << ", " << got[i].y << ", "
                    << got[i].z << "), want (" << want[i].x << ", " << want[i].y << ", "
                    << want[i].z << ")";
                // Looking at x is enough: a NaN t is multiplied into all three coordinates, and
                // even a zero edge component times NaN is NaN.
                nans += isnan(got[i].x);
            }
            EXPECT_GT(nans, 0u) << "the fixture reaches no edge with a NaN or infinite end";
            quarle_free(ms);
        }
    }
}

// A run with normals is, per cell, eight corner evaluations and then, per
// vertex, six evaluations around the vertex, its normal, and the vertex.
// Returns the number of cells; checks every normal against want.
size_t expect_normal_pattern(const std::vector<call> &calls, const float want[3]) {
    // Must equal the step the run uses around a vertex, since the six neighbouring points are
    // compared bit for bit.
    const float h = 0.001f;
    size_t i = 0, cells = 0;
    while (i < calls.size()) {
        for (int k = 0; k < 8; k++, i++) {
            if (i >= calls.size() || calls[i].kind != 'e') {
                ADD_FAILURE() << "call " << i << " should be a corner evaluation";
                // Returns instead of continuing, because after one misplaced call the groups no
                // longer line up and every later check would fail as well.
                return cells;
            }
        }
        cells++;
        // Tells the next group apart without knowing the cube code: seven calls into a vertex
        // group there is a normal, while a new cell begins with eight evaluations and has an
        // evaluation in that place. The bound on i + 7 keeps the lookahead inside the log.
        while (i + 7 < calls.size() && calls[i + 6].kind == 'n') {
            const call &v = calls[i + 7];
            EXPECT_EQ(v.kind, 'v') << "call " << i + 7;
            const call around[6] = {{'e', v.x - h, v.y, v.z}, {'e', v.x + h, v.y, v.z},
                                    {'e', v.x, v.y - h, v.z}, {'e', v.x, v.y + h, v.z},
                                    {'e', v.x, v.y, v.z - h}, {'e', v.x, v.y, v.z + h}};
            for (int k = 0; k < 6; k++) {
                EXPECT_TRUE(same_call(calls[i + k], around[k])) << "call " << i + k;
            }
            const call &n = calls[i + 6];
            // The x difference is taken between two rounded positions near zero, hence the
            // tolerance. In y and z the field does not change at all, so those components must be
            // zero exactly.
            EXPECT_NEAR(n.x, want[0], 1e-6f);
            EXPECT_EQ(n.y, want[1]);
            EXPECT_EQ(n.z, want[2]);
            i += 8;
        }
    }
    return cells;
}

TEST(QuarleRun, NormalsTakeSixEvaluationsBeforeEachVertex) {
    struct cse {
        int inside;
        float normal[3];
    };
    // For the field x the difference is f(x - h) - f(x + h) = -2h = -0.002 under greater, pointing
    // to lower values, that is, away from the inside. The less sense negates it.
    const cse cases[] = {{QUARLE_GREATER, {-0.002f, 0, 0}}, {QUARLE_LESS, {0.002f, 0, 0}}};
    for (const cse &c : cases) {
        recorder r = {field_x, {}, 0, 1, {}};
        struct quarle *ms = make(&r, true);
        // x planes at -0.3 and 0.1: four cells, each crossed by x = 0.
        quarle_set_bounds(ms, -0.3f, -1, -1, 0.5f, 1, 1);
        quarle_set_resolution(ms, 2, 3, 3);
        quarle_set_inside(ms, c.inside);
        ASSERT_EQ(quarle_polygonize(ms), 0);
        EXPECT_EQ(expect_normal_pattern(r.calls, c.normal), 4u);
        // The four corners at x = 0.1 are inside and the four at -0.3 outside, so the crossing is
        // a rectangle split into two triangles: six vertices, each with its own normal, and no
        // sharing between triangles.
        EXPECT_EQ(only(r.calls, 'v').size(), 4u * 6u); // two triangles per cell
        EXPECT_EQ(only(r.calls, 'n').size(), 4u * 6u);
        quarle_free(ms);
    }
}

TEST(QuarleRun, DefaultGridEvaluatesEachCellsEightCorners) {
    recorder r = {field_zero, {}, 0, 1, {}};
    struct quarle *ms = make(&r, true);
    EXPECT_EQ(quarle_polygonize(ms), 0);
    // 39^3 cells; the field never exceeds the threshold, so nothing else.
    EXPECT_EQ(r.calls.size(), 474552u);
    EXPECT_EQ(only(r.calls, 'e').size(), 474552u);
    quarle_free(ms);
}

// The sample planes are running single-precision sums of the cell size.
TEST(QuarleRun, PlanesAreRunningSumsAndStopOneCellShortOfMax) {
    struct cse {
        float min, max;
        int res;
    };
    const cse cases[] = {{-3.5f, 3.5f, 40}, {3.5f, -3.5f, 40}, {0.1f, 0.7f, 7}};
    for (const cse &c : cases) {
        recorder r = {field_zero, {}, 0, 1, {}};
        struct quarle *ms = make(&r, false);
        quarle_set_bounds(ms, c.min, 0, 0, c.max, 1, 1);
        quarle_set_resolution(ms, c.res, 2, 2);
        ASSERT_EQ(quarle_polygonize(ms), 0);
        // With resolution 2 in y and z there is one cell across, so the log is a row of c.res - 1
        // cells along x with eight calls each.
        ASSERT_EQ(r.calls.size(), 8u * (c.res - 1));
        float delta = (c.max - c.min) / c.res;
        float pos = c.min;
        for (int i = 0; i < c.res - 1; i++) {
            // Call 8 * i is corner 0 of cell i, on its near x plane, and call 8 * i + 4 is corner
            // 4, on the far one. The multiplications by 0 and 1 repeat the run's own expression,
            // down to the sign of a zero.
            EXPECT_TRUE(same_bits(r.calls[8 * i].x, pos + delta * 0)) << i;
            EXPECT_TRUE(same_bits(r.calls[8 * i + 4].x, pos + delta * 1)) << i;
            pos += delta;
        }
        // The last call is corner 7 of the last cell. For 0.1 to 0.7 in 7 steps the cell size is
        // about 0.0857, and the last plane is near 0.6143 instead of 0.7.
        EXPECT_NEAR(r.calls.back().x, c.max - delta, 1e-5f);
        quarle_free(ms);
    }
    // The scene's box is one where the running sum and min + n * delta part.
    float delta = 7.0f / 40, pos = -3.5f;
    bool parted = false;
    for (int n = 1; n < 40; n++) {
        pos += delta;
        parted = parted || !same_bits(pos, -3.5f + n * delta);
    }
    // Guards the choice of box: if the two formulas gave the same bits on every plane, the first
    // case above could not tell them apart.
    EXPECT_TRUE(parted);
}

// A run reads the object and changes nothing: two runs make the same calls.
TEST(QuarleRun, RunsAreRepeatable) {
    for (int shared : {0, 1}) {
        recorder r = {field_ball, {0.1f, -0.05f, 0.07f}, 0.36f, 1, {}};
        struct quarle *ms = make(&r, true);
        quarle_set_shared_samples(ms, shared);
        quarle_set_resolution(ms, 9, 11, 10);
        ASSERT_EQ(quarle_polygonize(ms), 0);
        // A copy, because the log is cleared before each repeat. With sharing on, the repeats also
        // show that samples held from an earlier run do not leak into the next.
        std::vector<call> first = r.calls;
        for (int run = 0; run < 2; run++) {
            r.calls.clear();
            ASSERT_EQ(quarle_polygonize(ms), 0);
            EXPECT_GT(only(first, 'v').size(), 0u);
            expect_calls(r.calls, first);
        }
        quarle_free(ms);
    }
}

TEST(QuarleRun, ClearingCallbacksAfterARun) {
    recorder r = {field_ball, {0, 0, 0}, 0.36f, 1, {}};
    struct quarle *ms = make(&r, true);
    quarle_set_resolution(ms, 6, 6, 6);
    ASSERT_EQ(quarle_polygonize(ms), 0);
    // There is one normal per vertex, so this count later serves as the expected number of
    // vertices once the normal function is gone.
    size_t normals = only(r.calls, 'n').size();
    EXPECT_GT(normals, 0u);

    quarle_eval_func(ms, nullptr);
    r.calls.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(quarle_polygonize(ms), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), missing_msg);
    EXPECT_TRUE(r.calls.empty());

    // Puts the eval function back before clearing the vertex function, so that each required
    // callback is missing on its own after a successful run.
    quarle_eval_func(ms, rec_eval);
    quarle_vertex_func(ms, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(quarle_polygonize(ms), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), missing_msg);
    EXPECT_TRUE(r.calls.empty());

    quarle_vertex_func(ms, rec_vertex);
    quarle_normal_func(ms, nullptr);
    EXPECT_EQ(quarle_polygonize(ms), 0);
    EXPECT_TRUE(only(r.calls, 'n').empty());
    EXPECT_EQ(only(r.calls, 'v').size(), normals);
    // 5^3 = 125 cells with 8 evaluations each, 1000 in all. Without a normal function the six
    // extra evaluations per vertex must disappear too.
    EXPECT_EQ(only(r.calls, 'e').size(), 8u * 5 * 5 * 5);
    quarle_free(ms);
}

// f with threshold t inside where greater, and -f with -t inside where not
// greater, are the same surface: same calls, bit for bit, apart from the
// field values, when no corner equals the threshold.
TEST(QuarleRun, NegatedFieldUnderLessGivesTheSameStream) {
    struct cse {
        float c[3], r2, thres;
    };
    const cse cases[] = {{{0.1f, -0.05f, 0.07f}, 0.36f, 0.0f}, {{-0.3f, 0.2f, 0.1f}, 0.5f, 0.11f}};
    for (const cse &c : cases) {
        recorder pos = {field_ball, {c.c[0], c.c[1], c.c[2]}, c.r2, 1, {}};
        recorder neg = {field_ball, {c.c[0], c.c[1], c.c[2]}, c.r2, -1, {}};
        struct quarle *a = make(&pos, true);
        struct quarle *b = make(&neg, true);
        quarle_set_resolution(a, 13, 12, 11);
        quarle_set_resolution(b, 13, 12, 11);
        quarle_set_threshold(a, c.thres);
        quarle_set_threshold(b, -c.thres);
        // Negating field and threshold turns f > t into -f < -t, and the less sense selects it.
        // Float rounding is symmetric in sign, so (t - a) / (b - a) keeps its bits when all its
        // terms are negated; the normals are negated twice, once by the field and once by the
        // sense.
        quarle_set_inside(b, QUARLE_LESS);
        ASSERT_EQ(quarle_polygonize(a), 0);
        ASSERT_EQ(quarle_polygonize(b), 0);
        EXPECT_GT(only(pos.calls, 'v').size(), 0u);
        expect_calls(neg.calls, pos.calls);
        quarle_free(a);
        quarle_free(b);
    }
}

// --- Closed surface -------------------------------------------------------

struct vec {
    // Double, so that products and differences in the mesh checks add little rounding of their own
    // to the single-precision vertices.
    double x, y, z;
};

vec sub(vec a, vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

vec cross(vec a, vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(vec a, vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Welds vertices closer than tol (the two cells of a shared edge compute its
// crossing from opposite ends) and returns one index per vertex call.
std::vector<int> weld(const std::vector<call> &verts, std::vector<vec> *points, double tol) {
    // Maps a cube of side tol to the indices of the points in it, so that each vertex is compared
    // with its near neighbours only, not with the whole mesh.
    std::map<std::vector<long>, std::vector<int>> buckets;
    std::vector<int> index;
    for (const call &c : verts) {
        vec p = {c.x, c.y, c.z};
        long k[3] = {lround(p.x / tol), lround(p.y / tol), lround(p.z / tol)};
        int found = -1;
        // Two points within tol may round to neighbouring cubes: with tol 1e-5, 1.49e-5 goes to
        // cube 1 and 1.51e-5 to cube 2. Searching the 27 cubes around the point covers every such
        // case. The found < 0 conditions end all three loops at the first match.
        for (long dx = -1; dx <= 1 && found < 0; dx++) {
            for (long dy = -1; dy <= 1 && found < 0; dy++) {
                for (long dz = -1; dz <= 1 && found < 0; dz++) {
                    auto it = buckets.find({k[0] + dx, k[1] + dy, k[2] + dz});
                    if (it == buckets.end()) {
                        continue;
                    }
                    for (int id : it->second) {
                        vec d = sub((*points)[id], p);
                        if (dot(d, d) <= tol * tol) {
                            found = id;
                            break;
                        }
                    }
                }
            }
        }
        if (found < 0) {
            found = (int)points->size();
            // The first vertex at a place represents all later ones; its position is not averaged,
            // so indices and coordinates stay fixed once handed out.
            points->push_back(p);
            buckets[{k[0], k[1], k[2]}].push_back(found);
        }
        index.push_back(found);
    }
    return index;
}

TEST(QuarleSurface, SphereGivesAClosedConsistentlyWoundMesh) {
    struct cse {
        const char *name;
        float scale; // 1: field positive inside the sphere, -1: outside
        int inside;
        bool reversed[3];
        int normals; // +1: away from the centre
        int sense;   // +1: counter-clockwise as seen from outside the sphere
    };
    // Normals come from field differences in world coordinates, so they follow the field's sign
    // and the inside sense, not the axis directions. The winding follows these too, but each
    // reversed axis mirrors the cells and flips it. Hence y reversed gives 1 and -1, while x and z
    // reversed cancel out and give 1 and 1.
    const cse cases[] = {
        {"ball, greater", 1, QUARLE_GREATER, {false, false, false}, 1, 1},
        {"negated ball, less", -1, QUARLE_LESS, {false, false, false}, 1, 1},
        {"negated ball, greater", -1, QUARLE_GREATER, {false, false, false}, -1, -1},
        {"ball, less", 1, QUARLE_LESS, {false, false, false}, -1, -1},
        {"ball, greater, y reversed", 1, QUARLE_GREATER, {false, true, false}, 1, -1},
        {"ball, greater, x and z reversed", 1, QUARLE_GREATER, {true, false, true}, 1, 1},
        {"negated ball, less, z reversed", -1, QUARLE_LESS, {false, false, true}, 1, -1},
        {"ball, less, x reversed", 1, QUARLE_LESS, {true, false, false}, -1, 1},
        {"ball, greater, all reversed", 1, QUARLE_GREATER, {true, true, true}, 1, -1},
    };
    // Written as floats so that the doubles hold exactly the centre the single-precision field
    // uses.
    const vec centre = {0.1f, -0.05f, 0.07f};
    const double radius = 0.6;
    for (const cse &c : cases) {
        SCOPED_TRACE(c.name);
        recorder r = {field_ball, {0.1f, -0.05f, 0.07f}, 0.36f, c.scale, {}};
        struct quarle *ms = make(&r, true);
        float lo[3], hi[3];
        for (int i = 0; i < 3; i++) {
            // The box has to contain the whole sphere, or the mesh would be cut open. The far
            // planes stop one cell short: for 21 cells in x the last is at about 0.905 in
            // magnitude, still beyond the sphere's reach of 0.7.
            lo[i] = c.reversed[i] ? 1.0f : -1.0f;
            hi[i] = -lo[i];
        }
        quarle_set_bounds(ms, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
        quarle_set_resolution(ms, 21, 24, 23);
        quarle_set_inside(ms, c.inside);
        ASSERT_EQ(quarle_polygonize(ms), 0);

        std::vector<call> verts = only(r.calls, 'v'), normals = only(r.calls, 'n');
        ASSERT_EQ(verts.size(), normals.size());
        ASSERT_GT(verts.size(), 300u);
        ASSERT_EQ(verts.size() % 3, 0u);
        for (size_t i = 0; i < verts.size(); i++) {
            vec out = sub({verts[i].x, verts[i].y, verts[i].z}, centre);
            vec n = {normals[i].x, normals[i].y, normals[i].z};
            EXPECT_GT(c.normals * dot(n, out), 0.0) << "vertex " << i;
        }

        std::vector<vec> points;
        std::vector<int> idx = weld(verts, &points, 1e-5);
        std::map<std::pair<int, int>, int> directed;
        double volume = 0;
        for (size_t t = 0; t < idx.size(); t += 3) {
            int a = idx[t], b = idx[t + 1], d = idx[t + 2];
            // A triangle whose corners weld together would put an edge from a point to itself into
            // the map and upset the edge count below, so it ends the test.
            ASSERT_TRUE(a != b && b != d && a != d) << "degenerate triangle " << t / 3;
            // Counts each side in the direction of travel. Two neighbours with the same winding
            // cross their common side in opposite directions, so a count of 2, or a missing
            // reverse, means a flipped triangle, a hole or a doubled face.
            directed[{a, b}]++;
            directed[{b, d}]++;
            directed[{d, a}]++;
            vec pa = sub(points[a], centre), pb = sub(points[b], centre),
                pd = sub(points[d], centre);
            // Signed volume of the tetrahedron from the centre to the triangle. The sum is
            // positive when the triangles run counter-clockwise as seen from outside and negative
            // when they run clockwise, so it checks size and winding together.
            volume += dot(pa, cross(pb, pd)) / 6;
            // Every triangle faces the way the mesh does.
            vec n = cross(sub(points[b], points[a]), sub(points[d], points[a]));
            EXPECT_GT(c.sense * dot(n, pa), 0.0) << "triangle " << t / 3;
        }
        // Closed and consistently wound: every edge once in each direction.
        for (const auto &e : directed) {
            EXPECT_EQ(e.second, 1) << e.first.first << "-" << e.first.second;
            auto back = directed.find({e.first.second, e.first.first});
            EXPECT_TRUE(back != directed.end() && back->second == 1)
                << e.first.first << "-" << e.first.second;
        }
        double ball = 4.0 / 3.0 * 3.14159265358979 * radius * radius * radius;
        // The exact ball has a volume of about 0.905. The flat triangles between points near the
        // sphere cut off a little of it, hence the tolerance of 5 percent.
        EXPECT_NEAR(c.sense * volume, ball, 0.05 * ball);
        quarle_free(ms);
    }
}

// --- Shared samples -------------------------------------------------------

// Eight metaballs, energy over squared distance, moved as a whole by c.
float field_blobs(const recorder *r, float x, float y, float z) {
    static const float balls[8][4] = {{0.9f, 2.1f, -0.3f, 2.0f}, {-1.2f, 0.4f, 0.8f, 3.0f},
                                      {0.3f, -1.7f, 1.1f, 2.5f}, {-0.6f, -0.2f, -1.4f, 1.5f},
                                      {1.8f, -0.9f, 0.2f, 2.2f}, {-2.0f, 1.3f, -0.7f, 1.8f},
                                      {0.1f, 0.6f, 0.05f, 4.0f}, {1.1f, 1.0f, 1.6f, 1.2f}};
    float sum = 0;
    for (const auto &b : balls) {
        float dx = x - (b[0] + r->c[0]), dy = y - (b[1] + r->c[1]), dz = z - (b[2] + r->c[2]);
        // The result is infinite at a ball's centre and falls off with distance, and with
        // threshold 8 the surface lies close around the balls. The order of the additions is
        // fixed, so equal points give equal bits.
        sum += b[3] / (dx * dx + dy * dy + dz * dz);
    }
    return sum;
}

float field_wave(const recorder *, float x, float y, float z) {
    return sinf(3 * x) + cosf(2 * y) * sinf(z + 0.3f) + 0.4f * x * z;
}

// Leaves normals and vertices in their original order. This is the part of the stream that sharing
// must not alter, while the number and order of evaluations may change.
std::vector<call> emitted(const std::vector<call> &calls) {
    std::vector<call> out;
    for (const call &c : calls) {
        if (c.kind != 'e') {
            out.push_back(c);
        }
    }
    return out;
}

TEST(QuarleShared, OffInANewObjectAndSwitchable) {
    struct quarle *ms = quarle_create();
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(quarle_get_shared_samples(ms), 0);
    // Any non-zero value switches sharing on and reads back as 1, unlike the inside sense, which
    // rejects values other than its two constants.
    const int settings[][2] = {{1, 1}, {0, 0}, {7, 1}, {-1, 1}, {0, 0}};
    for (const auto &s : settings) {
        quarle_set_shared_samples(ms, s[0]);
        EXPECT_EQ(quarle_get_shared_samples(ms), s[1]) << s[0];
    }
    quarle_free(ms);
}

struct stream_case {
    const char *name;
    float (*field)(const recorder *, float, float, float);
    float c[3];
    float lo[3], hi[3];
    int res[3];
    float thres;
    int inside;
    bool normals;
};

// The same run with and without shared samples: the normal and vertex calls
// agree bit for bit, and with sharing each grid point is evaluated once. A
// line function takes those evaluations a z line a call, in the same order,
// and changes nothing else.
TEST(QuarleShared, SameStreamBitForBitWithEachPointEvaluatedOnce) {
    // The z resolutions 64, 65 and 150 fill one word exactly, spill one point into a second and
    // reach into a third. In the last case x and y start at -0.0, and the near plane -0.0 + d * 0
    // comes out as +0.0: a shared plane copied straight from the bounds would differ in its sign
    // bit.
    const stream_case cases[] = {
        {"scene box, t0",
         field_blobs,
         {0, 0, 0},
         {-3.5f, 3.5f, -3.5f},
         {3.5f, -3.5f, 3.5f},
         {40, 40, 40},
         8,
         QUARLE_GREATER,
         false},
        {"scene box, moved",
         field_blobs,
         {0.31f, -0.17f, 0.05f},
         {-3.5f, 3.5f, -3.5f},
         {3.5f, -3.5f, 3.5f},
         {40, 40, 40},
         8,
         QUARLE_GREATER,
         true},
        {"scene box, moved again",
         field_blobs,
         {-0.44f, 0.23f, 0.61f},
         {-3.5f, 3.5f, -3.5f},
         {3.5f, -3.5f, 3.5f},
         {40, 40, 40},
         8,
         QUARLE_GREATER,
         false},
        {"blobs, odd grid, x and z reversed",
         field_blobs,
         {0.2f, 0, 0},
         {3.1f, -2.9f, 3.3f},
         {-3.3f, 3.7f, -2.7f},
         {37, 29, 41},
         5,
         QUARLE_GREATER,
         true},
        {"wave, less",
         field_wave,
         {},
         {-1.7f, -2.1f, -0.9f},
         {2.3f, 1.9f, 3.1f},
         {23, 31, 19},
         0.2f,
         QUARLE_LESS,
         true},
        {"wave, all reversed",
         field_wave,
         {},
         {2.3f, 1.9f, 3.1f},
         {-1.7f, -2.1f, -0.9f},
         {17, 13, 27},
         -0.35f,
         QUARLE_GREATER,
         true},
        {"ball, thin slab",
         field_ball,
         {0.1f, -0.05f, 0.07f},
         {-1, -1, -0.1f},
         {1, 1, 0.1f},
         {33, 35, 3},
         0,
         QUARLE_GREATER,
         true},
        {"wave, a z line of one full word",
         field_wave,
         {},
         {-1.7f, -2.1f, -0.9f},
         {2.3f, 1.9f, 3.1f},
         {5, 6, 64},
         0.2f,
         QUARLE_GREATER,
         true},
        {"wave, a z line one point into a second word",
         field_wave,
         {},
         {-1.7f, -2.1f, 3.1f},
         {2.3f, 1.9f, -0.9f},
         {4, 5, 65},
         0.2f,
         QUARLE_LESS,
         false},
        {"wave, a z line of three words",
         field_wave,
         {},
         {-1.7f, -2.1f, -3.9f},
         {2.3f, 1.9f, 6.1f},
         {3, 4, 150},
         -0.1f,
         QUARLE_GREATER,
         true},
        {"ball, negative zero corner",
         field_ball,
         {0.1f, -0.05f, 0.07f},
         {-0.0f, -0.0f, -1},
         {1, 1, -0.0f},
         {11, 12, 13},
         0,
         QUARLE_GREATER,
         true},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder plain = {c.field, {c.c[0], c.c[1], c.c[2]}, 0.36f, 1, {}};
        // Copied before any run, so all three start with the same parameters and an empty log.
        recorder shared = plain, lined = plain;
        struct quarle *a = make(&plain, c.normals);
        struct quarle *b = make(&shared, c.normals);
        struct quarle *l = make(&lined, c.normals);
        quarle_set_shared_samples(b, 1);
        quarle_set_shared_samples(l, 1);
        // Comes after make() has set the eval function, since the opposite order would lose the
        // line function.
        quarle_eval_line_func(l, rec_eval_line);
        for (struct quarle *ms : {a, b, l}) {
            quarle_set_bounds(ms, c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2]);
            quarle_set_resolution(ms, c.res[0], c.res[1], c.res[2]);
            quarle_set_threshold(ms, c.thres);
            quarle_set_inside(ms, c.inside);
            ASSERT_EQ(quarle_polygonize(ms), 0);
        }
        std::vector<call> want = emitted(plain.calls);
        // Keeps a case from passing on an almost empty surface, where the comparisons below would
        // prove little.
        EXPECT_GT(only(want, 'v').size(), 30u);
        expect_calls(emitted(shared.calls), want);
        // Compares the whole logs, evaluations included: lines must deliver the points in the same
        // order as single calls, not just the same set of them.
        expect_calls(lined.calls, shared.calls);
        // One line for each pair of x and y planes: 40 * 40 = 1600 for the scene box. Points
        // around a vertex are not fetched as lines, so they do not add to this count.
        EXPECT_EQ(lined.lines, (size_t)c.res[0] * c.res[1]);
        EXPECT_EQ(shared.lines, 0u);

        size_t points = (size_t)c.res[0] * c.res[1] * c.res[2];
        // The six points around a vertex lie off the grid, so sharing cannot save them and they
        // are counted on top of the grid points.
        size_t normal_evals = c.normals ? 6 * only(want, 'v').size() : 0;
        EXPECT_EQ(only(shared.calls, 'e').size(), points + normal_evals);
        // With normals on, the points around the vertices are logged as evaluations too and could
        // not be told from grid points, so this check is limited to runs without them.
        if (!c.normals) {
            // The distinct points of the plain run, each once.
            std::map<std::vector<uint32_t>, int> seen;
            for (const call &e : only(plain.calls, 'e')) {
                uint32_t k[3];
                memcpy(k, &e.x, sizeof k[0]);
                memcpy(k + 1, &e.y, sizeof k[1]);
                memcpy(k + 2, &e.z, sizeof k[2]);
                seen[{k[0], k[1], k[2]}] = 0;
            }
            // Holds only if the far plane of each cell has the same bits as the near plane of the
            // next. That equality is what allows one sample to stand for all the cells that meet
            // at a point.
            EXPECT_EQ(seen.size(), points);
            for (const call &e : only(shared.calls, 'e')) {
                uint32_t k[3];
                memcpy(k, &e.x, sizeof k[0]);
                memcpy(k + 1, &e.y, sizeof k[1]);
                memcpy(k + 2, &e.z, sizeof k[2]);
                auto it = seen.find({k[0], k[1], k[2]});
                ASSERT_TRUE(it != seen.end()) << e.x << " " << e.y << " " << e.z;
                // The entries start at 0, so the first visit gives 1 and a second evaluation of
                // the same point gives 2 and fails.
                EXPECT_EQ(++it->second, 1) << e.x << " " << e.y << " " << e.z;
            }
        }
        quarle_free(a);
        quarle_free(b);
        quarle_free(l);
    }
}

// The line function serves shared samples only, and belongs to the eval
// function set before it: setting that again drops it.
TEST(QuarleShared, LineFunctionOnlyWithSharedSamplesAndTheEvalItCameWith) {
    struct cse {
        const char *name;
        bool shared, eval_again;
        size_t lines;
    };
    // A 6 x 7 x 8 grid has 42 z lines. In the other two cases the line function must not be called
    // at all, and the run falls back to single evaluations.
    const cse cases[] = {{"shared", true, false, 6u * 7},
                         {"not shared", false, false, 0},
                         {"eval set again", true, true, 0}};
    recorder want = {field_ball, {0.1f, -0.05f, 0.07f}, 0.36f, 1, {}};
    struct quarle *ref = make(&want, true);
    quarle_set_resolution(ref, 6, 7, 8);
    ASSERT_EQ(quarle_polygonize(ref), 0);
    for (const cse &c : cases) {
        SCOPED_TRACE(c.name);
        recorder r = {field_ball, {0.1f, -0.05f, 0.07f}, 0.36f, 1, {}};
        struct quarle *ms = make(&r, true);
        quarle_set_resolution(ms, 6, 7, 8);
        quarle_set_shared_samples(ms, c.shared);
        quarle_eval_line_func(ms, rec_eval_line);
        // The order matters: the eval function is set after the line function, even to the same
        // value as before, and that alone must drop the line function.
        if (c.eval_again) {
            quarle_eval_func(ms, rec_eval);
        }
        ASSERT_EQ(quarle_polygonize(ms), 0);
        EXPECT_EQ(r.lines, c.lines);
        // All three cases must send the same normals and vertices as the plain run, so the line
        // function affects how the samples are fetched and not what is drawn.
        expect_calls(emitted(r.calls), emitted(want.calls));
        quarle_free(ms);
    }
    quarle_free(ref);
}

float field_z(const recorder *r, float, float, float z) {
    return z - r->c[0];
}

// One plane z = c crossing a single cell of a long z line; the cells at the
// ends of the 64-point words of a line are the ones to get right.
TEST(QuarleShared, CrossingsAtWordEdgesOfAZLine) {
    // With cell size 1 the points sit at whole numbers. A plane at 63.5 crosses between point 63,
    // the last of the first word, and point 64, the first of the second; 127.5 does the same one
    // word later. 0.5 lies in the first cell and 128.5 in the last.
    for (float plane : {0.5f, 62.5f, 63.5f, 64.5f, 126.5f, 127.5f, 128.5f}) {
        SCOPED_TRACE(plane);
        recorder plain = {field_z, {plane, 0, 0}, 0, 1, {}};
        recorder shared = plain;
        struct quarle *a = make(&plain, true);
        struct quarle *b = make(&shared, true);
        quarle_set_shared_samples(b, 1);
        for (struct quarle *ms : {a, b}) {
            quarle_set_bounds(ms, 0, 0, 0, 2, 2, 130); // cell size 1 along z
            quarle_set_resolution(ms, 2, 2, 130);
            ASSERT_EQ(quarle_polygonize(ms), 0);
        }
        std::vector<call> want = emitted(plain.calls);
        ASSERT_EQ(only(want, 'v').size(), 6u);
        // The two ends of the edge hold -0.5 and 0.5, so t is exactly 0.5 and the crossing is
        // exact in single precision. This makes == valid and proves that the right cell was found.
        EXPECT_EQ(only(want, 'v')[0].z, plane);
        expect_calls(emitted(shared.calls), want);
        quarle_free(a);
        quarle_free(b);
    }
}

// A cell size that is not finite puts NaN at every near corner and infinity at
// every far one: no plane is one point set, so the run samples per cell.
TEST(QuarleShared, UnshareableGridFallsBackToEveryCellCorner) {
    recorder plain = {field_x, {}, 0, 1, {}};
    recorder shared = plain;
    struct quarle *a = make(&plain, false);
    struct quarle *b = make(&shared, false);
    quarle_set_shared_samples(b, 1);
    for (struct quarle *ms : {a, b}) {
        // The difference 6e38 exceeds the largest float, about 3.4e38, so the cell size in x is
        // infinite although both bounds are finite.
        quarle_set_bounds(ms, -3e38f, -1, -1, 3e38f, 1, 1);
        quarle_set_resolution(ms, 4, 3, 3);
        ASSERT_EQ(quarle_polygonize(ms), 0);
    }
    // 3 * 2 * 2 = 12 cells with 8 evaluations each, 96, and not the 4 * 3 * 3 = 36 of a shared
    // grid. The sharing flag is still on; only this run leaves it unused.
    EXPECT_EQ(only(shared.calls, 'e').size(), 8u * 3 * 2 * 2);
    expect_calls(shared.calls, plain.calls);
    quarle_free(a);
    quarle_free(b);
}

TEST(QuarleShared, GridTooLargeToHoldIsReportedAndLeftToThePlainPattern) {
    recorder r = {field_zero, {}, 0, 1, {}};
    struct quarle *ms = make(&r, false);
    // About 9.2e18 points. The size is set while sharing is off, so the attempt to allocate, and
    // its message, belong to the call that switches sharing on. No run is made at this size, as it
    // would not finish.
    quarle_set_resolution(ms, 2, INT_MAX, INT_MAX);
    testing::internal::CaptureStderr();
    quarle_set_shared_samples(ms, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to allocate shared samples\n");
    // A failed allocation leaves the setting on, so a later change of resolution can try again
    // without the caller switching it on once more.
    EXPECT_EQ(quarle_get_shared_samples(ms), 1);
    // A resolution that fits gets its buffer, silently.
    testing::internal::CaptureStderr();
    quarle_set_resolution(ms, 3, 4, 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(quarle_polygonize(ms), 0);
    // 60 evaluations show that the new buffer is in use; the plain pattern would make 2 * 3 * 4 *
    // 8 = 192.
    EXPECT_EQ(r.calls.size(), 3u * 4 * 5);
    quarle_free(ms);
}

// Callbacks that change the settings mid-run: the run keeps its own grid, and
// the next run follows the new settings.
struct meddler {
    // Must stay the first member: rec_eval receives a pointer to the meddler as user data and
    // reads it as a recorder.
    recorder rec;
    int vertices_left; // act at this vertex
    void (*act)(struct quarle *ms);
};

void meddle_vertex(struct quarle *ms, float x, float y, float z) {
    meddler *m = (meddler *)quarle_get_user_data(ms);
    m->rec.calls.push_back({'v', x, y, z});
    // Acts once, when the counter reaches exactly 0. The vertices of a nested run take it below
    // zero, so that run does not start another, and a start value of -1 keeps the action from
    // firing at all.
    if (--m->vertices_left == 0) {
        m->act(ms);
    }
}

// The new grid is larger than the one in progress, so the outer run would go wrong if it read the
// new size or lost the samples it is still using.
void grow(struct quarle *ms) {
    quarle_set_resolution(ms, 30, 31, 32);
}

// Switches sharing off while the run is still working from its shared samples, which must stay
// usable until that run ends.
void share_off(struct quarle *ms) {
    quarle_set_shared_samples(ms, 0);
}

// Starts a complete run inside a vertex call of another on the same object, so the two must not
// overwrite each other's samples.
void run_again(struct quarle *ms) {
    EXPECT_EQ(quarle_polygonize(ms), 0);
}

TEST(QuarleShared, SettingsChangedByACallbackDuringARun) {
    struct cse {
        const char *name;
        void (*act)(struct quarle *ms);
        size_t res_after[3];
        bool shared_after;
    };
    const cse cases[] = {{"resolution grows", grow, {30, 31, 32}, true},
                         {"sharing switched off", share_off, {10, 10, 10}, false},
                         {"nested run", run_again, {10, 10, 10}, true}};
    for (const cse &c : cases) {
        SCOPED_TRACE(c.name);
        recorder reference = {field_ball, {0.1f, -0.05f, 0.07f}, 0.36f, 1, {}};
        struct quarle *ref = make(&reference, false);
        quarle_set_resolution(ref, 10, 10, 10);
        ASSERT_EQ(quarle_polygonize(ref), 0);
        std::vector<call> want = only(reference.calls, 'v');

        // The fifth vertex is the second one of the second triangle, so the action comes in the
        // middle of a triangle with most of the grid still to do.
        meddler m = {{field_ball, {0.1f, -0.05f, 0.07f}, 0.36f, 1, {}}, 5, c.act};
        struct quarle *ms = make(&m.rec, false);
        quarle_vertex_func(ms, meddle_vertex);
        // Replaces the recorder pointer that make() stored, along with the vertex function. Both
        // must be changed together, as meddle_vertex reads the user data as a meddler.
        quarle_set_user_data(ms, &m);
        quarle_set_shared_samples(ms, 1);
        quarle_set_resolution(ms, 10, 10, 10);
        ASSERT_EQ(quarle_polygonize(ms), 0);
        std::vector<call> got = only(m.rec.calls, 'v');
        if (c.act == run_again) {
            // The nested run's whole stream comes right after the fifth vertex.
            ASSERT_EQ(got.size(), 2 * want.size());
            // The log holds 5 outer vertices, then the nested run's full stream, then the rest of
            // the outer one. Cutting out want.size() entries from index 5 leaves the outer stream,
            // which must be unbroken.
            got.erase(got.begin() + 5, got.begin() + 5 + want.size());
        }
        expect_calls(got, want);

        m.rec.calls.clear();
        // Disarms the action, so the last run shows the effect of the changed settings alone.
        m.vertices_left = -1;
        ASSERT_EQ(quarle_polygonize(ms), 0);
        const size_t *n = c.res_after;
        size_t corner_evals = only(m.rec.calls, 'e').size();
        if (c.shared_after) {
            // Without a normal function each evaluation is a grid sample: after the resolution
            // grew, 30 * 31 * 32 = 29760. With sharing switched off the other branch expects 8 *
            // 9^3 = 5832, which shows that the change took effect on the next run.
            EXPECT_EQ(corner_evals, n[0] * n[1] * n[2]);
        } else {
            EXPECT_EQ(corner_evals, 8 * (n[0] - 1) * (n[1] - 1) * (n[2] - 1));
        }
        quarle_free(ref);
        quarle_free(ms);
    }
}

} // namespace
