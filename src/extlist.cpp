// Extension lists as GL, GLX and EGL give them.
#include "extlist.h"
#include <string.h>

int ext_listed(const char *all, const char *name) {
    size_t len = strlen(name);
    for (const char *p = all; p && (p = strstr(p, name)) != NULL; p += len) {
        if ((p == all || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0')) {
            return 1;
        }
    }
    return 0;
}
