// Visuals, configs and the GLX context of the X11 shell.
#include "x11_gl.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <X11/extensions/Xrender.h>
#include <GL/glxext.h>
#include "extlist.h"
#include "x11_display.h"

// Picks an opaque and, where possible, an alpha visual with their GLX configs, and creates and
// rebinds the context that draws on them. The choices are kept in x11_gl, indexed by the composed
// flag, so x11_gl_choose_visuals has to succeed before a context is created. The viewport probe
// and x11_gl_follow_window both work on x11_gl.ctx, which must be set by then. Setting the swap
// interval needs a context that is already current on the window.
struct x11_gl x11_gl;

// Pairs of depth and stencil bits, tried in order. GLX takes the sizes as minimums, so {1, 8}
// means any depth buffer with at least 8 stencil bits. A full stencil is preferred to a deep depth
// buffer, and only the last wish does without a stencil.
const int x11_depth_stencil_wanted[X11_DEPTH_STENCIL_WISHES][2] = {{24, 8}, {16, 8}, {1, 8},
                                                                   {24, 1}, {1, 1},  {1, 0}};

// Returns the visual for the first wish that GLX can meet, NULL when all fail. The result is Xlib
// memory, released in x11_gl_free_visuals.
static XVisualInfo *choose_visual(void) {
    for (const int *ds : x11_depth_stencil_wanted) {
        // clang-format off
        int attr[] = {GLX_RGBA, GLX_DOUBLEBUFFER,
                      GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1,
                      GLX_DEPTH_SIZE, ds[0], GLX_STENCIL_SIZE, ds[1], None};
        // clang-format on
        XVisualInfo *vi = glXChooseVisual(x11_disp.dpy, x11_disp.screen, attr);
        if (vi) {
            return vi;
        }
    }
    return NULL;
}

int x11_pick_argb_config(const struct x11_config_desc *configs, int n) {
    for (int i = 0; i < n; i++) {
        // Depth 32 alone is not enough, as such a visual may have no alpha in its render format.
        // With depths 24, 32, 32 and alpha masks 0, 0, 255 the answer is 2.
        if (configs[i].has_visual && configs[i].depth == 32 && configs[i].alpha_mask) {
            return i;
        }
    }
    return -1;
}

// A config without an X visual keeps its zeros, which x11_pick_argb_config passes over.
static struct x11_config_desc describe_config(GLXFBConfig config) {
    struct x11_config_desc d = {0, 0, 0};
    XVisualInfo *vi = glXGetVisualFromFBConfig(x11_disp.dpy, config);
    if (vi) {
        XRenderPictFormat *fmt = XRenderFindVisualFormat(x11_disp.dpy, vi->visual);
        d.has_visual = 1;
        d.depth = vi->depth;
        // The format belongs to Xrender and is not freed, unlike the visual info below.
        d.alpha_mask = fmt ? fmt->direct.alphaMask : 0;
        XFree(vi);
    }
    return d;
}

// The first of the configs GLX offers for one depth/stencil wish that has
// an alpha visual; -1 when none.
static int argb_config_among(GLXFBConfig *configs, int n) {
    // Asks for at least one element, because malloc of 0 bytes may return NULL and look like a
    // lack of memory.
    struct x11_config_desc *descs =
        (struct x11_config_desc *)malloc((size_t)(n > 0 ? n : 1) * sizeof *descs);
    if (!descs) {
        return -1;
    }
    for (int i = 0; i < n; i++) {
        descs[i] = describe_config(configs[i]);
    }
    int found = x11_pick_argb_config(descs, n);
    free(descs);
    return found;
}

