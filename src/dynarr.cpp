#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "dynarr.h"

// Hidden header, directly in front of the first element of the same block.
struct arrdesc {
    int32_t nelem;
    int32_t szelem;
    int32_t max_elem;
    int32_t bufsz; // max_elem * szelem; kept up to date, never read
};

static struct arrdesc *desc_of(void *da) {
    return (struct arrdesc *)da - 1;
}

static void *handle_of(struct arrdesc *desc) {
    return desc + 1;
}

// Byte size of elem elements, or -1 when it does not fit the int32 counts.
static int64_t storage_bytes(int64_t elem, int32_t szelem) {
    if (elem < 0 || elem > INT32_MAX || szelem < 0) {
        return -1;
    }
    int64_t bytes = elem * szelem;
    return bytes > INT32_MAX ? -1 : bytes;
}

static void set_capacity(struct arrdesc *desc, int32_t elem) {
    desc->nelem = elem;
    desc->max_elem = elem;
    desc->bufsz = elem * desc->szelem;
}

void *dynarr_alloc(int elem, int szelem) {
    int64_t bytes = storage_bytes(elem, szelem);
    if (bytes < 0) {
        return 0;
    }
    struct arrdesc *desc = (struct arrdesc *)malloc(sizeof *desc + (size_t)bytes);
    if (!desc) {
        return 0;
    }
    desc->szelem = szelem;
    set_capacity(desc, elem);
    return handle_of(desc);
}

void dynarr_free(void *da) {
    if (da) {
        free(desc_of(da));
    }
}

// Reallocates to elem elements; null when the size does not fit or the
// allocator refuses, in which case the old block is untouched.
static void *resize_block(void *da, int64_t elem) {
    struct arrdesc *desc = desc_of(da);
    int64_t bytes = storage_bytes(elem, desc->szelem);
    if (bytes < 0) {
        return 0;
    }
    struct arrdesc *moved = (struct arrdesc *)realloc(desc, sizeof *desc + (size_t)bytes);
    if (!moved) {
        return 0;
    }
    set_capacity(moved, (int32_t)elem);
    return handle_of(moved);
}

void *dynarr_resize(void *da, int elem) {
    if (!da) {
        return 0;
    }
    return resize_block(da, elem);
}

int dynarr_empty(void *da) {
    return desc_of(da)->nelem == 0;
}

int dynarr_size(void *da) {
    return desc_of(da)->nelem;
}

// Where item lies among the array's elements, or -1 when it is elsewhere.
static int64_t offset_inside(void *da, const void *item) {
    uintptr_t base = (uintptr_t)da, at = (uintptr_t)item;
    uintptr_t used = (uintptr_t)desc_of(da)->nelem * (uintptr_t)desc_of(da)->szelem;
    return at >= base && at < base + used ? (int64_t)(at - base) : -1;
}

void *dynarr_push(void *da, void *item) {
    struct arrdesc *desc = desc_of(da);
    int32_t n = desc->nelem;
    if (n >= desc->max_elem) {
        // An item taken from the array itself moves with the block.
        int64_t item_offset = item ? offset_inside(da, item) : -1;
        int64_t grown = desc->max_elem ? (int64_t)desc->max_elem * 2 : 1;
        void *moved = resize_block(da, grown);
        if (!moved) {
            fputs("failed to resize\n", stderr);
            return da;
        }
        da = moved;
        desc = desc_of(da);
        desc->nelem = n;
        if (item_offset >= 0) {
            item = (char *)da + item_offset;
        }
    }
    if (item) {
        memcpy((char *)da + (size_t)desc->nelem * desc->szelem, item, desc->szelem);
        desc->nelem++;
    }
    return da;
}

void *dynarr_pop(void *da) {
    struct arrdesc *desc = desc_of(da);
    int32_t n = desc->nelem;
    if (n == 0) {
        return da;
    }
    if (n > desc->max_elem / 3) {
        desc->nelem = n - 1;
        return da;
    }
    void *moved = resize_block(da, desc->max_elem / 2);
    if (!moved) {
        fputs("failed to resize\n", stderr);
        return da;
    }
    desc_of(moved)->nelem = n - 1;
    return moved;
}
