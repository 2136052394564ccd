#include <stddef.h>
#include "fail_alloc.h"

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_realloc(void *ptr, size_t size);

int allocs_before_failure = -1;

static bool allocation_fails() {
    if (allocs_before_failure < 0) {
        return false;
    }
    return allocs_before_failure-- == 0;
}

extern "C" void *__wrap_malloc(size_t size) {
    return allocation_fails() ? nullptr : __real_malloc(size);
}

extern "C" void *__wrap_realloc(void *ptr, size_t size) {
    return allocation_fails() ? nullptr : __real_realloc(ptr, size);
}
