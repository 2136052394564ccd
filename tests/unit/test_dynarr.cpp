#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "dynarr.h"
#include "fail_alloc.h"

// On the host every allocation the array makes passes through the fault
// fixture, so a test can count them and make the next one fail; elsewhere
// the tests that need it are skipped.
namespace {

// The hidden header as laid out in front of the elements: four int32s.
struct arrdesc_view {
    int32_t nelem, szelem, max_elem, bufsz;
};

arrdesc_view &desc(void *da) {
    return *((arrdesc_view *)da - 1);
}

int capacity(void *da) {
    return desc(da).max_elem;
}

void *push_int(void *da, int v) {
    return dynarr_push(da, &v);
}

// An int array holding 0, 1, ..., count-1 with capacity cap. The count is
// set in the header directly: pops could not reach every pair.
void *make_ints(int count, int cap) {
    void *da = dynarr_alloc(cap, sizeof(int));
    for (int i = 0; i < cap; i++) {
        ((int *)da)[i] = i;
    }
    desc(da).nelem = count;
    return da;
}

void expect_ints(void *da, int count) {
    ASSERT_EQ(dynarr_size(da), count);
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(((int *)da)[i], i) << "element " << i;
    }
}

void expect_header_consistent(void *da) {
    const arrdesc_view &d = desc(da);
    EXPECT_GE(d.nelem, 0);
    EXPECT_LE(d.nelem, d.max_elem);
    EXPECT_EQ(d.bufsz, d.max_elem * d.szelem);
}

TEST(DynarrAlloc, HeaderHoldsCountSizeCapacityAndBytes) {
    struct {
        int elem, szelem;
    } cases[] = {{0, 4}, {0, (int)sizeof(char *)}, {3, 8}, {5, 1}, {0, 16}, {7, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "alloc(" << c.elem << ", " << c.szelem << ")");
        void *da = dynarr_alloc(c.elem, c.szelem);
        ASSERT_NE(da, nullptr);
        EXPECT_EQ(desc(da).nelem, c.elem);
        EXPECT_EQ(desc(da).szelem, c.szelem);
        EXPECT_EQ(desc(da).max_elem, c.elem);
        EXPECT_EQ(desc(da).bufsz, c.elem * c.szelem);
        EXPECT_EQ(dynarr_size(da), c.elem);
        EXPECT_EQ(dynarr_empty(da), c.elem == 0 ? 1 : 0);
        dynarr_free(da);
    }
}

TEST(DynarrAlloc, ElementsAreContiguousInPushOrder) {
    struct rect {
        int x, y, w, h;
    };
    void *da = dynarr_alloc(0, sizeof(rect));
    for (int i = 0; i < 20; i++) {
        rect r = {i, -i, 2 * i, 3 * i};
        da = dynarr_push(da, &r);
    }
    const rect *r = (const rect *)da;
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(r[i].x, i);
        EXPECT_EQ(r[i].y, -i);
        EXPECT_EQ(r[i].w, 2 * i);
        EXPECT_EQ(r[i].h, 3 * i);
    }
    dynarr_free(da);
}

TEST(DynarrPush, CapacityDoublesFromZeroAndFromAnyStart) {
    struct {
        int start;
        std::vector<int> caps; // capacity after each push
    } cases[] = {
        {0, {1, 2, 4, 4, 8, 8, 8, 8, 16}},
        {5, {10, 10, 10, 10, 10, 20}},
        {1, {2, 4, 4, 8}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "created with " << c.start);
        void *da = make_ints(c.start, c.start);
        int n = c.start;
        for (int cap : c.caps) {
            da = push_int(da, n++);
            EXPECT_EQ(capacity(da), cap) << "after push " << n;
            expect_header_consistent(da);
        }
        expect_ints(da, n);
        dynarr_free(da);
    }
}

TEST(DynarrPush, ReallocatesOnlyWhenFull) {
    REQUIRE_FAIL_ALLOC();
    void *da = make_ints(0, 0);
    int expected_reallocs[] = {1, 1, 1, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) {
        int before = fail_alloc.reallocs;
        da = push_int(da, i);
        EXPECT_EQ(fail_alloc.reallocs - before, expected_reallocs[i]) << "push " << i;
    }
    dynarr_free(da);
}

TEST(DynarrPush, NullItemOnlyMakesRoom) {
    struct {
        int count, cap;
        int cap_after;
    } cases[] = {
        {0, 0, 1}, // full at zero: grows to 1
        {2, 2, 4}, // full: doubles
        {3, 4, 4}, // a free slot: nothing to do
        {0, 8, 8},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.cap);
        void *da = make_ints(c.count, c.cap);
        int before = fail_alloc.reallocs;
        void *after = dynarr_push(da, nullptr);
        EXPECT_EQ(capacity(after), c.cap_after);
        if (fail_alloc_wrapped) {
            EXPECT_EQ(fail_alloc.reallocs - before, c.cap_after != c.cap ? 1 : 0);
        }
        expect_ints(after, c.count);
        expect_header_consistent(after);
        dynarr_free(after);
    }
}

