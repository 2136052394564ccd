// The Linux program's Wayland shell, beside the X11 one in the same
// program: the platform choice, the start-up, the loop on the compositor's
// frame callbacks and the scene's services while it runs.
#ifndef MAIN_WAYLAND_H_
#define MAIN_WAYLAND_H_

// What wl_shell_run returns when the program is to run on X11 instead.
#define WL_SHELL_FALLBACK (-1)

// After the command line is read: runs the program on Wayland where the
// environment says so (wl_platform.h) and returns its exit status, or
// WL_SHELL_FALLBACK for X11.
int wl_shell_run(void);
// Whether the program runs on Wayland: the scene's services are then these.
int wl_shell_active(void);

void wl_shell_swap_buffers(void);
void wl_shell_quit(void);
void wl_shell_window_shape(unsigned char *pixels, int xsz, int ysz);

#endif
