// Test double of the Win32 and WGL declarations the shell uses, so that
// src/main_win32.cpp and src/win32_stdio.cpp compile unchanged on the host.
// Types have the layout of the 32-bit platform where it matters (RECT,
// RGNDATA, PIXELFORMATDESCRIPTOR); the functions are in fake_win32.cpp,
// which keeps the state of the window system they change.
#ifndef TARNWISP_FAKE_WINDOWS_H_
#define TARNWISP_FAKE_WINDOWS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// A fixed 32-bit type, because unsigned long is 64 bits wide on many hosts and would shift the
// fields of the structures below.
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;
// Pointer-wide, so on a 64-bit host WPARAM, LPARAM and LRESULT are wider than on the 32-bit
// platform and still carry a pointer whole.
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char *LPSTR;
typedef const char *LPCSTR;
// UTF-16 units; wchar_t is wider on the host, each holds one unit.
typedef wchar_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef void *HANDLE;

#define TRUE 1
#define FALSE 0

// Each handle points to its own struct that is declared but left undefined, so passing an HDC
// where an HWND belongs fails to compile. With plain void pointers the mix-up would pass
// unnoticed.
#define FAKE_DECLARE_HANDLE(name)                                                                  \
    struct name##__;                                                                               \
    typedef struct name##__ *name
FAKE_DECLARE_HANDLE(HWND);
FAKE_DECLARE_HANDLE(HDC);
FAKE_DECLARE_HANDLE(HGLRC);
FAKE_DECLARE_HANDLE(HINSTANCE);
FAKE_DECLARE_HANDLE(HRGN);
FAKE_DECLARE_HANDLE(HICON);
FAKE_DECLARE_HANDLE(HBRUSH);
FAKE_DECLARE_HANDLE(HMENU);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    LONG x, y;
} POINT;

typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

// Two WORDs, a DWORD, twenty BYTEs and three DWORDs: 4 + 4 + 20 + 12 = 40 bytes with no padding.
// Adding, dropping or widening a field breaks that layout.
typedef struct tagPIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR;

typedef struct _RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
} RGNDATAHEADER;

typedef struct _RGNDATA {
    RGNDATAHEADER rdh;
    // Start of a variable-length array of RECTs, at offset 32. Trailing padding makes
    // sizeof(RGNDATA) 36, so a buffer for n rectangles is sized from the header, 32 + 16 * n: two
    // rectangles take 64 bytes.
    char Buffer[1];
} RGNDATA;

typedef struct tagXFORM {
    float eM11, eM12, eM21, eM22, eDx, eDy;
} XFORM;

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020
#define WS_POPUP 0x80000000u
// The cast makes this the most negative int, matching the signed x and y of CreateWindowExA.
#define CW_USEDEFAULT ((int)0x80000000)
#define SW_SHOWNORMAL 1
#define IDC_ARROW ((LPCSTR)(uintptr_t)32512)
#define PM_REMOVE 0x0001
#define MK_LBUTTON 0x0001
#define RDH_RECTANGLES 1
// Carries a number in a pointer, so the result must not be read as a string. The WORD cast keeps
// the low 16 bits: 65537 would come out as 1.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000
#define LR_SHARED 0x8000
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define MAX_PATH 260
#define MB_OK 0x00000000
#define MB_ICONERROR 0x00000010
#define IDOK 1

#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202

#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
// All bits set, not null, so a test for null alone does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define ATTACH_PARENT_PROCESS ((DWORD)-1)

// These flags switch parts of SetWindowPos off: a set bit means the matching arguments are
// ignored.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

// Both halves come out unsigned. A signed coordinate packed in an LPARAM needs a cast to short: -5
// is stored as 0xfffb and reads as 65531 without it.
#define LOWORD(l) ((WORD)((uintptr_t)(l)&0xffff))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xffff))

int WINAPI WinMain(HINSTANCE hinst, HINSTANCE prev_hinst, LPSTR cmdline, int show);

HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HANDLE WINAPI GetStdHandle(DWORD which);
BOOL WINAPI AttachConsole(DWORD pid);

LPWSTR WINAPI GetCommandLineW(void);
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR path);
UINT WINAPI GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR path);
BOOL WINAPI DeleteFileW(LPCWSTR path);

HCURSOR WINAPI LoadCursorA(HINSTANCE hinst, LPCSTR name);
int WINAPI GetSystemMetrics(int index);
HANDLE WINAPI LoadImageA(HINSTANCE hinst, LPCSTR name, UINT type, int cx, int cy, UINT flags);
WORD WINAPI RegisterClassExA(const WNDCLASSEXA *wc);
BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE hinst);
BOOL WINAPI AdjustWindowRect(RECT *rect, DWORD style, BOOL menu);
// WM_SIZE can reach the window procedure before this call returns, so the procedure must not count
// on the caller having stored the handle yet.
HWND WINAPI CreateWindowExA(DWORD exstyle, LPCSTR cls, LPCSTR title, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE hinst,
                            void *param);
BOOL WINAPI DestroyWindow(HWND win);
BOOL WINAPI ShowWindow(HWND win, int cmd);
HDC WINAPI GetDC(HWND win);
int WINAPI ReleaseDC(HWND win, HDC dc);

// Does not wait: a zero result means there was nothing to take. WM_QUIT comes out only after the
// queued messages, and counts as a message here, so the caller has to check for it.
BOOL WINAPI PeekMessageA(MSG *msg, HWND win, UINT first, UINT last, UINT remove);
BOOL WINAPI TranslateMessage(const MSG *msg);
LRESULT WINAPI DispatchMessageA(const MSG *msg);
LRESULT WINAPI DefWindowProcA(HWND win, UINT msg, WPARAM wparam, LPARAM lparam);
void WINAPI PostQuitMessage(int code);

BOOL WINAPI GetCursorPos(POINT *pt);
HWND WINAPI SetCapture(HWND win);
BOOL WINAPI ReleaseCapture(void);
BOOL WINAPI GetWindowRect(HWND win, RECT *rect);
BOOL WINAPI MoveWindow(HWND win, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI SetWindowPos(HWND win, HWND after, int x, int y, int width, int height, UINT flags);

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd);
int WINAPI DescribePixelFormat(HDC dc, int fmt, UINT size, PIXELFORMATDESCRIPTOR *pfd);
// Has to come before wglCreateContext, which takes the pixel format from the device context.
BOOL WINAPI SetPixelFormat(HDC dc, int fmt, const PIXELFORMATDESCRIPTOR *pfd);
BOOL WINAPI SwapBuffers(HDC dc);

HGLRC WINAPI wglCreateContext(HDC dc);
// A null context leaves the thread with none current.
BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC ctx);
BOOL WINAPI wglDeleteContext(HGLRC ctx);

// The size is in bytes and covers the header as well as the rectangles.
HRGN WINAPI ExtCreateRegion(const XFORM *xform, DWORD size, const RGNDATA *data);
// On success the system owns the region, so the caller must not delete or reuse the handle. A null
// region removes the window's shape.
int WINAPI SetWindowRgn(HWND win, HRGN rgn, BOOL redraw);

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The wide reopen of the Windows <stdio.h>: works on the host's streams,
// with "NUL" the null device and the modes T and D as Windows takes them.
FILE *_wfreopen(const wchar_t *path, const wchar_t *mode, FILE *stream);

#endif
