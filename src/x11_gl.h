// The GL side of the X11 shell: the visuals and GLX configs of both modes
// (24-bit for a cut window, 32-bit with alpha for a composed one), the
// context, the largest viewport it takes, the swap interval, and keeping the
// context when the window is replaced.
#ifndef X11_GL_H_
#define X11_GL_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

struct x11_gl {
    // Indexed by composed: 0 the 24-bit visual, 1 the one with alpha.
    XVisualInfo *visuals[2];
    GLXFBConfig configs[2];
    int argb; // both visuals are there to switch between
    GLXContext ctx;
};

extern struct x11_gl x11_gl;

// Depth and stencil bits to ask for: 24 and 8 first, then settling for less.
enum { X11_DEPTH_STENCIL_WISHES = 6 };
extern const int x11_depth_stencil_wanted[X11_DEPTH_STENCIL_WISHES][2];

// What the choice of the alpha visual looks at in each config GLX offers.
struct x11_config_desc {
    int has_visual; // the config has an X visual
    int depth;      // the visual's depth
    int alpha_mask; // the alpha mask of the visual's render format; 0: none
};
// The first config whose X visual has depth 32 and alpha, so that
// compositing managers blend the window; -1 when there is none.
int x11_pick_argb_config(const struct x11_config_desc *configs, int n);

// Both visuals where the server has both with their configs; else only the
// 24-bit one, which a window then keeps for good. -1 when not even that.
int x11_gl_choose_visuals(void);
void x11_gl_free_visuals(void);
// The "got pixel format: ..." line for the visual.
void x11_gl_print_visual(XVisualInfo *vi);

GLXContext x11_gl_create_context(int composed);
// The largest viewport the context takes (0 where it does not say).
void x11_gl_max_viewport(XVisualInfo *vi, Colormap cmap, int *width, int *height);
void x11_gl_set_swap_interval(GLXDrawable drawable, int interval);

// Makes the context current on a new window of the mode; where the driver
// will not, a new context for the window's config. Returns 1 when the
// context is new (the scene must set up anew), 0 when it went on, and exits
// with one line when there is none.
int x11_gl_follow_window(GLXDrawable drawable, int composed);

#endif
