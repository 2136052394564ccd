// Command line shared by both shells: splitting, parsing, window settings.
#ifndef CMDLINE_H_
#define CMDLINE_H_

extern int win_width, win_height; // requested window size
extern int win_x, win_y;          // requested position; win_x < 0 lets the system place it
// Reflection map file, a token of the argument vector; null selects the
// built-in map.
extern char *tex_fname;

// Largest window width or height: X window coordinates are signed 16-bit,
// and Windows carries sizes in 16 bits too.
#define WINDOW_EXTENT_MAX 32767

// A requested width or height cut to what the window system takes and to
// gl_max, the GL's largest viewport side (0 or less when not known yet).
int window_extent_cap(int v, int gl_max);

// Splits the writable text in place into an argument vector (a dynamic array
// of char pointers) whose element 0 is "tarnwisp"; stores the count in *argc.
char **chop_args(char *cmdline, int *argc);

// 0 to go on (also after printing the usage), -1 after an error message.
int parse_args(int argc, char **argv);

#endif
