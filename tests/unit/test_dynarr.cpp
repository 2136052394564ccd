#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "dynarr.h"
#include "fail_alloc.h"

// The array through its public interface only. The first tests hold in every
// build; the DynarrAllocator ones watch the allocator through the fault
// fixture (the host build wraps it) and say what the array costs in memory
// and allocator calls, which its interface does not show.
namespace {

void *push_int(void *da, int v) {
    return dynarr_push(da, &v);
}

// An int array of count elements holding 0, 1, ..., count-1, made with room
// for cap: allocated full, then popped down. Pops keep the room while more
// than a third of it is used, so count > cap / 3 (or cap <= 2) is needed.
void *ints_with_room(int count, int cap) {
    void *da = dynarr_alloc(cap, sizeof(int));
    for (int i = 0; i < cap; i++) {
        ((int *)da)[i] = i;
    }
    for (int i = count; i < cap; i++) {
        da = dynarr_pop(da);
    }
    return da;
}

void expect_ints(void *da, int count) {
    ASSERT_EQ(dynarr_size(da), count);
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(((int *)da)[i], i) << "element " << i;
    }
}

// Pops from an array of count elements with room for cap, and the count and
// room after each pop.
struct pop_case {
    int count, cap;
    std::vector<std::pair<int, int>> after;
};
const pop_case pop_cases[] = {
    {3, 8, {{2, 8}, {1, 4}, {0, 2}, {0, 2}}},
    {1, 3, {{0, 1}}},
    {1, 1, {{0, 1}, {0, 1}}},
    {2, 2, {{1, 2}, {0, 2}}},
    {6, 9, {{5, 9}, {4, 9}, {3, 9}, {2, 4}, {1, 4}, {0, 2}}},
};

TEST(DynarrAlloc, GivesItsCountAtOnceInWritableStorage) {
    struct {
        int elem, szelem;
    } cases[] = {{0, 4}, {0, (int)sizeof(char *)}, {3, 8}, {5, 1}, {0, 16}, {7, 0}, {1000, 12}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "alloc(" << c.elem << ", " << c.szelem << ")");
        void *da = dynarr_alloc(c.elem, c.szelem);
        ASSERT_NE(da, nullptr);
        EXPECT_EQ(dynarr_size(da), c.elem);
        EXPECT_EQ(dynarr_empty(da), c.elem == 0 ? 1 : 0);
        // Every element's bytes are the array's to hold (the sanitizer build
        // sees any that are not), and writing them leaves the count alone.
        std::vector<unsigned char> bytes((size_t)c.elem * c.szelem);
        for (size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = (unsigned char)(i * 7 + 1);
        }
        if (!bytes.empty()) {
            memcpy(da, bytes.data(), bytes.size());
            EXPECT_EQ(memcmp(da, bytes.data(), bytes.size()), 0);
        }
        EXPECT_EQ(dynarr_size(da), c.elem);
        dynarr_free(da);
    }
}

