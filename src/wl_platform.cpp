/*
 * Picks the window system by comparing strings alone: a non-empty forced value outranks the
 * Wayland display name and must match exactly, so "Wayland" with a capital gives
 * WL_PLATFORM_UNKNOWN, which never falls back.
 */
#include "wl_platform.h"
#include <string.h>

static int is_set(const char *value) {
    return value && value[0];
}

enum wl_platform wl_platform_choose(const char *forced, const char *wayland_display) {
    if (is_set(forced)) {
        if (strcmp(forced, "wayland") == 0) {
            return WL_PLATFORM_WAYLAND;
        }
        if (strcmp(forced, "x11") == 0) {
            return WL_PLATFORM_X11;
        }
        return WL_PLATFORM_UNKNOWN;
    }
    return is_set(wayland_display) ? WL_PLATFORM_EITHER : WL_PLATFORM_X11;
}

int wl_platform_falls_back(enum wl_platform platform, const char *x_display) {
    return platform == WL_PLATFORM_EITHER && is_set(x_display);
}
