/*
 * Puts desktop OpenGL on a Wayland surface through EGL. wl_gl_open chooses the display, config and
 * context and keeps them in the static gl, which the other calls share. wl_gl_make_surface then
 * adds the window surface and makes the context current, after which wl_gl_swap can present
 * frames. wl_gl_max_viewport borrows the context and leaves none current, so it belongs between
 * those two calls.
 */
#include "wl_gl.h"
#include "extlist.h"
#include <stdio.h>
#include <string.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <wayland-client.h>
#include <wayland-egl.h>

// Each handle keeps its EGL_NO_ value or null until it is made, which is how wl_gl_close knows
// what to destroy. The compositor is borrowed and not destroyed here.
static struct {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    struct wl_egl_window *window;
    struct wl_compositor *compositor;
} gl;

// Naming the platform spares EGL from guessing what kind of native display the pointer is, as the
// fallback makes it do. The extension is tested first because eglGetProcAddress may return a
// pointer for a function that is not supported.
static EGLDisplay platform_display(struct wl_display *display) {
    const char *client_ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (ext_listed(client_ext, "EGL_EXT_platform_wayland") ||
        ext_listed(client_ext, "EGL_KHR_platform_wayland")) {
        auto get = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
        if (get) {
            return get(EGL_PLATFORM_WAYLAND_EXT, display, NULL);
        }
    }
    return eglGetDisplay((EGLNativeDisplayType)display);
}

// Depth and stencil bits to ask for, as the X11 shell does: 24 and 8 first,
// then settling for less. Alpha is what the compositor blends.
static const int depth_stencil_wanted[][2] = {{24, 8}, {16, 8}, {1, 8}, {24, 1}, {1, 1}, {1, 0}};

// Takes the first pair that any config meets. The sizes are minimums: where the deepest config has
// 16 depth and 8 stencil bits, {24, 8} finds nothing and {16, 8} matches. The last pair accepts a
// config without stencil.
static int choose_config(void) {
    for (const int *ds : depth_stencil_wanted) {
        // clang-format off
        const EGLint attr[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                               EGL_ALPHA_SIZE, 8,
                               EGL_DEPTH_SIZE, ds[0], EGL_STENCIL_SIZE, ds[1], EGL_NONE};
        // clang-format on
        EGLint n = 0;
        // The call succeeds even when nothing matches, so the count is tested too.
        if (eglChooseConfig(gl.display, attr, &gl.config, 1, &n) && n == 1) {
            return 0;
        }
    }
    return -1;
}

// A compatibility profile where the driver can be asked for one; any
// desktop context is one before OpenGL 3.2.
static EGLContext create_context(void) {
    const char *ext = eglQueryString(gl.display, EGL_EXTENSIONS);
    if (ext_listed(ext, "EGL_KHR_create_context")) {
        const EGLint attr[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                               EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT_KHR, EGL_NONE};
        EGLContext ctx = eglCreateContext(gl.display, gl.config, EGL_NO_CONTEXT, attr);
        // A refused profile is not fatal: the plain request below is tried next.
        if (ctx != EGL_NO_CONTEXT) {
            return ctx;
        }
    }
    return eglCreateContext(gl.display, gl.config, EGL_NO_CONTEXT, NULL);
}

int wl_gl_open(struct wl_display *display, struct wl_compositor *compositor) {
    gl.compositor = compositor;
    gl.display = platform_display(display);
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, NULL, NULL)) {
        // Nothing was initialized, so the reset makes wl_gl_close return at once.
        gl.display = EGL_NO_DISPLAY;
        return -1;
    }
    // EGL starts out bound to OpenGL ES; the binding has to come before create_context, or that
    // would ask for an ES context.
    if (!eglBindAPI(EGL_OPENGL_API) || choose_config() == -1) {
        wl_gl_close();
        return -1;
    }
    gl.context = create_context();
    if (gl.context == EGL_NO_CONTEXT) {
        wl_gl_close();
        return -1;
    }
    return 0;
}