TEST(DynarrPush, AppendsCopiesContiguouslyInPushOrder) {
    struct rect {
        int x, y, w, h;
    };
    void *da = dynarr_alloc(0, sizeof(rect));
    for (int i = 0; i < 20; i++) {
        rect r = {i, -i, 2 * i, 3 * i};
        da = dynarr_push(da, &r);
        r.x = 1000; // the array holds a copy
        EXPECT_EQ(dynarr_size(da), i + 1);
        EXPECT_EQ(dynarr_empty(da), 0);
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

TEST(DynarrPush, GrowthKeepsEveryElement) {
    for (int start : {0, 1, 5}) {
        SCOPED_TRACE(testing::Message() << "created with " << start);
        void *da = ints_with_room(start, start);
        for (int n = start; n < 70; n++) {
            da = push_int(da, n);
            expect_ints(da, n + 1);
        }
        dynarr_free(da);
    }
}

TEST(DynarrPush, NullItemStoresNothing) {
    struct {
        int count, cap;
    } cases[] = {{0, 0}, {2, 2}, {3, 4}, {0, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.cap);
        void *da = dynarr_push(ints_with_room(c.count, c.cap), nullptr);
        expect_ints(da, c.count);
        // The next item lands right after the others.
        da = push_int(da, c.count);
        expect_ints(da, c.count + 1);
        dynarr_free(da);
    }
}

TEST(DynarrResize, SetsTheCountKeepingTheLeadingElements) {
    struct {
        int from, to;
    } cases[] = {{6, 2}, {2, 6}, {4, 0}, {0, 3}, {5, 5}, {3, 300}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        void *da = dynarr_resize(ints_with_room(c.from, c.from), c.to);
        ASSERT_NE(da, nullptr);
        EXPECT_EQ(dynarr_size(da), c.to);
        EXPECT_EQ(dynarr_empty(da), c.to == 0 ? 1 : 0);
        for (int i = 0; i < c.to && i < c.from; i++) {
            EXPECT_EQ(((int *)da)[i], i);
        }
        // The new elements are the array's to hold.
        for (int i = c.from; i < c.to; i++) {
            ((int *)da)[i] = i;
        }
        da = push_int(da, c.to);
        expect_ints(da, c.to + 1);
        dynarr_free(da);
    }
}

TEST(DynarrResize, ToZeroLeavesAWorkingEmptyArray) {
    void *da = dynarr_resize(ints_with_room(3, 3), 0);
    ASSERT_NE(da, nullptr);
    EXPECT_EQ(dynarr_empty(da), 1);
    EXPECT_EQ(dynarr_size(da), 0);
    da = push_int(da, 42);
    EXPECT_EQ(dynarr_size(da), 1);
    EXPECT_EQ(((int *)da)[0], 42);
    dynarr_free(da);
}

TEST(DynarrResize, NullHandleGivesNullAndFreeAcceptsNull) {
    EXPECT_EQ(dynarr_resize(nullptr, 4), nullptr);
    dynarr_free(nullptr);
}

TEST(DynarrPop, RemovesTheLastElementKeepingTheRest) {
    for (const pop_case &c : pop_cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.cap);
        void *da = ints_with_room(c.count, c.cap);
        expect_ints(da, c.count);
        for (auto want : c.after) {
            da = dynarr_pop(da);
            expect_ints(da, want.first);
        }
        dynarr_free(da);
    }
}

TEST(DynarrPop, EmptyReturnsSameHandleSilently) {
    void *da = ints_with_room(0, 2);
    testing::internal::CaptureStderr();
    void *after = dynarr_pop(da);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(after, da);
    EXPECT_EQ(dynarr_empty(after), 1);
    dynarr_free(after);
}

// --- sizes that do not fit ---------------------------------------------------

TEST(DynarrFailure, SizesBeyondInt32AreRefusedNotWrapped) {
    struct {
        int elem, szelem;
    } cases[] = {
        {0x40000000, 4}, // 2^32 bytes: wraps to 0 in 32 bits
        {0x20000000, 8}, {0x10000, 0x10000}, {INT_MAX, 2}, {-1, 4}, {4, -1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.elem << " x " << c.szelem);
        EXPECT_EQ(dynarr_alloc(c.elem, c.szelem), nullptr);
        if (c.szelem < 0) {
            continue;
        }
        void *da = dynarr_alloc(2, c.szelem);
        ASSERT_NE(da, nullptr);
        memset(da, 0x5A, 2 * (size_t)c.szelem);
        void *resized = dynarr_resize(da, c.elem);
        EXPECT_EQ(resized, nullptr);
        if (resized) {
            dynarr_free(resized);
            continue;
        }
        EXPECT_EQ(dynarr_size(da), 2) << "the old array is kept";
        for (size_t i = 0; i < 2 * (size_t)c.szelem; i++) {
            ASSERT_EQ(((unsigned char *)da)[i], 0x5A) << "byte " << i;
        }
        dynarr_free(da);
    }
}

// Zero-size elements: the count can reach INT_MAX without memory.
void *int_max_empty_elements(void) {
    return dynarr_resize(dynarr_alloc(0, 0), INT_MAX);
}

// One 1 GiB element, never touched: doubling needs 2^31 bytes.
void *one_gib_element(void) {
    return dynarr_alloc(1, 0x40000000);
}

TEST(DynarrFailure, PushWhoseDoubledCountOverflowsReports) {
    void *da = int_max_empty_elements();
    ASSERT_NE(da, nullptr);
    testing::internal::CaptureStderr();
    void *after = dynarr_push(da, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to resize\n");
    EXPECT_EQ(after, da);
    EXPECT_EQ(dynarr_size(after), INT_MAX);
    dynarr_free(after);
}

TEST(DynarrFailure, PushWhoseDoubledBytesOverflowReports) {
    void *da = one_gib_element();
    if (!da) {
        GTEST_SKIP() << "no 1 GiB of address space here";
    }
    testing::internal::CaptureStderr();
    void *after = dynarr_push(da, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to resize\n");
    EXPECT_EQ(after, da);
    EXPECT_EQ(dynarr_size(after), 1);
    dynarr_free(after);
}

// --- what the array asks of the allocator ------------------------------------

class DynarrAllocator : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_FAIL_ALLOC();
        fail_alloc_reset();
        // What an array's block holds besides its elements, as measured.
        void *da = dynarr_alloc(0, 1);
        overhead_ = fail_alloc.last_size;
        dynarr_free(da);
        allocs_seen_ = fail_alloc.allocs;
    }

    void TearDown() override {
        fail_alloc_reset();
    }

    // Whether the array went to the allocator since the last call.
    bool allocated(void) {
        long before = allocs_seen_;
        allocs_seen_ = fail_alloc.allocs;
        return fail_alloc.allocs != before;
    }

    // The room, in int elements, that the latest allocation asked for.
    int room_asked(void) const {
        return (int)((fail_alloc.last_size - overhead_) / sizeof(int));
    }

    // Pushes the next ints until a push goes to the allocator: how many went
    // into room already there, or -1 when none did within a bound. The
    // contents stay 0, 1, 2, ...
    int pushes_before_growth(void **da) {
        allocated();
        for (int n = 0; n < 4096; n++) {
            *da = push_int(*da, dynarr_size(*da));
            if (allocated()) {
                return n;
            }
        }
        return -1;
    }

    size_t overhead_ = 0;
    long allocs_seen_ = 0;
};

TEST_F(DynarrAllocator, PushDoublesTheRoomOnlyWhenFull) {
    struct {
        int start;
        std::vector<int> room; // asked for by each push; 0 where it asks for none
    } cases[] = {
        {0, {1, 2, 4, 0, 8, 0, 0, 0, 16}},
        {5, {10, 0, 0, 0, 0, 20}},
        {1, {2, 4, 0, 8}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "created with " << c.start);
        void *da = ints_with_room(c.start, c.start);
        allocated();
        int n = c.start;
        for (int room : c.room) {
            da = push_int(da, n++);
            EXPECT_EQ(allocated(), room != 0) << "push " << n;
            if (room) {
                EXPECT_EQ(room_asked(), room) << "push " << n;
            }
        }
        expect_ints(da, n);
        dynarr_free(da);
    }
}

TEST_F(DynarrAllocator, NullItemMakesRoomForOneMore) {
    struct {
        int count, cap;
        int room; // after the call; 0: no growth
    } cases[] = {
        {0, 0, 1}, // full at zero: room for 1
        {2, 2, 4}, // full: doubles
        {3, 4, 0}, // a free slot: nothing to do
        {0, 2, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.cap);
        void *da = ints_with_room(c.count, c.cap);
        allocated();
        da = dynarr_push(da, nullptr);
        EXPECT_EQ(allocated(), c.room != 0);
        if (c.room) {
            EXPECT_EQ(room_asked(), c.room);
        }
        int room = c.room ? c.room : c.cap;
        EXPECT_EQ(pushes_before_growth(&da), room - c.count);
        expect_ints(da, room + 1);
        dynarr_free(da);
    }
}

TEST_F(DynarrAllocator, ResizeAsksForTheNewCountAndLeavesTheArrayFull) {
    struct {
        int from, to;
    } cases[] = {{6, 2}, {2, 6}, {4, 0}, {0, 3}, {5, 5}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        void *da = ints_with_room(c.from, c.from);
        da = dynarr_resize(da, c.to);
        ASSERT_NE(da, nullptr);
        EXPECT_EQ(room_asked(), c.to);
        for (int i = c.from; i < c.to; i++) {
            ((int *)da)[i] = i;
        }
        EXPECT_EQ(pushes_before_growth(&da), 0);
        EXPECT_EQ(room_asked(), c.to ? 2 * c.to : 1);
        dynarr_free(da);
    }
}

TEST_F(DynarrAllocator, PopGivesMemoryBackAtAThirdByHalving) {
    for (const pop_case &c : pop_cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of " << c.cap);
        void *da = ints_with_room(c.count, c.cap);
        int room = c.cap;
        allocated();
        for (auto want : c.after) {
            da = dynarr_pop(da);
            EXPECT_EQ(allocated(), want.second != room) << "pop to " << want.first;
            if (want.second != room) {
                EXPECT_EQ(room_asked(), want.second) << "pop to " << want.first;
            }
            room = want.second;
        }
        EXPECT_EQ(pushes_before_growth(&da), room - dynarr_size(da));
        dynarr_free(da);
    }
}

TEST_F(DynarrAllocator, NoReallocationBetweenShrinkAndGrowth) {
    // A push right after a shrinking pop, and a pop right after a growing
    // push, both leave the block where it is.
    void *da = ints_with_room(3, 9);
    allocated();
    da = dynarr_pop(da);
    ASSERT_TRUE(allocated());
    ASSERT_EQ(room_asked(), 4);
    da = push_int(da, 2);
    EXPECT_FALSE(allocated());
    dynarr_free(da);

    da = ints_with_room(4, 4);
    da = push_int(da, 4);
    ASSERT_TRUE(allocated());
    ASSERT_EQ(room_asked(), 8);
    da = dynarr_pop(da);
    EXPECT_FALSE(allocated());
    dynarr_free(da);
}

TEST_F(DynarrAllocator, ItemFromTheArrayItselfSurvivesTheMove) {
    // Each push copies the first element while the array grows and moves:
    // the item must be read from the new block, not the old one.
    fail_alloc.realloc_moves = true;
    void *da = ints_with_room(1, 1);
    ((int *)da)[0] = 77;
    long allocs = fail_alloc.allocs;
    for (int i = 0; i < 9; i++) {
        da = dynarr_push(da, (int *)da);
    }
    EXPECT_EQ(fail_alloc.allocs - allocs, 4) << "growing to 2, 4, 8 and 16 moves the block";
    ASSERT_EQ(dynarr_size(da), 10);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(((int *)da)[i], 77) << "element " << i;
    }
    // The last element, pushed onto a full array, likewise.
    da = dynarr_resize(da, 4);
    ((int *)da)[3] = 5;
    allocs = fail_alloc.allocs;
    da = dynarr_push(da, (int *)da + 3);
    EXPECT_EQ(fail_alloc.allocs - allocs, 1);
    EXPECT_EQ(((int *)da)[4], 5);
    dynarr_free(da);
}

