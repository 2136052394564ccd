// The X11 window: creating and destroying it with the GL's drawable, what
// the window manager reads (class, title, icon, size hints, no decorations,
// the close protocol), its place, and the manager's frame around it.
#ifndef X11_WINDOW_H_
#define X11_WINDOW_H_

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

struct x11_window {
    Window win;
    GLXWindow glxwin; // the window as the GL draws to it, with its config
    Colormap cmap;
    int gone;                          // destroyed by someone else: nothing left to destroy
    int width, height;                 // size given to the last reshape
    int place_given, place_x, place_y; // the position asked of the window manager
};

extern struct x11_window x11_win;

// A window of the mode's visual and colormap at x, y on the root, with all
// that the window manager reads, not yet mapped; and the GL's drawable for
// it, which carries its config, so that one context can draw to windows of
// either visual. It becomes x11_win's window.
void x11_window_create(int composed, Colormap cmap, int x, int y, int xsz, int ysz);
void x11_window_destroy(Window win, GLXWindow glxwin, Colormap cmap);

// The size hints for a window of xsz x ysz: a fixed size (least = most) is
// what tiling managers such as sway and i3 float at its own size; a place
// given is the user's.
XSizeHints x11_size_hints(int xsz, int ysz, int fixed, int place_given, int x, int y);
void x11_window_set_size_hints(int xsz, int ysz, int fixed);

// Whether a window manager has taken the window (it set WM_STATE, in
// whatever state).
int x11_window_managed(void);

// The window's top left corner on the root.
void x11_window_origin(int *x, int *y);
// The window manager's frame around the window, or the window itself.
Window x11_window_frame(void);

#endif
