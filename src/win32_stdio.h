// The Windows program's standard streams. A program for the window system
// has none of its own: started from a console it borrows that one; standard
// error is unbuffered, so that each message reaches a file or pipe when it
// is written; and where there is no standard error at all (started from
// Explorer or a shortcut), the messages of a start that fails are shown in
// a message box titled "tarnwisp".
#ifndef WIN32_STDIO_H_
#define WIN32_STDIO_H_

// First thing in WinMain, before anything is printed.
void win32_stdio_open(void);

// Once the program runs: with no standard error, what it prints from then
// on is dropped, as nobody would see it.
void win32_stdio_started(void);

// Last thing in WinMain, with the exit status: a start that failed while
// there was no standard error shows what it printed in the box.
void win32_stdio_close(int status);

#endif