// A double-buffered config whose X visual has depth 32 with an alpha
// channel; depth and stencil as for the 24-bit visual, for drawing without
// a compositor.
static XVisualInfo *choose_argb_visual(GLXFBConfig *fbc) {
    for (const int *ds : x11_depth_stencil_wanted) {
        // clang-format off
        int attr[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                      GLX_DOUBLEBUFFER, True,
                      GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, GLX_ALPHA_SIZE, 1,
                      GLX_DEPTH_SIZE, ds[0], GLX_STENCIL_SIZE, ds[1], None};
        // clang-format on
        int n = 0;
        GLXFBConfig *configs = glXChooseFBConfig(x11_disp.dpy, x11_disp.screen, attr, &n);
        int found = configs ? argb_config_among(configs, n) : -1;
        XVisualInfo *vi = NULL;
        if (found >= 0) {
            *fbc = configs[found];
            // Fetched anew, because describe_config freed the visual info it looked at.
            vi = glXGetVisualFromFBConfig(x11_disp.dpy, configs[found]);
        }
        if (configs) {
            // Frees only the array; the config handles in it, such as the one in fbc, stay valid.
            XFree(configs);
        }
        if (vi) {
            return vi;
        }
    }
    return NULL;
}

// The config of a visual, which a GLX window needs; NULL where the server
// has none for it.
static GLXFBConfig config_of_visual(VisualID id) {
    int n = 0;
    GLXFBConfig *all = glXGetFBConfigs(x11_disp.dpy, x11_disp.screen, &n);
    GLXFBConfig found = NULL;
    // Several configs can share one visual; the first that names it is taken.
    for (int i = 0; i < n && !found; i++) {
        int vid = 0;
        if (glXGetFBConfigAttrib(x11_disp.dpy, all[i], GLX_VISUAL_ID, &vid) == Success &&
            (VisualID)vid == id) {
            found = all[i];
        }
    }
    if (all) {
        XFree(all);
    }
    return found;
}

int x11_gl_choose_visuals(void) {
    x11_gl.visuals[0] = choose_visual();
    if (!x11_gl.visuals[0]) {
        return -1;
    }
    x11_gl.configs[0] = config_of_visual(x11_gl.visuals[0]->visualid);
    // Without a config for the first visual the alpha one is not even looked for, since switching
    // needs both. argb then stays 0 and the program still runs on the first visual.
    if (x11_gl.configs[0]) {
        x11_gl.visuals[1] = choose_argb_visual(&x11_gl.configs[1]);
    }
    x11_gl.argb = x11_gl.visuals[1] != NULL;
    return 0;
}

void x11_gl_free_visuals(void) {
    // A reference to the pointer, so that setting it to NULL reaches the array and a second call
    // frees nothing twice.
    for (XVisualInfo *&vi : x11_gl.visuals) {
        if (vi) {
            XFree(vi);
            vi = NULL;
        }
    }
}

void x11_gl_print_visual(XVisualInfo *vi) {
    int r, g, b, a = 0, depth, stencil;
    glXGetConfig(x11_disp.dpy, vi, GLX_RED_SIZE, &r);
    glXGetConfig(x11_disp.dpy, vi, GLX_GREEN_SIZE, &g);
    glXGetConfig(x11_disp.dpy, vi, GLX_BLUE_SIZE, &b);
    glXGetConfig(x11_disp.dpy, vi, GLX_ALPHA_SIZE, &a);
    glXGetConfig(x11_disp.dpy, vi, GLX_DEPTH_SIZE, &depth);
    glXGetConfig(x11_disp.dpy, vi, GLX_STENCIL_SIZE, &stencil);
    // Alpha counts towards the total: 8 bits each give 32 bpp with alpha and 24 without.
    if (a > 0) {
        printf("got pixel format: %d bpp (r%d g%d b%d a%d), %d zbuffer, %d stencil\n",
               r + g + b + a, r, g, b, a, depth, stencil);
    } else {
        printf("got pixel format: %d bpp (r%d g%d b%d), %d zbuffer, %d stencil\n", r + g + b, r, g,
               b, depth, stencil);
    }
    fflush(stdout);
}