TEST_F(DynarrAllocator, FreeGivesTheOneBlockBack) {
    long held = fail_alloc.blocks;
    void *da = dynarr_alloc(0, sizeof(int));
    EXPECT_EQ(fail_alloc.blocks, held + 1);
    for (int i = 0; i < 40; i++) {
        da = push_int(da, i);
    }
    for (int i = 0; i < 35; i++) {
        da = dynarr_pop(da);
    }
    da = dynarr_resize(da, 100);
    EXPECT_EQ(fail_alloc.blocks, held + 1) << "one block all along";
    dynarr_free(da);
    EXPECT_EQ(fail_alloc.blocks, held);
}

// --- failures ------------------------------------------------------------------

TEST_F(DynarrAllocator, FailedAllocAndResizeGiveNullSilentlyAndKeepTheOldArray) {
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    void *none = dynarr_alloc(4, sizeof(int));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(none, nullptr);

    void *da = ints_with_room(5, 5);
    fail_alloc.fail_after = 0;
    testing::internal::CaptureStderr();
    void *moved = dynarr_resize(da, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(moved, nullptr);
    expect_ints(da, 5);
    // Still full at 5: the next push grows it to 10.
    EXPECT_EQ(pushes_before_growth(&da), 0);
    EXPECT_EQ(room_asked(), 10);
    expect_ints(da, 6);
    dynarr_free(da);
}

TEST_F(DynarrAllocator, FailedPushAndPopReportAndKeepEverything) {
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
        void *da = ints_with_room(c.count, c.cap);
        fail_alloc.fail_after = 0;
        testing::internal::CaptureStderr();
        void *after = c.push ? push_int(da, 99) : dynarr_pop(da);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to resize\n");
        EXPECT_EQ(fail_alloc.fail_after, -1) << "no allocation was attempted";
        EXPECT_EQ(after, da);
        expect_ints(after, c.count);
        // Still a working array, with the room it had.
        EXPECT_EQ(pushes_before_growth(&after), c.cap - c.count);
        EXPECT_EQ(room_asked(), c.cap ? 2 * c.cap : 1);
        expect_ints(after, c.cap + 1);
        dynarr_free(after);
    }
}

