// A headless OpenGL context for the scene tests: Mesa's surfaceless EGL
// platform, a pbuffer with 24 depth and 8 stencil bits, compatibility profile.
#ifndef EGL_CONTEXT_H_
#define EGL_CONTEXT_H_

// Creates the context with a width x height pbuffer and makes it current.
// Returns 0, or -1 after a line on stderr saying what failed.
int egl_context_open(int width, int height);

// Replaces the pbuffer with one of the new size; the context (and so all GL
// state) stays. Returns 0 or -1.
int egl_context_resize(int width, int height);

// Leaves no context current, and makes the test's context current again.
void egl_context_release(void);
int egl_context_make_current(void);

// Destroys the context and its pbuffer; a later open starts afresh.
void egl_context_close(void);

#endif
