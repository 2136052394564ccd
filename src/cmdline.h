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
// Zero and negative sizes become 1 in both programs, as X has no empty
// windows.
int window_extent_cap(int v, int gl_max);

// The arguments of a whole Windows command line: past the program's name
// (quotes group blanks in it, with no escapes) and the blanks and control
// characters after it, as the C runtime cuts it for WinMain.
char *skip_program_name(char *cmdline);

// Splits the writable text in place into an argument vector (a dynamic array
// of char pointers) whose element 0 is "tarnwisp"; stores the count in *argc.
char **chop_args(char *cmdline, int *argc);

// 0 to go on (also after printing the usage), -1 after an error message.
int parse_args(int argc, char **argv);

#endif
