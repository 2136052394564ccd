/*
 * Keeps one EGL display, config, context and pbuffer in file-level variables, so the callers share
 * a single OpenGL context. Opening runs in a fixed order: display, config, API, context, then
 * make_surface, which also binds surface and context to the calling thread. A resize swaps the
 * pbuffer under the same context, while closing destroys both but keeps the display initialised
 * for the next open. Reported failures go through fail, which prints the EGL error and supplies
 * the -1 that callers return.
 */
#include "egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>

static EGLDisplay display_ = EGL_NO_DISPLAY;
static EGLConfig config_;
static EGLContext context_ = EGL_NO_CONTEXT;
static EGLSurface surface_ = EGL_NO_SURFACE;

// eglGetError gives the error of the latest EGL call on this thread and clears it, so this must
// run before another EGL call is made.
static int fail(const char *what) {
    fprintf(stderr, "egl_context: %s failed (EGL error 0x%04X)\n", what, (unsigned)eglGetError());
    return -1;
}

static EGLDisplay surfaceless_display(void) {
    PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!get_platform_display) {
        return EGL_NO_DISPLAY;
    }
    return get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
}

static int make_surface(int width, int height) {
    const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config_, attribs);
    if (surface_ == EGL_NO_SURFACE) {
        return fail("eglCreatePbufferSurface");
    }
    return egl_context_make_current();
}

int egl_context_open(int width, int height) {
    if (display_ == EGL_NO_DISPLAY) {
        display_ = surfaceless_display();
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, NULL, NULL)) {
            // Forgetting a display that did not initialise makes the next open try again and lets
            // egl_context_close return at once.
            display_ = EGL_NO_DISPLAY;
            return fail("surfaceless EGL display");
        }
    }
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_STENCIL_SIZE,
                                     8,
                                     EGL_NONE};
    EGLint count = 0;
    // The call can succeed with no match, so count is tested as well; the colour, depth and
    // stencil sizes asked for are minimums.
    if (!eglChooseConfig(display_, config_attribs, &config_, 1, &count) || count < 1) {
        return fail("eglChooseConfig (RGBA8, depth 24, stencil 8, pbuffer)");
    }
    // The bound API is per thread and starts as OpenGL ES, so this must come before
    // eglCreateContext to get a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        return fail("eglBindAPI(EGL_OPENGL_API)");
    }
    // No attributes: a compatibility-profile context, as the scene needs.
    context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, NULL);
    if (context_ == EGL_NO_CONTEXT) {
        return fail("eglCreateContext");
    }
    return make_surface(width, height);
}

int egl_context_resize(int width, int height) {
    // EGL puts off destroying a surface that is still current, so it is unbound first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) {
        eglDestroySurface(display_, surface_);
        surface_ = EGL_NO_SURFACE;
    }
    return make_surface(width, height);
}

void egl_context_release(void) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

int egl_context_make_current(void) {
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) {
        return fail("eglMakeCurrent");
    }
    return 0;
}

void egl_context_close(void) {
    if (display_ == EGL_NO_DISPLAY) {
        return;
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE) {
        eglDestroySurface(display_, surface_);
        surface_ = EGL_NO_SURFACE;
    }
    if (context_ != EGL_NO_CONTEXT) {
        eglDestroyContext(display_, context_);
        context_ = EGL_NO_CONTEXT;
    }
}
