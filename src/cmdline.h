// Command line shared by both shells: splitting, parsing, window settings.
#ifndef CMDLINE_H_
#define CMDLINE_H_

extern int win_width, win_height; // requested window size
extern int win_x, win_y;          // requested position; win_x < 0 lets the system place it
// Reflection map file, a token of the argument vector; null selects the
// built-in map.
extern char *tex_fname;

// Splits the writable text in place into an argument vector (a dynamic array
// of char pointers) whose element 0 is "tarnwisp"; stores the count in *argc.
char **chop_args(char *cmdline, int *argc);

// 0 to go on (also after printing the usage), -1 after an error message.
int parse_args(int argc, char **argv);

#endif
