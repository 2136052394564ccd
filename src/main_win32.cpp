// The Windows shell: entry, pop-up window with a WGL context, event loop and
// drag, and the services the scene calls.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <GL/gl.h>
#include "cmdline.h"
#include "dynarr.h"
#include "scene.h"
#include "shape.h"
#include "utf8.h"
#include "win32_stdio.h"

static_assert(sizeof(struct shape_rect) == sizeof(RECT), "run rectangles are copied as RECTs");
static_assert(sizeof(RGNDATAHEADER) == 32, "region description header");

// Everything the shell keeps between calls, in one place.
static struct win32_shell {
    HWND win;
    HDC dc;
    HGLRC ctx;
    int done;
    int win_move_dx, win_move_dy; // drag gathered since the last frame
    int prev_x, prev_y;           // cursor at the last drag message, screen coordinates
    // The command line in UTF-8 and the argument vector, whose tokens point
    // into it (tex_fname is one of them); both kept until WinMain returns.
    char *cmdline;
    char **args;
} win32;

static const char class_name[] = "tarnwisp";

// The number of the program's icon in tarnwisp.rc.in.
#define TARNWISP_ICON 1

static LRESULT CALLBACK msg_callback(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

static int setup_failed(HINSTANCE hinst) {
    if (win32.win) {
        DestroyWindow(win32.win);
    }
    UnregisterClassA(class_name, hinst);
    return -1;
}

// The window is made no larger than this before the GL says what it takes:
// drivers can fail to bind a context to a window of 2^31 bytes or more.
#define WINDOW_EXTENT_UNASKED 16384

// Sizes the window, before it shows, to the request as far as the largest
// viewport of the current context allows: the scene draws and reads back
// the whole window.
static void fit_viewport(int xsz, int ysz, int *width, int *height) {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    int w = window_extent_cap(xsz, dims[0]);
    int h = window_extent_cap(ysz, dims[1]);
    if (w != *width || h != *height) {
        SetWindowPos(win32.win, NULL, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        *width = w;
        *height = h;
    }
}

// The exe's icon at the size the system shows for the metrics given; null
// (the system's default icon) if it cannot be loaded.
static HICON load_icon(HINSTANCE hinst, int cx_metric, int cy_metric) {
    return (HICON)LoadImageA(hinst, MAKEINTRESOURCEA(TARNWISP_ICON), IMAGE_ICON,
                             GetSystemMetrics(cx_metric), GetSystemMetrics(cy_metric),
                             LR_DEFAULTCOLOR | LR_SHARED);
}

static int init_gl(int xsz, int ysz) {
    HINSTANCE hinst = GetModuleHandleA(NULL);

    WNDCLASSEXA wc;
    memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = msg_callback;
    wc.hInstance = hinst;
    // On the window and its taskbar button.
    wc.hIcon = load_icon(hinst, SM_CXICON, SM_CYICON);
    wc.hIconSm = load_icon(hinst, SM_CXSMICON, SM_CYSMICON);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = class_name;
    if (!RegisterClassExA(&wc)) {
        fprintf(stderr, "failed to register window class\n");
        return -1;
    }

    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (win_x >= 0) {
        x = win_x;
        y = win_y;
    }

    RECT rect = {0, 0, window_extent_cap(xsz, WINDOW_EXTENT_UNASKED),
                 window_extent_cap(ysz, WINDOW_EXTENT_UNASKED)};
    AdjustWindowRect(&rect, WS_POPUP, FALSE);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;

    win32.win = CreateWindowExA(0, class_name, "tarnwisp", WS_POPUP, x, y, width, height, NULL,
                                NULL, hinst, NULL);
    if (!win32.win) {
        fprintf(stderr, "failed to create window\n");
        return setup_failed(hinst);
    }
    win32.dc = GetDC(win32.win);

    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof pfd);
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;

    int pixfmt = ChoosePixelFormat(win32.dc, &pfd);
    if (!pixfmt) {
        fprintf(stderr, "failed to find suitable pixel format\n");
        return setup_failed(hinst);
    }
    DescribePixelFormat(win32.dc, pixfmt, sizeof pfd, &pfd);
    printf("got pixel format: %d bpp (r%d g%d b%d), %d zbuffer, %d stencil\n", pfd.cColorBits,
           pfd.cRedBits, pfd.cGreenBits, pfd.cBlueBits, pfd.cDepthBits, pfd.cStencilBits);
    fflush(stdout);
    SetPixelFormat(win32.dc, pixfmt, &pfd);

    win32.ctx = wglCreateContext(win32.dc);
    if (!win32.ctx) {
        fprintf(stderr, "failed to create OpenGL context\n");
        return setup_failed(hinst);
    }
    wglMakeCurrent(win32.dc, win32.ctx);

    fit_viewport(xsz, ysz, &width, &height);
    ShowWindow(win32.win, SW_SHOWNORMAL);
    reshape(width, height);
    return 0;
}

// Applies the drag gathered since the last frame in one move.
static void move_window(void) {
    if (!win32.win_move_dx && !win32.win_move_dy) {
        return;
    }
    RECT rect;
    GetWindowRect(win32.win, &rect);
    MoveWindow(win32.win, rect.left + win32.win_move_dx, rect.top + win32.win_move_dy,
               rect.right - rect.left, rect.bottom - rect.top, TRUE);
    win32.win_move_dx = win32.win_move_dy = 0;
}

static void event_loop(void) {
    for (;;) {
        MSG msg;
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (win32.done) {
                return;
            }
        } else {
            move_window();
            display();
        }
    }
}

