#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include "utf8.h"
#include "win32_stdio.h"

// Set while standard error goes to a temporary file, to be read back if the
// start fails.
static int kept;

static int valid_handle(HANDLE h) {
    return h != NULL && h != INVALID_HANDLE_VALUE;
}

// Borrows the parent's console for the streams that have no handle;
// streams redirected to a file or pipe arrive as valid handles and are left
// alone. Returns whether standard error reaches anyone.
static int attach_console(void) {
    int need_out = !valid_handle(GetStdHandle(STD_OUTPUT_HANDLE));
    int need_err = !valid_handle(GetStdHandle(STD_ERROR_HANDLE));
    if (!need_out && !need_err) {
        return 1;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return !need_err;
    }
    if (need_out) {
        FILE *f = freopen("CONOUT$", "w", stdout);
        (void)f;
    }
    return !need_err || freopen("CONOUT$", "w", stderr) != NULL;
}

// Standard error into a new temporary file, which the system deletes when
// it is closed ("D"), the program's end included, and keeps in memory if it
// can ("T").
static int keep_stderr(void) {
    wchar_t dir[MAX_PATH + 1], path[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(dir, L"tw", 0, path)) {
        return 0;
    }
    if (!_wfreopen(path, L"w+TD", stderr)) {
        DeleteFileW(path);
        return 0;
    }
    return 1;
}

static void drop_stderr(void) {
    FILE *f = _wfreopen(L"NUL", L"w", stderr);
    (void)f;
    kept = 0;
}

void win32_stdio_open(void) {
    kept = !attach_console() && keep_stderr();
    // The Windows runtime buffers a stream to a file or pipe: a message
    // would reach a log only when the program ends.
    setvbuf(stderr, NULL, _IONBF, 0);
}

void win32_stdio_started(void) {
    if (kept) {
        drop_stderr();
    }
}

// What the kept standard error holds, without the last line end; null when
// it is empty or cannot be read.
static char *read_kept(void) {
    fflush(stderr);
    long size = ftell(stderr);
    if (size <= 0 || fseek(stderr, 0, SEEK_SET) != 0) {
        return NULL;
    }
    char *text = (char *)malloc((size_t)size + 1);
    if (!text) {
        return NULL;
    }
    size_t n = fread(text, 1, (size_t)size, stderr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) {
        n--;
    }
    text[n] = 0;
    if (n == 0) {
        free(text);
        return NULL;
    }
    return text;
}

static void show_box(const char *text) {
    wchar_t *wtext = utf8_to_utf16(text);
    if (wtext) {
        MessageBoxW(NULL, wtext, L"tarnwisp", MB_OK | MB_ICONERROR);
    } else {
        MessageBoxA(NULL, text, "tarnwisp", MB_OK | MB_ICONERROR);
    }
    free(wtext);
}

void win32_stdio_close(int status) {
    if (!kept) {
        return;
    }
    char *text = status != 0 ? read_kept() : NULL;
    drop_stderr();
    if (text) {
        show_box(text);
    }
    free(text);
}