void wl_gl_print_config(void) {
    EGLint r = 0, g = 0, b = 0, depth = 0, stencil = 0;
    eglGetConfigAttrib(gl.display, gl.config, EGL_RED_SIZE, &r);
    eglGetConfigAttrib(gl.display, gl.config, EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(gl.display, gl.config, EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(gl.display, gl.config, EGL_DEPTH_SIZE, &depth);
    eglGetConfigAttrib(gl.display, gl.config, EGL_STENCIL_SIZE, &stencil);
    // Alpha is left out of the sum: 8 bits each of red, green and blue print as 24 bpp, though the
    // config has alpha as well.
    printf("got pixel format: %d bpp (r%d g%d b%d), %d zbuffer, %d stencil\n", r + g + b, r, g, b,
           depth, stencil);
    fflush(stdout);
}

// A window surface of the config for the Wayland surface.
static EGLSurface window_surface(struct wl_surface *surface, int width, int height,
                                 struct wl_egl_window **window) {
    *window = wl_egl_window_create(surface, width, height);
    // The window reaches the caller even when the surface fails, so the caller has to destroy it
    // in either case.
    return *window
               ? eglCreateWindowSurface(gl.display, gl.config, (EGLNativeWindowType)*window, NULL)
               : EGL_NO_SURFACE;
}

int wl_gl_make_surface(struct wl_surface *surface, int width, int height) {
    gl.surface = window_surface(surface, width, height, &gl.window);
    // On failure the window and any surface stay in gl for wl_gl_close. The swap interval is set
    // only after this, since it applies to the current context's surface.
    if (gl.surface == EGL_NO_SURFACE ||
        !eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context)) {
        fprintf(stderr, "failed to create OpenGL context\n");
        return -1;
    }
    // Mesa's swaps otherwise wait for a frame callback of their own.
    eglSwapInterval(gl.display, 0);
    return 0;
}

int wl_gl_max_viewport(int *width, int *height) {
    // The limit can be read only with a context current, so a 1 x 1 surface is made for it. It is
    // never swapped, so nothing appears on screen.
    struct wl_surface *probe = wl_compositor_create_surface(gl.compositor);
    struct wl_egl_window *window = NULL;
    EGLSurface s = window_surface(probe, 1, 1, &window);
    GLint dims[2] = {0, 0};
    int current = s != EGL_NO_SURFACE && eglMakeCurrent(gl.display, s, s, gl.context);
    if (current) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        // Released before the clean-up, because EGL puts off destroying a surface that is still
        // current, and its window is about to go.
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (s != EGL_NO_SURFACE) {
        eglDestroySurface(gl.display, s);
    }
    if (window) {
        wl_egl_window_destroy(window);
    }
    wl_surface_destroy(probe);
    // Tested only now, so that a failed probe is cleaned up as well.
    if (!current) {
        fprintf(stderr, "failed to create OpenGL context\n");
        return -1;
    }
    *width = dims[0];
    *height = dims[1];
    return 0;
}

int wl_gl_swap(void) {
    // The swap also commits the Wayland surface, so state set on it beforehand takes effect with
    // this frame.
    return eglSwapBuffers(gl.display, gl.surface) ? 0 : -1;
}

// Works from any stage of a partly failed open. The Wayland display must still be connected, as
// EGL uses it while shutting down.
void wl_gl_close(void) {
    if (gl.display == EGL_NO_DISPLAY) {
        return;
    }
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl.surface != EGL_NO_SURFACE) {
        eglDestroySurface(gl.display, gl.surface);
    }
    if (gl.window) {
        wl_egl_window_destroy(gl.window);
    }
    if (gl.context != EGL_NO_CONTEXT) {
        eglDestroyContext(gl.display, gl.context);
    }
    eglTerminate(gl.display);
    // Back to the starting values, so that a second close does nothing and wl_gl_open can run
    // again.
    gl.display = EGL_NO_DISPLAY;
    gl.context = EGL_NO_CONTEXT;
    gl.surface = EGL_NO_SURFACE;
    gl.window = NULL;
}
