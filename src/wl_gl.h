// The Wayland shell's OpenGL: an EGL display on the Wayland connection,
// desktop OpenGL (a compatibility context, for the fixed-function scene), a
// config with alpha, depth and stencil, and the window surface, swapped
// without waiting (the compositor's frame callbacks pace the program).
#ifndef WL_GL_H_
#define WL_GL_H_

struct wl_compositor;
struct wl_display;
struct wl_surface;

// -1, silently, where the display has no EGL with desktop OpenGL or no
// config or context for it.
int wl_gl_open(struct wl_display *display, struct wl_compositor *compositor);
// The "got pixel format" line of the config chosen.
void wl_gl_print_config(void);
// A width x height window surface for the Wayland surface, made current
// with a swap interval of 0; -1 where that fails (reported in one line).
int wl_gl_make_surface(struct wl_surface *surface, int width, int height);
// GL_MAX_VIEWPORT_DIMS of the context (0 where it says none), asked on a
// one-pixel surface of its own; -1 where that cannot be made current
// (reported in one line).
int wl_gl_max_viewport(int *width, int *height);
// Presents the back buffer and commits the surface; -1 on failure.
int wl_gl_swap(void);
void wl_gl_close(void);

#endif
