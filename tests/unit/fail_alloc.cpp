/*
 * Stands in front of the C allocation and file calls, keeps its counts in the one global
 * fail_alloc and makes chosen allocations fail. Each allocating wrapper first asks refuse, which
 * counts the request and decides, and goes on to allocate only if it may. With
 * TARNWISP_WRAPPED_ALLOC undefined, only the state, its reset and a false flag are built.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include "fail_alloc.h"

struct fail_alloc_state fail_alloc;

void fail_alloc_reset(void) {
    // Value-initialisation zeroes the members, then the default initialiser sets fail_after to -1.
    fail_alloc = fail_alloc_state();
}

#ifndef TARNWISP_WRAPPED_ALLOC
const bool fail_alloc_wrapped = false;
#else
const bool fail_alloc_wrapped = true;

#include <malloc.h>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *ptr, size_t size);
void __real_free(void *ptr);
FILE *__real_fopen(const char *path, const char *mode);
int __real_fclose(FILE *fp);
}

// Counts the request and says whether it is to fail.
static bool refuse(long *kind, size_t size) {
    (*kind)++;
    fail_alloc.allocs++;
    fail_alloc.last_size = size;
    if (size > fail_alloc.largest_size) {
        fail_alloc.largest_size = size;
    }
    // With fail_after 2, two requests pass, the third finds 0 and fails, and the decrement leaves
    // -1, so later ones pass. A request over size_limit fails without using up a step of that
    // countdown.
    bool fails = (fail_alloc.size_limit && size > fail_alloc.size_limit) ||
                 (fail_alloc.fail_after >= 0 && fail_alloc.fail_after-- == 0);
    if (fails) {
        errno = ENOMEM;
    }
    return fails;
}

static void *held(void *p) {
    if (p) {
        fail_alloc.blocks++;
    }
    return p;
}

extern "C" void *__wrap_malloc(size_t size) {
    if (refuse(&fail_alloc.mallocs, size)) {
        return NULL;
    }
    void *p = __real_malloc(size);
    if (p && fail_alloc.fill_limit) {
        memset(p, 0xA5, size < fail_alloc.fill_limit ? size : fail_alloc.fill_limit);
    }
    return held(p);
}

extern "C" void *__wrap_calloc(size_t n, size_t size) {
    // A product that overflows is refused by calloc itself.
    size_t bytes = size && n > (size_t)-1 / size ? (size_t)-1 : n * size;
    if (refuse(&fail_alloc.callocs, bytes)) {
        return NULL;
    }
    return held(__real_calloc(n, size));
}

// A move to a new block, with the old one spoilt before it is given back.
static void *moved_realloc(void *ptr, size_t size) {
    // The usable size can exceed what was asked for, so the copy is cut to the smaller of old and
    // new; the __real_ calls keep a move out of blocks and frees.
    size_t old_size = malloc_usable_size(ptr);
    void *moved = __real_malloc(size);
    if (moved) {
        memcpy(moved, ptr, old_size < size ? old_size : size);
        // volatile: a plain memset before free is dropped as a dead store
        volatile unsigned char *old = (volatile unsigned char *)ptr;
        for (size_t i = 0; i < old_size; i++) {
            old[i] = 0xA5;
        }
        __real_free(ptr);
    }
    return moved;
}

extern "C" void *__wrap_realloc(void *ptr, size_t size) {
    if (refuse(&fail_alloc.reallocs, size)) {
        return NULL;
    }
    if (fail_alloc.realloc_moves && ptr) {
        return moved_realloc(ptr, size);
    }
    return __real_realloc(ptr, size);
}

extern "C" void __wrap_free(void *ptr) {
    if (ptr) {
        fail_alloc.frees++;
        fail_alloc.blocks--;
    }
    __real_free(ptr);
}

extern "C" FILE *__wrap_fopen(const char *path, const char *mode) {
    FILE *fp = __real_fopen(path, mode);
    if (fp) {
        fail_alloc.files_open++;
    }
    return fp;
}

extern "C" int __wrap_fclose(FILE *fp) {
    fail_alloc.files_open--;
    return __real_fclose(fp);
}
#endif
