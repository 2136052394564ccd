// Growable array of fixed-size elements. The handle is a pointer to the first
// element; the bookkeeping lives in a hidden header just before it. Calls that
// may move the block return the handle to keep.
#ifndef DYNARR_H_
#define DYNARR_H_

void *dynarr_alloc(int elem, int szelem);
void dynarr_free(void *da);
void *dynarr_resize(void *da, int elem);

int dynarr_empty(void *da);
int dynarr_size(void *da);

void *dynarr_push(void *da, void *item);
void *dynarr_pop(void *da);

#endif