GLXContext x11_gl_create_context(int composed) {
    // A context made from the config fits windows made from the same config; the visual alone
    // serves where no config was found. NULL means no sharing with another context, and True asks
    // for direct rendering.
    GLXFBConfig fbc = x11_gl.configs[composed];
    return fbc ? glXCreateNewContext(x11_disp.dpy, fbc, GLX_RGBA_TYPE, NULL, True)
               : glXCreateContext(x11_disp.dpy, x11_gl.visuals[composed], NULL, True);
}

// Asked on a one-pixel window: the driver may fail to bind to a window
// larger than it takes.
void x11_gl_max_viewport(XVisualInfo *vi, Colormap cmap, int *width, int *height) {
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = cmap;
    // The window's depth may differ from the root's. A border pixel and a colormap of its own are
    // then required, as inheriting the parent's would be a BadMatch error. It is never mapped.
    Window probe =
        XCreateWindow(x11_disp.dpy, RootWindow(x11_disp.dpy, vi->screen), 0, 0, 1, 1, 0, vi->depth,
                      InputOutput, vi->visual, CWColormap | CWBorderPixel, &swa);
    GLint dims[2] = {0, 0};
    if (glXMakeCurrent(x11_disp.dpy, probe, x11_gl.ctx)) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        // Released before the window goes. No context is current afterwards, so the caller has to
        // bind it again before drawing.
        glXMakeCurrent(x11_disp.dpy, None, NULL);
    }
    XDestroyWindow(x11_disp.dpy, probe);
    *width = dims[0];
    *height = dims[1];
}

static int has_glx_extension(const char *name) {
    return ext_listed(glXQueryExtensionsString(x11_disp.dpy, x11_disp.screen), name);
}

static void (*glx_proc(const char *name))(void) {
    // May return a pointer even for a function the driver lacks, so the extension is looked up in
    // the list first.
    return glXGetProcAddressARB((const GLubyte *)name);
}

void x11_gl_set_swap_interval(GLXDrawable drawable, int interval) {
    if (has_glx_extension("GLX_EXT_swap_control")) {
        auto f = (PFNGLXSWAPINTERVALEXTPROC)glx_proc("glXSwapIntervalEXT");
        if (f) {
            f(x11_disp.dpy, drawable, interval);
            return;
        }
    }
    // This call and the SGI one take no drawable: they act on whatever is current.
    if (has_glx_extension("GLX_MESA_swap_control")) {
        auto f = (PFNGLXSWAPINTERVALMESAPROC)glx_proc("glXSwapIntervalMESA");
        if (f) {
            f((unsigned int)interval);
            return;
        }
    }
    // The oldest one cannot turn the wait off.
    if (interval > 0 && has_glx_extension("GLX_SGI_swap_control")) {
        auto f = (PFNGLXSWAPINTERVALSGIPROC)glx_proc("glXSwapIntervalSGI");
        if (f) {
            f(interval);
        }
    }
}

// Mesa lets a context go on for configs that differ only in alpha.
int x11_gl_follow_window(GLXDrawable drawable, int composed) {
    x11_trap_errors();
    int made = glXMakeContextCurrent(x11_disp.dpy, drawable, drawable, x11_gl.ctx);
    // The untrap stands first so that && cannot skip it and leave the trap set. A refused binding
    // can show up as an X error, as a false result, or as both.
    if (!x11_untrap_errors() && made) {
        return 0;
    }
    GLXContext ctx = x11_gl_create_context(composed);
    if (!ctx || !glXMakeContextCurrent(x11_disp.dpy, drawable, drawable, ctx)) {
        fprintf(stderr, "failed to create OpenGL context\n");
        fflush(stdout);
        _exit(1);
    }
    // The old context goes only once the new one is current. Nothing was shared between them, so
    // its textures and other objects are lost.
    glXDestroyContext(x11_disp.dpy, x11_gl.ctx);
    x11_gl.ctx = ctx;
    return 1;
}
