// For tests linked with --wrap=malloc,--wrap=realloc: allocations made by the
// statically linked modules pass through fail_alloc.cpp, and the n-th one
// from now fails (0: the next one; -1: none).
#ifndef FAIL_ALLOC_H_
#define FAIL_ALLOC_H_

extern int allocs_before_failure;

#endif
