// Allocation failures inside the polygonizer, made by the fault fixture.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <gtest/gtest.h>
#include "fail_alloc.h"
#include "quarle.h"

namespace {

const char *const alloc_msg = "failed to allocate shared samples\n";

int evals;

float count_eval(struct quarle *, float x, float y, float z) {
    evals++;
    return x * x + y * y + z * z;
}

void no_vertex(struct quarle *, float, float, float) {}

struct quarle *make(int xres, int yres, int zres) {
    struct quarle *ms = quarle_create();
    EXPECT_NE(ms, nullptr);
    quarle_eval_func(ms, count_eval);
    quarle_vertex_func(ms, no_vertex);
    quarle_set_threshold(ms, 0.5f);
    quarle_set_resolution(ms, xres, yres, zres);
    return ms;
}

int corner_evals(struct quarle *ms) {
    evals = 0;
    EXPECT_EQ(quarle_polygonize(ms), 0);
    return evals;
}

TEST(QuarleAlloc, CreateReturnsNullSilently) {
    REQUIRE_FAIL_ALLOC();
    testing::internal::CaptureStderr();
    fail_alloc.fail_after = 0;
    EXPECT_EQ(quarle_create(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The step at which the allocation fails: switching sharing on, or a larger
// resolution afterwards. Either way one line, the setting kept, and runs that
// evaluate every cell corner until a later allocation succeeds.
TEST(QuarleAlloc, FailedSampleBufferFallsBackToEveryCellCorner) {
    REQUIRE_FAIL_ALLOC();
    struct cse {
        const char *name;
        bool fail_on_switch;
    };
    const cse cases[] = {{"switching on", true}, {"growing the grid", false}};
    for (const cse &c : cases) {
        SCOPED_TRACE(c.name);
        struct quarle *ms = c.fail_on_switch ? make(5, 6, 7) : make(3, 3, 3);
        if (!c.fail_on_switch) {
            quarle_set_shared_samples(ms, 1);
            EXPECT_EQ(corner_evals(ms), 27);
        }
        testing::internal::CaptureStderr();
        fail_alloc.fail_after = 0;
        if (c.fail_on_switch) {
            quarle_set_shared_samples(ms, 1);
        } else {
            quarle_set_resolution(ms, 5, 6, 7);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), alloc_msg);
        EXPECT_EQ(quarle_get_shared_samples(ms), 1);

        testing::internal::CaptureStderr();
        EXPECT_EQ(corner_evals(ms), 8 * 4 * 5 * 6);
        EXPECT_EQ(corner_evals(ms), 8 * 4 * 5 * 6);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        // The next change of resolution tries again.
        quarle_set_resolution(ms, 5, 6, 7);
        EXPECT_EQ(corner_evals(ms), 5 * 6 * 7);
        quarle_free(ms);
    }
}

} // namespace
