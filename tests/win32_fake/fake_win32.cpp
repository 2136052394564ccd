/*
 * Stands in for Win32, WGL and runtime calls the shell makes, keeping their effects in the one
 * state st so that tests run without Windows. A test calls reset, sets the failure switches and
 * posts messages, then lets the shell run and reads what st recorded. PeekMessageA takes posted
 * messages and DispatchMessageA hands them to the registered window procedure, while resizing or
 * destroying the window calls that procedure directly. Set-up succeeds only in order: class,
 * window, device context, pixel format, GL context.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include "fake_win32.h"
#include <GL/gl.h> // after the Win32 declarations, as on Windows

namespace fake {

// Made-up handles, each a different value, that are only compared and not dereferenced here. One
// of each is enough because the double allows a single live window.
HINSTANCE const module = (HINSTANCE)(uintptr_t)0x1000;
HWND const window = (HWND)(uintptr_t)0x2000;
HDC const device = (HDC)(uintptr_t)0x3000;
HGLRC const context = (HGLRC)(uintptr_t)0x4000;
HCURSOR const arrow = (HCURSOR)(uintptr_t)0x5000;
// Must not be 0, which means failure from ChoosePixelFormat and no format set in st.pixel_format.
static const int chosen_format = 7;

state st;

// Packs resource and size into the handle so that a test can work out which icon to expect:
// icon(1, 32, 32) is 0x10108020. Width and height must stay below 1024 or they spill into the next
// field.
HICON icon(int id, int w, int h) {
    return (HICON)(uintptr_t)(0x10000000u + ((unsigned)id << 20) + ((unsigned)w << 10) +
                              (unsigned)h);
}

// Also drops messages and records left by an earlier test. The pixel format set here is what
// DescribePixelFormat reports, and a test may alter it afterwards.
void reset() {
    st = state();
    st.described.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    st.described.nVersion = 1;
    st.described.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    st.described.cColorBits = 32;
    st.described.cRedBits = 8;
    st.described.cGreenBits = 8;
    st.described.cBlueBits = 8;
    st.described.cDepthBits = 24;
    st.described.cStencilBits = 8;
}

void post(const message &m) {
    st.queue.push_back(m);
}

// Low half first, as WM_SIZE and mouse messages pack their pairs: pack(640, 480) is 0x01e00280.
// Without the mask a negative low value would overwrite the high half.
static LPARAM pack(int lo, int hi) {
    return (LPARAM)(((uintptr_t)(hi & 0xffff) << 16) | (uintptr_t)(lo & 0xffff));
}

message key_down(int vk) {
    return {WM_KEYDOWN, (WPARAM)vk, 1, false, 0, 0};
}

message key_up(int vk) {
    // Bits 31 and 30 say that the key is being released and was down before; the 1 is the repeat
    // count.
    return {WM_KEYUP, (WPARAM)vk, (LPARAM)0xc0000001u, false, 0, 0};
}

// Mouse messages carry window coordinates that the shell must not use; they
// get a value far from the screen position on purpose.
message button_down(int x, int y) {
    return {WM_LBUTTONDOWN, MK_LBUTTON, pack(999, 999), true, x, y};
}

message button_up(int x, int y) {
    return {WM_LBUTTONUP, 0, pack(999, 999), true, x, y};
}

message mouse_move(int x, int y, bool button) {
    return {WM_MOUSEMOVE, (WPARAM)(button ? MK_LBUTTON : 0), pack(999, 999), true, x, y};
}

message size(int width, int height) {
    return {WM_SIZE, 0, pack(width, height), false, 0, 0};
}

message close() {
    return {WM_CLOSE, 0, 0, false, 0, 0};
}

message other(UINT msg) {
    return {msg, 0, 0, false, 0, 0};
}

// Names the double makes itself are plain ASCII.
static std::string narrow(const wchar_t *w) {
    std::string s;
    for (; *w; w++) {
        s += (char)*w;
    }
    return s;
}

static std::wstring widen(const std::string &s) {
    return std::wstring(s.begin(), s.end());
}

// Calls the window procedure at once instead of queueing, so shell code runs inside the call that
// changed the size. A class must be registered.
static void send_size(int width, int height) {
    st.wndclass.lpfnWndProc(window, WM_SIZE, 0, pack(width, height));
}

} // namespace fake

using namespace fake;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    return name ? nullptr : module;
}

HANDLE WINAPI GetStdHandle(DWORD which) {
    return st.std_handles_valid ? (HANDLE)(uintptr_t)(0x10 + (-(int)which)) : nullptr;
}

// Only asked when a standard handle is missing, and the double has no
// console for such a program either.
BOOL WINAPI AttachConsole(DWORD pid) {
    (void)pid;
    // Only the first attempt notes the window count, which shows whether it came before any window
    // was created.
    if (st.attach_attempts++ == 0) {
        st.windows_when_attached = st.windows_created;
    }
    return FALSE;
}

LPWSTR WINAPI GetCommandLineW(void) {
    // Points into st, so the pointer is good only until reset or a change to command_line.
    return &st.command_line[0];
}

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR path) {
    const char *env = getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/') {
        dir += '/';
    }
    // The result has two meanings, as on Windows: a buffer too small gives the size needed with
    // the null and is left alone, a success gives the length without it. For /tmp/ these are 6 and
    // 5.
    if (dir.size() + 1 > size) {
        return (DWORD)dir.size() + 1;
    }
    std::wstring w = widen(dir);
    std::copy(w.begin(), w.end(), path);
    path[w.size()] = 0;
    return (DWORD)w.size();
}

UINT WINAPI GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR path) {
    (void)unique;
    std::string name = narrow(dir) + narrow(prefix) + "XXXXXX";
    // mkstemp writes the final name over the X's and creates the file, so the name is taken; the
    // descriptor is closed because callers get only the path.
    int fd = mkstemp(&name[0]);
    if (fd < 0 || name.size() >= MAX_PATH) {
        return 0;
    }
    ::close(fd);
    st.temp_files.push_back(name);
    std::wstring w = widen(name);
    std::copy(w.begin(), w.end(), path);
    path[w.size()] = 0;
    return 1;
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
    return unlink(narrow(path).c_str()) == 0;
}

FILE *_wfreopen(const wchar_t *path, const wchar_t *mode, FILE *stream) {
    std::string name = wcscmp(path, L"NUL") == 0 ? "/dev/null" : narrow(path);
    std::string host_mode;
    bool delete_on_close = false;
    // T and D are letters of Microsoft's runtime that the host's freopen does not share, so w+bTD
    // is passed on as w+b and D is done by hand below.
    for (const wchar_t *m = mode; *m; m++) {
        if (*m == L'D') {
            delete_on_close = true;
        } else if (*m != L'T') {
            host_mode += (char)*m;
        }
    }
    FILE *f = freopen(name.c_str(), host_mode.c_str(), stream);
    // Gone from the directory at once; the open stream keeps it until closed.
    if (f && delete_on_close) {
        unlink(name.c_str());
    }
    return f;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hinst, LPCSTR name) {
    return !hinst && name == IDC_ARROW ? arrow : nullptr;
}

int WINAPI GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return st.icon_size;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return st.small_icon_size;
    default:
        return 0;
    }
}

HANDLE WINAPI LoadImageA(HINSTANCE hinst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    (void)flags;
    // An icon is named by a number in place of the pointer; values above 0xffff would be real
    // strings and are refused.
    uintptr_t id = (uintptr_t)name;
    bool have = std::find(st.icon_resources.begin(), st.icon_resources.end(), (int)id) !=
                st.icon_resources.end();
    if (hinst != module || type != IMAGE_ICON || id > 0xffff || !have || cx <= 0 || cy <= 0) {
        return nullptr;
    }
    return icon((int)id, cx, cy);
}

WORD WINAPI RegisterClassExA(const WNDCLASSEXA *wc) {
    if (st.fail_register || wc->cbSize != sizeof(WNDCLASSEXA) || st.class_registered) {
        return 0;
    }
    st.wndclass = *wc;
    st.class_name = wc->lpszClassName;
    st.class_registered = true;
    st.classes_registered++;
    return 0xc001;
}

// As on Windows, a class is only unregistered by its name and instance, and
// not while a window of it exists.
BOOL WINAPI UnregisterClassA(LPCSTR cls, HINSTANCE hinst) {
    if (!st.class_registered || st.class_name != cls || hinst != st.wndclass.hInstance ||
        st.window_alive) {
        return FALSE;
    }
    st.class_registered = false;
    return TRUE;
}

// A pop-up window without a frame has no border to add.
BOOL WINAPI AdjustWindowRect(RECT *rect, DWORD style, BOOL menu) {
    (void)rect;
    (void)style;
    (void)menu;
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exstyle, LPCSTR cls, LPCSTR title, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE hinst,
                            void *param) {
    // One window at a time, made from the registered class and its instance; a parent, menu or
    // creation parameter is refused.
    if (st.fail_create_window || !st.class_registered || st.class_name != cls ||
        hinst != st.wndclass.hInstance || parent || menu || param || st.window_alive) {
        return nullptr;
    }
    st.windows_created++;
    st.ex_style = exstyle;
    st.style = style;
    st.window_class = cls;
    st.title = title;
    st.placed_by_system = x == CW_USEDEFAULT;
    int left = st.placed_by_system ? st.default_x : x;
    int top = st.placed_by_system ? st.default_y : y;
    width = std::max(width, 0);
    height = std::max(height, 0);
    st.created_rect = st.window_rect = {left, top, left + width, top + height};
    st.window_alive = true;
    st.visible = false;
    // Sent before the handle is returned: the shell has no window, device
    // or GL context yet.
    if (st.size_on_create) {
        send_size(width, height);
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND win) {
    if (win != window || !st.window_alive) {
        return FALSE;
    }
    // Cleared before WM_DESTROY goes out, so calls such as GetDC made by its handler already fail
    // and a nested DestroyWindow cannot recurse.
    st.window_alive = false;
    st.visible = false;
    // A class's own device context goes with its window.
    if (st.wndclass.style & CS_OWNDC) {
        st.dc_held = false;
    }
    st.capture = nullptr;
    st.window_region = nullptr;
    st.wndclass.lpfnWndProc(win, WM_DESTROY, 0, 0);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND win, int cmd) {
    bool was = st.visible;
    if (win == window && st.window_alive) {
        st.show_cmd = cmd;
        st.visible = true;
    }
    // As on Windows, the result is the earlier visibility, not success.
    return was;
}

HDC WINAPI GetDC(HWND win) {
    if (win != window || !st.window_alive) {
        return nullptr;
    }
    // A flag and not a count: one ReleaseDC ends the hold after any number of GetDC calls.
    st.dc_held = true;
    return device;
}

int WINAPI ReleaseDC(HWND win, HDC dc) {
    if (win != window || dc != device || !st.dc_held) {
        return 0;
    }
    st.dc_held = false;
    return 1;
}

BOOL WINAPI PeekMessageA(MSG *msg, HWND win, UINT first, UINT last, UINT remove) {
    // Only an unfiltered take is modelled.
    if (win || first || last || remove != PM_REMOVE) {
        return FALSE;
    }
    // Quit comes only after the queue has run dry, and clearing the flag keeps it from being
    // delivered again.
    if (st.queue.empty()) {
        if (!st.quit_posted) {
            return FALSE;
        }
        st.quit_posted = false;
        *msg = MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
        return TRUE;
    }
    message m = st.queue.front();
    st.queue.pop_front();
    // The cursor moves when the message is taken, not when it is posted, so GetCursorPos agrees
    // with the message in hand even if several moves are queued.
    if (m.moves_cursor) {
        st.cursor_x = m.cursor_x;
        st.cursor_y = m.cursor_y;
    }
    *msg = MSG{window, m.msg, m.wparam, m.lparam, 0, {st.cursor_x, st.cursor_y}};
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG *msg) {
    (void)msg;
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG *msg) {
    // Messages still queued after the window is gone are dropped.
    if (msg->hwnd != window || !st.window_alive) {
        return 0;
    }
    return st.wndclass.lpfnWndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND win, UINT msg, WPARAM wparam, LPARAM lparam) {
    (void)wparam;
    (void)lparam;
    st.default_handled.push_back(msg);
    if (msg == WM_CLOSE) {
        // Runs WM_DESTROY through the window procedure before this returns, as Windows does for an
        // unhandled WM_CLOSE.
        DestroyWindow(win);
    }
    return 0;
}

void WINAPI PostQuitMessage(int code) {
    (void)code;
    st.quit_posted = true;
}

BOOL WINAPI GetCursorPos(POINT *pt) {
    pt->x = st.cursor_x;
    pt->y = st.cursor_y;
    return TRUE;
}

HWND WINAPI SetCapture(HWND win) {
    HWND prev = st.capture;
    st.capture = win;
    return prev;
}

BOOL WINAPI ReleaseCapture(void) {
    st.capture = nullptr;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND win, RECT *rect) {
    if (win != window || !st.window_alive) {
        return FALSE;
    }
    *rect = st.window_rect;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND win, int x, int y, int width, int height, BOOL repaint) {
    (void)repaint;
    if (win != window || !st.window_alive) {
        return FALSE;
    }
    // Compared before the rectangle is overwritten; a plain move sends no WM_SIZE.
    bool resized = width != st.window_rect.right - st.window_rect.left ||
                   height != st.window_rect.bottom - st.window_rect.top;
    st.moves++;
    st.window_rect = {x, y, x + width, y + height};
    if (resized) {
        send_size(width, height);
    }
    return TRUE;
}

// Resizes as Windows does, with the size message sent before it returns.
BOOL WINAPI SetWindowPos(HWND win, HWND after, int x, int y, int width, int height, UINT flags) {
    (void)after;
    if (win != window || !st.window_alive) {
        return FALSE;
    }
    RECT &r = st.window_rect;
    if (!(flags & SWP_NOMOVE)) {
        // The braces are evaluated before r is assigned, so the old size carries over: {10, 20,
        // 110, 70} moved to 0, 0 becomes {0, 0, 100, 50}.
        r = {x, y, x + r.right - r.left, y + r.bottom - r.top};
    }
    // Unlike MoveWindow, this sends WM_SIZE even when the size is unchanged.
    if (!(flags & SWP_NOSIZE)) {
        st.resizes++;
        st.resizes_while_visible += st.visible;
        r.right = r.left + width;
        r.bottom = r.top + height;
        send_size(width, height);
    }
    return TRUE;
}

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd) {
    st.chosen_request = *pfd;
    return dc == device && st.dc_held && !st.fail_choose_pixel_format ? chosen_format : 0;
}

int WINAPI DescribePixelFormat(HDC dc, int fmt, UINT size, PIXELFORMATDESCRIPTOR *pfd) {
    if (dc != device || fmt != chosen_format) {
        return 0;
    }
    if (pfd && size >= sizeof *pfd) {
        *pfd = st.described;
    }
    return 1;
}

// A device context takes one pixel format for good.
BOOL WINAPI SetPixelFormat(HDC dc, int fmt, const PIXELFORMATDESCRIPTOR *pfd) {
    if (dc != device || !st.dc_held || st.pixel_format || fmt != chosen_format) {
        return FALSE;
    }
    st.pixel_format = fmt;
    st.set_request = *pfd;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    if (dc != device || !st.dc_held || !st.pixel_format) {
        return FALSE;
    }
    st.swaps++;
    return TRUE;
}

// As WGL, only on a device context with a pixel format.
HGLRC WINAPI wglCreateContext(HDC dc) {
    if (st.fail_create_context || dc != device || !st.dc_held || !st.pixel_format) {
        return nullptr;
    }
    st.context_alive = true;
    return context;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC ctx) {
    // A null context releases the current one whatever the device context.
    if (!ctx) {
        st.current = nullptr;
        return TRUE;
    }
    if (ctx != context || !st.context_alive || dc != device || !st.dc_held) {
        return FALSE;
    }
    st.current = ctx;
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC ctx) {
    if (ctx != context || !st.context_alive) {
        return FALSE;
    }
    st.context_alive = false;
    if (st.current == ctx) {
        st.current = nullptr;
    }
    return TRUE;
}

// The one GL query the shell makes, answered only with a current context.
void GLAPIENTRY glGetIntegerv(GLenum pname, GLint *params) {
    // Otherwise params stays untouched and the caller keeps its own starting values.
    if (pname == GL_MAX_VIEWPORT_DIMS && st.current) {
        params[0] = st.max_viewport[0];
        params[1] = st.max_viewport[1];
    }
}

HRGN WINAPI ExtCreateRegion(const XFORM *xform, DWORD size, const RGNDATA *data) {
    if (xform || st.fail_create_region) {
        return nullptr;
    }
    // Counting up from 1 keeps the handle from being null. The raw bytes are stored under it, so a
    // test can look up the data of the region a window was given.
    HRGN rgn = (HRGN)(uintptr_t)++st.regions_created;
    const unsigned char *bytes = (const unsigned char *)data;
    st.regions[rgn] = std::vector<unsigned char>(bytes, bytes + size);
    return rgn;
}

int WINAPI SetWindowRgn(HWND win, HRGN rgn, BOOL redraw) {
    (void)redraw;
    if (win != window || !st.window_alive) {
        return 0;
    }
    st.region_sets++;
    st.window_region = rgn;
    return 1;
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    (void)owner;
    // Returns at once, noting whether window and class still existed, so a test can check what was
    // torn down before the box.
    st.boxes.push_back({text, caption, type, st.window_alive, st.class_registered});
    return IDOK;
}

// The shell's fallback for text that is no UTF-8; its ANSI text is taken
// byte for byte.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::wstring t, c;
    for (const char *p = text; *p; p++) {
        // Through unsigned char, a byte such as 0xe9 becomes 0x00e9 and is not sign-extended.
        t += (wchar_t)(unsigned char)*p;
    }
    for (const char *p = caption; *p; p++) {
        c += (wchar_t)(unsigned char)*p;
    }
    return MessageBoxW(owner, t.c_str(), c.c_str(), type);
}
