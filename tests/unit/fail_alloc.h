// Fault injection for the tests: in a test linked through
// tarnwisp_fault_injection() (the top CMakeLists.txt), every malloc, calloc,
// realloc, free, fopen and fclose of the statically linked code (the modules
// under test and the test itself) passes through fail_alloc.cpp, which counts
// the calls and can make allocations fail. Where the build cannot wrap them
// (the cross-built tests), fail_alloc_wrapped is false and nothing is counted.
#ifndef FAIL_ALLOC_H_
#define FAIL_ALLOC_H_

#include <stddef.h>

struct fail_alloc_state {
    // Settings, kept until the test changes them.
    int fail_after = -1; // allocations to let through before one fails; -1: none
    size_t size_limit;   // larger requests fail; 0: no limit
    size_t fill_limit;   // a new malloc block's first bytes, up to this many, are 0xA5
    bool realloc_moves;  // realloc moves every block and spoils the old one

    // Counts since the last reset. Allocations count every call, failed ones
    // too; blocks and files count what is held.
    long mallocs, callocs, reallocs;
    long allocs;         // the three together
    size_t last_size;    // bytes asked for by the latest allocation
    size_t largest_size; // bytes asked for by the largest allocation
    long frees;          // of blocks, not of null
    long blocks;         // malloc and calloc blocks taken, less the blocks freed
    long files_open;     // files opened, less fclose calls
};

extern struct fail_alloc_state fail_alloc;
extern const bool fail_alloc_wrapped;

// Back to no failures, no limits, no filling and zero counts.
void fail_alloc_reset(void);

// GoogleTest: skips the test where the calls are not wrapped.
#define REQUIRE_FAIL_ALLOC()                                                                       \
    if (!fail_alloc_wrapped)                                                                       \
    GTEST_SKIP() << "allocation calls are not wrapped in this build"

#endif