static void teardown(HINSTANCE hinst) {
    cleanup();
    wglMakeCurrent(NULL, NULL);
    wglDeleteContext(win32.ctx);
    ReleaseDC(win32.win, win32.dc);
    DestroyWindow(win32.win);
    UnregisterClassA(class_name, hinst);
}

// The command line as Windows holds it, in UTF-16 (names outside the ANSI
// code page included), taken into UTF-8 and split as the runtime would.
static int read_command_line(void) {
    win32.cmdline = utf8_from_utf16(GetCommandLineW());
    if (!win32.cmdline) {
        fprintf(stderr, "failed to allocate the command line\n");
        return -1;
    }
    int argc;
    win32.args = chop_args(skip_program_name(win32.cmdline), &argc);
    if (!win32.args || parse_args(argc, win32.args) == -1) {
        return -1;
    }
    return 0;
}

static int run(HINSTANCE hinst) {
    if (read_command_line() == -1) {
        return 1;
    }
    if (init_gl(win_width, win_height) == -1) {
        return 1;
    }

    // A failed init still gets the full teardown, but is reported as a failure.
    int status = 0;
    if (init() == -1) {
        status = 1;
    } else {
        win32_stdio_started();
        event_loop();
    }
    teardown(hinst);
    return status;
}

int WINAPI WinMain(HINSTANCE hinst, HINSTANCE prev_hinst, LPSTR cmdline, int show) {
    (void)prev_hinst;
    (void)cmdline; // in the ANSI code page: GetCommandLineW has every name
    (void)show;

    // From a clean state, also when run again in one process (the tests do).
    memset(&win32, 0, sizeof win32);
    win32_stdio_open();
    int status = run(hinst);
    tex_fname = NULL;
    dynarr_free(win32.args);
    free(win32.cmdline);
    win32_stdio_close(status);
    return status;
}

static LRESULT CALLBACK msg_callback(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    POINT pt;

    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;

    case WM_SIZE:
        reshape((int)(lparam & 0xffff), (int)((lparam >> 16) & 0xffff));
        return 0;

    case WM_KEYDOWN:
        keyboard((int)wparam, 1);
        return 0;

    case WM_KEYUP:
        keyboard((int)wparam, 0);
        return 0;

    case WM_LBUTTONDOWN:
        GetCursorPos(&pt);
        win32.prev_x = pt.x;
        win32.prev_y = pt.y;
        SetCapture(hwnd);
        return 0;

    case WM_MOUSEMOVE:
        // Screen coordinates, so the distance does not depend on where the
        // window is while it moves.
        if (wparam & MK_LBUTTON) {
            GetCursorPos(&pt);
            win32.win_move_dx += pt.x - win32.prev_x;
            win32.win_move_dy += pt.y - win32.prev_y;
            win32.prev_x = pt.x;
            win32.prev_y = pt.y;
        }
        return 0;

    case WM_LBUTTONUP:
        ReleaseCapture();
        return 0;

    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void swap_buffers(void) {
    SwapBuffers(win32.dc);
}

void quit(void) {
    win32.done = 1;
}

// Makes the rectangles the window's region; the window system owns the
// region from then on. Leaves the region as it was when anything fails.
static void set_region(const struct shape_rect *rects, int n, const struct shape_rect *brect) {
    size_t size = sizeof(RGNDATAHEADER) + (size_t)n * sizeof(RECT);
    RGNDATA *rgndata = (RGNDATA *)malloc(size);
    if (!rgndata) {
        return;
    }
    rgndata->rdh.dwSize = sizeof(RGNDATAHEADER);
    rgndata->rdh.iType = RDH_RECTANGLES;
    rgndata->rdh.nCount = n;
    rgndata->rdh.nRgnSize = 0;
    rgndata->rdh.rcBound.left = brect->left;
    rgndata->rdh.rcBound.top = brect->top;
    rgndata->rdh.rcBound.right = brect->right;
    rgndata->rdh.rcBound.bottom = brect->bottom;
    memcpy(rgndata->Buffer, rects, (size_t)n * sizeof(RECT));

    HRGN rgn = ExtCreateRegion(NULL, (DWORD)size, rgndata);
    if (rgn) {
        SetWindowRgn(win32.win, rgn, TRUE);
    }
    free(rgndata);
}

void window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (!pixels) {
        SetWindowRgn(win32.win, NULL, TRUE);
        return;
    }
    shape_scan_apply(pixels, xsz, ysz, set_region);
}