TEST_F(DynarrAllocator, SizesThatDoNotFitNeverReachTheAllocator) {
    struct {
        int elem, szelem;
    } cases[] = {
        {0x40000000, 4}, {0x20000000, 8}, {0x10000, 0x10000}, {INT_MAX, 2}, {-1, 4}, {4, -1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.elem << " x " << c.szelem);
        long allocs = fail_alloc.allocs;
        dynarr_free(dynarr_alloc(c.elem, c.szelem));
        EXPECT_EQ(fail_alloc.allocs, allocs) << "alloc";
        if (c.szelem < 0) {
            continue;
        }
        void *da = dynarr_alloc(2, c.szelem);
        ASSERT_NE(da, nullptr);
        allocs = fail_alloc.allocs;
        void *resized = dynarr_resize(da, c.elem);
        EXPECT_EQ(fail_alloc.allocs, allocs) << "resize";
        dynarr_free(resized ? resized : da);
    }

    void *(*overflowing[])(void) = {int_max_empty_elements, one_gib_element};
    for (auto make : overflowing) {
        void *da = make();
        if (!da) {
            continue; // no 1 GiB here; the test above says so
        }
        long allocs = fail_alloc.allocs;
        testing::internal::CaptureStderr();
        da = dynarr_push(da, nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fail_alloc.allocs, allocs) << "push onto " << dynarr_size(da) << " elements";
        dynarr_free(da);
    }
}

} // namespace