TEST(DynarrResize, SetsCountAndCapacityKeepingLeadingElements) {
    struct {
        int from, to;
    } cases[] = {{6, 2}, {2, 6}, {4, 0}, {0, 3}, {5, 5}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        void *da = make_ints(c.from, c.from);
        da = dynarr_resize(da, c.to);
        ASSERT_NE(da, nullptr);
        EXPECT_EQ(dynarr_size(da), c.to);
        EXPECT_EQ(capacity(da), c.to);
        EXPECT_EQ(desc(da).bufsz, c.to * (int)sizeof(int));
        for (int i = 0; i < c.to && i < c.from; i++) {
            EXPECT_EQ(((int *)da)[i], i);
        }
        dynarr_free(da);
    }
}

TEST(DynarrResize, ToZeroThenPushGivesCapacityOne) {
    void *da = make_ints(3, 3);
    da = dynarr_resize(da, 0);
    ASSERT_NE(da, nullptr);
    EXPECT_EQ(dynarr_empty(da), 1);
    EXPECT_EQ(capacity(da), 0);
    da = push_int(da, 42);
    EXPECT_EQ(capacity(da), 1);
    EXPECT_EQ(dynarr_size(da), 1);
    EXPECT_EQ(((int *)da)[0], 42);
    dynarr_free(da);
}

TEST(DynarrResize, NullHandleGivesNullAndFreeAcceptsNull) {
    EXPECT_EQ(dynarr_resize(nullptr, 4), nullptr);
    dynarr_free(nullptr);
}

