// Composed desktops: watching the compositing manager's selection, the mode
// the window is drawn in, each compositor's way to leave out a shadow of the
// whole rectangle, and replacing the window by one of the other mode's
// visual (a window keeps its visual for good).
#ifndef X11_COMPOSITOR_H_
#define X11_COMPOSITOR_H_

#include <X11/Xlib.h>

struct x11_compositor {
    int composed;
    int want_composed; // the mode the compositor calls for, made at the next frame
    int shadow_asked;  // the compositors were asked for no shadow of this frame
    int shrunk_height; // the height asked for a moment, to be undone; 0: none
};

extern struct x11_compositor x11_cm;

// Drawn composed only when the desktop composes and the window can carry
// alpha; otherwise cut to the silhouette as on a plain server.
int x11_composed_mode(int argb_window, int cm_running);

// Starts watching the selection (where XFixes is there to tell of every new
// owner and of its end; else the mode chosen at the start stays) and takes
// the mode it calls for now.
void x11_compositor_watch(void);
// The selection's owner changed: the mode it calls for now.
void x11_compositor_changed(void);
// Whether the event is XFixes' news of the selection.
int x11_compositor_event(const XEvent *ev);

// The mode the window is drawn in from now; the outline follows it.
void x11_compositor_set_mode(int composed);
// A new frame knows nothing of what was asked of the old one.
void x11_compositor_frame_changed(void);
// Asks for no shadow, once the frame shows; each way is harmless where its
// compositor is absent.
void x11_compositor_ask_for_no_shadow(void);

// What a new height means while a one-row shrink is under way: the height
// to give the window back (the size then goes unreported), or 0 to take the
// size as it is.
int x11_compositor_height_to_restore(int height);

// Replaces the window by one of want_composed's visual at the old one's
// place, size and outline, the context following it; the new window is
// mapped and the old one gone. 1 when the context is a new one.
int x11_compositor_replace_window(void);

#endif
