// The scene's state between calls, in one place, and the two pieces of its
// frame that its tests and benchmarks run on their own. The program's shells
// use scene.h only.
#ifndef SCENE_STATE_H_
#define SCENE_STATE_H_

#include "mask.h"

struct quarle;

struct scene_state {
    struct quarle *mesher;
    int view_width, view_height; // the last reshape's
    unsigned char *stencil;      // the mask, view_width x view_height bytes
    unsigned int tex;
    int use_shape = 1; // the outline is cut
    unsigned int start_time;
    unsigned int reported_gl_error; // a GLenum
    struct mask_bounds drawn;       // of the frame's vertices
    struct mask_rect mask_dirty;    // may hold nonzero bytes; all outside is 0
    int composed;                   // drawn for a compositor: alpha, smooth edges
    int cut_hides_outside;          // the shell's cut shows nothing outside the mask
    int window_cut;                 // the window is cut to the last frame's mask
};

extern struct scene_state scene;

// The polygonizer's vertex callback: the normal and the vertex to OpenGL,
// and the vertex into the drawn bounds.
void scene_vertex(struct quarle *ms, float x, float y, float z);

// The stencil buffer into the mask, within the rectangle that the frame can
// have drawn in.
void scene_read_mask(void);

#endif
