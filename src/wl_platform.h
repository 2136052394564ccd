// Which window system the Linux program runs on: Wayland or X11, as the
// environment says. No Wayland or X11 calls here.
#ifndef WL_PLATFORM_H_
#define WL_PLATFORM_H_

// The environment variable that forces a platform: "wayland" or "x11".
#define WL_PLATFORM_ENV "TARNWISP_PLATFORM"

enum wl_platform {
    WL_PLATFORM_X11,     // X11 only, as where no Wayland compositor runs
    WL_PLATFORM_WAYLAND, // Wayland only: forced
    WL_PLATFORM_EITHER,  // Wayland where its compositor answers, else X11
    WL_PLATFORM_UNKNOWN, // the variable names no platform
};

// From the forcing variable's value and WAYLAND_DISPLAY's, either null
// when unset; an empty value counts as unset.
enum wl_platform wl_platform_choose(const char *forced, const char *wayland_display);

// Whether X11 is to be tried after a compositor answered but lacks what the
// program needs (xdg-shell, EGL with desktop OpenGL): only where Wayland was
// not forced and an X display (DISPLAY's value, or null) is named.
int wl_platform_falls_back(enum wl_platform platform, const char *x_display);

#endif