TEST(DynarrPop, ShrinksAtAThirdByHalving) {
    struct {
        int count, cap;
        std::vector<std::pair<int, int>> after; // (count, capacity) after each pop
    } cases[] = {
        {3, 8, {{2, 8}, {1, 4}, {0, 2}, {0, 2}}},
        {1, 3, {{0, 1}}},
        {1, 1, {{0, 1}, {0, 1}}},
        {2, 2, {{1, 2}, {0, 2}}},
        {6, 9, {{5, 9}, {4, 9}, {3, 9}, {2, 4}, {1, 4}, {0, 2}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.cap);
        void *da = make_ints(c.count, c.cap);
        for (auto want : c.after) {
            int cap_before = capacity(da), reallocs_before = fail_alloc.reallocs;
            da = dynarr_pop(da);
            EXPECT_EQ(dynarr_size(da), want.first);
            EXPECT_EQ(capacity(da), want.second);
            if (fail_alloc_wrapped) {
                EXPECT_EQ(fail_alloc.reallocs - reallocs_before, want.second != cap_before ? 1 : 0);
            }
            expect_ints(da, want.first);
            expect_header_consistent(da);
        }
        dynarr_free(da);
    }
}

TEST(DynarrPop, EmptyReturnsSameHandleSilently) {
    void *da = make_ints(0, 4);
    testing::internal::CaptureStderr();
    void *after = dynarr_pop(da);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(after, da);
    EXPECT_EQ(capacity(after), 4);
    dynarr_free(after);
}

TEST(DynarrPop, NoReallocationBetweenShrinkAndGrowth) {
    REQUIRE_FAIL_ALLOC();
    // A push right after a shrinking pop, and a pop right after a growing
    // push, both leave the block where it is.
    void *da = make_ints(3, 9);
    da = dynarr_pop(da);
    ASSERT_EQ(capacity(da), 4);
    int before = fail_alloc.reallocs;
    da = push_int(da, 2);
    EXPECT_EQ(fail_alloc.reallocs, before);
    dynarr_free(da);

    da = make_ints(4, 4);
    da = push_int(da, 4);
    ASSERT_EQ(capacity(da), 8);
    before = fail_alloc.reallocs;
    da = dynarr_pop(da);
    EXPECT_EQ(fail_alloc.reallocs, before);
    dynarr_free(da);
}

TEST(DynarrPush, ItemFromTheArrayItselfSurvivesTheMove) {
    REQUIRE_FAIL_ALLOC();
    // Each push copies the first element while the array grows and moves:
    // the item must be read from the new block, not the old one.
    fail_alloc.realloc_moves = true;
    void *da = make_ints(1, 1);
    ((int *)da)[0] = 77;
    std::vector<int> caps;
    for (int i = 0; i < 9; i++) {
        da = dynarr_push(da, (int *)da);
        caps.push_back(capacity(da));
    }
    fail_alloc.realloc_moves = false;
    EXPECT_EQ(caps, std::vector<int>({2, 4, 4, 8, 8, 8, 8, 16, 16}));
    ASSERT_EQ(dynarr_size(da), 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(((int *)da)[i], 77) << "element " << i;
    }
    // The last element, pushed onto a full array, likewise.
    da = dynarr_resize(da, 4);
    ((int *)da)[3] = 5;
    fail_alloc.realloc_moves = true;
    da = dynarr_push(da, (int *)da + 3);
    fail_alloc.realloc_moves = false;
    EXPECT_EQ(((int *)da)[4], 5);
    dynarr_free(da);
}

// --- failures -------------------------------------------------------------

TEST(DynarrFailure, AllocAndResizeGiveNullSilentlyAndKeepTheOldArray) {
    REQUIRE_FAIL_ALLOC();
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    void *none = dynarr_alloc(4, sizeof(int));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(none, nullptr);

    void *da = make_ints(5, 5);
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    void *moved = dynarr_resize(da, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(moved, nullptr);
    expect_ints(da, 5);
    EXPECT_EQ(capacity(da), 5);
    dynarr_free(da);
}

TEST(DynarrFailure, PushAndPopReportAndKeepEverything) {
    REQUIRE_FAIL_ALLOC();
    struct {
        const char *name;
        int count, cap;
        bool push; // else pop
    } cases[] = {
        {"grow from 0", 0, 0, true},
        {"grow from 4", 4, 4, true},
        {"shrink 8 -> 4", 2, 8, false},
        {"shrink 3 -> 1", 1, 3, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        void *da = make_ints(c.count, c.cap);
        fail_alloc.fail_after = 0;
        testing::internal::CaptureStderr();
        void *after = c.push ? push_int(da, 99) : dynarr_pop(da);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to resize\n");
        EXPECT_EQ(fail_alloc.fail_after, -1) << "no allocation was attempted";
        EXPECT_EQ(after, da);
        EXPECT_EQ(capacity(after), c.cap);
        expect_ints(after, c.count);
        expect_header_consistent(after);
        // Still a working array.
        after = push_int(after, c.count);
        expect_ints(after, c.count + 1);
        dynarr_free(after);
    }
}

TEST(DynarrFailure, SizesBeyondInt32AreRefusedNotWrapped) {
    struct {
        int elem, szelem;
    } cases[] = {
        {0x40000000, 4}, // 2^32 bytes: wraps to 0 in 32 bits
        {0x20000000, 8}, {0x10000, 0x10000}, {INT_MAX, 2}, {-1, 4}, {4, -1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.elem << " x " << c.szelem);
        int mallocs = fail_alloc.mallocs;
        EXPECT_EQ(dynarr_alloc(c.elem, c.szelem), nullptr);
        EXPECT_TRUE(!fail_alloc_wrapped || fail_alloc.mallocs == mallocs)
            << "an allocation was attempted";

        if (c.szelem < 0) {
            continue;
        }
        void *da = dynarr_alloc(2, c.szelem);
        ASSERT_NE(da, nullptr);
        int reallocs = fail_alloc.reallocs;
        EXPECT_EQ(dynarr_resize(da, c.elem), nullptr);
        EXPECT_TRUE(!fail_alloc_wrapped || fail_alloc.reallocs == reallocs)
            << "an allocation was attempted";
        EXPECT_EQ(capacity(da), 2);
        dynarr_free(da);
    }
}

TEST(DynarrFailure, PushWhoseDoubledCountOverflowsReports) {
    // Zero-size elements: the count can reach INT_MAX without memory.
    void *da = dynarr_alloc(0, 0);
    da = dynarr_resize(da, INT_MAX);
    ASSERT_NE(da, nullptr);
    int reallocs = fail_alloc.reallocs;
    testing::internal::CaptureStderr();
    void *after = dynarr_push(da, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to resize\n");
    EXPECT_EQ(after, da);
    EXPECT_TRUE(!fail_alloc_wrapped || fail_alloc.reallocs == reallocs)
        << "an allocation was attempted";
    EXPECT_EQ(dynarr_size(after), INT_MAX);
    EXPECT_EQ(capacity(after), INT_MAX);
    dynarr_free(after);
}

TEST(DynarrFailure, PushWhoseDoubledBytesOverflowReports) {
    // One 1 GiB element, never touched: doubling needs 2^31 bytes.
    void *da = dynarr_alloc(1, 0x40000000);
    if (!da) {
        GTEST_SKIP() << "no 1 GiB of address space here";
    }
    int reallocs = fail_alloc.reallocs;
    testing::internal::CaptureStderr();
    void *after = dynarr_push(da, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to resize\n");
    EXPECT_EQ(after, da);
    EXPECT_TRUE(!fail_alloc_wrapped || fail_alloc.reallocs == reallocs)
        << "an allocation was attempted";
    EXPECT_EQ(capacity(after), 1);
    EXPECT_EQ(desc(after).bufsz, 0x40000000);
    dynarr_free(after);
}

} // namespace
