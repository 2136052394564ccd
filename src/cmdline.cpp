#include <limits.h>
#include <stdio.h>
#include <string.h>
#include "cmdline.h"
#include "dynarr.h"

int win_width = 600, win_height = 600;
int win_x = -1, win_y = 0;
char *tex_fname;

static char argv0[] = "tarnwisp";

static void print_usage(const char *name) {
    printf("Usage: %s [options]\n", name);
    printf("options:\n");
    printf(" -geometry [WxH][+X+Y]  set window size and/or position\n");
    printf(" -help                  print usage and exit\n");
}

static int is_delim(char c) {
    return c && strchr(" \t\v\n\r", c) != 0;
}

// Takes one argument from *p, as Windows programs read their command line:
// blanks inside double quotes are kept and the quotes dropped ("" inside
// quotes is one quote), 2n backslashes before a quote become n and the
// quote counts, 2n+1 become n and a literal quote; other backslashes stay.
// The argument is written in place, from `out` on, and ends with a NUL;
// *p is left after the delimiter that ended it.
static void take_arg(char **p, char *out) {
    char *in = *p;
    int quoted = 0;
    for (;;) {
        int backslashes = 0;
        while (*in == '\\') {
            in++;
            backslashes++;
        }
        int literal = 1;
        if (*in == '"') {
            if (backslashes % 2 == 0) {
                if (quoted && in[1] == '"') {
                    in++;
                } else {
                    literal = 0;
                    quoted = !quoted;
                }
            }
            backslashes /= 2;
        }
        while (backslashes-- > 0) {
            *out++ = '\\';
        }
        if (!*in || (!quoted && is_delim(*in))) {
            break;
        }
        if (literal) {
            *out++ = *in;
        }
        in++;
    }
    *p = *in ? in + 1 : in;
    *out = 0;
}

char **chop_args(char *cmdline, int *argc) {
    char **argv = (char **)dynarr_alloc(0, sizeof *argv);
    if (!argv) {
        fprintf(stderr, "failed to allocate the argument vector\n");
        *argc = 0;
        return 0;
    }

    char *arg = argv0;
    argv = (char **)dynarr_push(argv, &arg);

    // Each argument stays inside the command line, which only ever gets
    // shorter as quotes are dropped; the vector points at them, so the text
    // must live as long as the process.
    char *p = cmdline;
    for (;;) {
        while (is_delim(*p)) {
            p++;
        }
        if (!*p) {
            break;
        }
        arg = p;
        take_arg(&p, arg);
        argv = (char **)dynarr_push(argv, &arg);
    }

    *argc = dynarr_size(argv);
    return argv;
}

char *skip_program_name(char *cmdline) {
    unsigned char *p = (unsigned char *)cmdline;
    int quoted = 0;
    while (*p > ' ' || (*p && quoted)) {
        if (*p == '"') {
            quoted = !quoted;
        }
        p++;
    }
    while (*p && *p <= ' ') {
        p++;
    }
    return (char *)p;
}

int window_extent_cap(int v, int gl_max) {
    int cap = gl_max > 0 && gl_max < WINDOW_EXTENT_MAX ? gl_max : WINDOW_EXTENT_MAX;
    if (v < 1) {
        return 1;
    }
    return v > cap ? cap : v;
}

static int is_scan_space(char c) {
    return c && strchr(" \t\n\v\f\r", c) != 0;
}

// Reads a signed decimal int at *p as sscanf's %d does (blanks skipped, one
// sign, the digits), moving *p past it. 1 when one was read, 0 when none
// stands there, -1 when it does not fit an int.
static int scan_int(const char **p, int *value) {
    const char *s = *p;
    while (is_scan_space(*s)) {
        s++;
    }
    int negative = *s == '-';
    if (*s == '-' || *s == '+') {
        s++;
    }
    if (*s < '0' || *s > '9') {
        return 0;
    }
    // Gathered below zero, where int reaches one further.
    int v = 0;
    int fits = 1;
    for (; *s >= '0' && *s <= '9'; s++) {
        int digit = *s - '0';
        if (v < (INT_MIN + digit) / 10) {
            fits = 0;
        } else {
            v = v * 10 - digit;
        }
    }
    *p = s;
    if (!fits || (!negative && v == INT_MIN)) {
        return -1;
    }
    *value = negative ? v : -v;
    return 1;
}

// Reads "WxH", then up to two more numbers (the position, each with its
// sign for a separator) as the format "%dx%d%d%d" would; returns how many
// of the four it read, or -1 when one does not fit an int.
static int scan_geometry(const char *value, int fields[4]) {
    int used = 0;
    for (; used < 4; used++) {
        if (used == 1) {
            if (*value != 'x') {
                break;
            }
            value++;
        }
        int got = scan_int(&value, &fields[used]);
        if (got == -1) {
            return -1;
        }
        if (got == 0) {
            break;
        }
    }
    return used;
}

// Returns 0 when the geometry was accepted, -1 after the error message.
static int parse_geometry(const char *value) {
    int fields[4];
    int used = value ? scan_geometry(value, fields) : 0;
    if (used < 2) {
        fprintf(stderr, "invalid -geometry string\n");
        return -1;
    }
    win_width = fields[0];
    win_height = fields[1];
    win_x = used == 4 ? fields[2] : -1;
    win_y = used == 4 ? fields[3] : -1;
    return 0;
}

int parse_args(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        char *arg = argv[i];

        if (arg[0] == '-') {
            if (strcmp(arg, "-geometry") == 0) {
                i++;
                if (parse_geometry(i < argc ? argv[i] : 0) == -1) {
                    return -1;
                }
            } else if (strcmp(arg, "-help") == 0 || strcmp(arg, "-h") == 0) {
                print_usage(argv[0]);
                return 0;
            } else {
                fprintf(stderr, "invalid option: %s\n", arg);
                return -1;
            }
        } else if (!tex_fname) {
            tex_fname = arg;
        } else {
            fprintf(stderr, "unexpected argument: %s\n", arg);
            return -1;
        }
    }
    return 0;
}
