// The composed frame's multisampled framebuffer.
#ifdef _WIN32
#include <windows.h>
#endif
// Built where the GL library exports the framebuffer-object calls of OpenGL
// 3.0; whether the driver has them is asked at run time.
#ifdef MSAA_HAVE_FBO
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>
#include <string.h>
#include "msaa.h"

// Lets a frame be drawn into a multisampled offscreen framebuffer and then resolved into the
// window. msaa_begin() creates or resizes the buffers on demand and binds them; when it returns 1,
// drawing lands there until msaa_end() copies the colour out and rebinds the window. When it
// returns 0, the window's framebuffer stays the target. The one static record carries the object
// names, size and failure flag between calls.
static struct {
    unsigned int fbo, colour, depth_stencil;
    int width, height, samples;
    int failed; // no framebuffer objects: composed frames go straight to the window
} msaa;

// Tests fbo because msaa_free() leaves the old width and height in place.
void msaa_size(int *width, int *height) {
    *width = msaa.fbo ? msaa.width : 0;
    *height = msaa.fbo ? msaa.height : 0;
}

// Makes no GL calls, so the names are dropped, not deleted; it also clears failed, which allows a
// new attempt.
void msaa_forget(void) {
    memset(&msaa, 0, sizeof msaa);
}

#ifdef MSAA_HAVE_FBO
void msaa_free(void) {
    if (msaa.fbo) {
        glDeleteFramebuffers(1, &msaa.fbo);
        glDeleteRenderbuffers(1, &msaa.colour);
        glDeleteRenderbuffers(1, &msaa.depth_stencil);
    }
    msaa.fbo = msaa.colour = msaa.depth_stencil = 0;
}

static int has_framebuffer_objects(void) {
    const char *version = (const char *)glGetString(GL_VERSION);
    const char *ext = (const char *)glGetString(GL_EXTENSIONS);
    return (version && atoi(version) >= 3) || (ext && strstr(ext, "GL_ARB_framebuffer_object"));
}

static void storage(unsigned int buffer, GLenum format) {
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, msaa.samples, format, msaa.width,
                                     msaa.height);
}

static int make(int width, int height) {
    GLint max_samples = 0;
    if (has_framebuffer_objects()) {
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    }
    // Also catches missing framebuffer objects, since max_samples then stays 0.
    if (max_samples < 2) {
        return 0;
    }
    // At most four samples: a limit of 8 gives 4, a limit of 2 gives 2.
    msaa.samples = max_samples < 4 ? max_samples : 4;
    msaa.width = width;
    msaa.height = height;
    glGenFramebuffers(1, &msaa.fbo);
    glGenRenderbuffers(1, &msaa.colour);
    glGenRenderbuffers(1, &msaa.depth_stencil);
    storage(msaa.colour, GL_RGBA8);
    storage(msaa.depth_stencil, GL_DEPTH24_STENCIL8);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, msaa.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              msaa.depth_stencil);
    // Must be asked while the new framebuffer is still bound.
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        msaa_free();
        return 0;
    }
    return 1;
}

static int ready(int width, int height) {
    if (msaa.failed) {
        return 0;
    }
    if (msaa.fbo && msaa.width == width && msaa.height == height) {
        return 1;
    }
    msaa_free();
    // One failure is remembered for all sizes: later calls return 0 at once until msaa_forget().
    msaa.failed = !make(width, height);
    return !msaa.failed;
}

int msaa_begin(int width, int height) {
    if (!ready(width, height)) {
        return 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, msaa.fbo);
    return 1;
}

void msaa_end(void) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and destination rectangles are equal, as a multisample resolve requires; depth and
    // stencil are not copied.
    glBlitFramebuffer(0, 0, msaa.width, msaa.height, 0, 0, msaa.width, msaa.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
#else
void msaa_free(void) {}
// Without the framebuffer calls, the caller is always told to draw straight to the window.
int msaa_begin(int, int) {
    return 0;
}
void msaa_end(void) {}
#endif
