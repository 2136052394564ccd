// The Wayland shell's window: the surface as an xdg-shell toplevel of a
// fixed size, without decorations, its input region from the mask's
// rectangles, the frame callbacks that pace drawing, and the moves that the
// compositor makes for a drag.
#ifndef WL_WINDOW_H_
#define WL_WINDOW_H_

#include <stdint.h>

struct shape_rect;
struct wl_surface;

// The toplevel, of width x height, returned once the compositor has
// configured it (the first buffer may be attached then).
void wl_window_create(int width, int height);
void wl_window_destroy(void);
struct wl_surface *wl_window_surface(void);
// The size the window keeps, the least and the most it may be.
void wl_window_set_size(int width, int height);

// Whether the compositor wants the next frame: at the start, and after each
// frame callback.
int wl_window_frame_due(void);
// Asks for the callback of the frame about to be committed.
void wl_window_frame_requested(void);
// The first buffer has been committed: configures are answered at once from
// now on.
void wl_window_presented(void);
int wl_window_close_requested(void);
// Applies what is pending without a new picture.
void wl_window_commit(void);

// Clicks reach the window only within the n rectangles (window
// coordinates); an unchanged list sends nothing. Both take effect with the
// next commit.
void wl_window_set_input(const struct shape_rect *rects, int n);
// Clicks reach the whole window.
void wl_window_input_whole(void);

// Hands the drag that the press with this serial began to the compositor.
void wl_window_move(uint32_t serial);

#endif
