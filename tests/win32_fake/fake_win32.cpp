#include <stdio.h>
#include <string.h>
#include <string>
#include "fake_win32.h"
#include <GL/gl.h> // after the Win32 declarations, as on Windows

namespace fake {

HINSTANCE const module = (HINSTANCE)(uintptr_t)0x1000;
HWND const window = (HWND)(uintptr_t)0x2000;
HDC const device = (HDC)(uintptr_t)0x3000;
HGLRC const context = (HGLRC)(uintptr_t)0x4000;
HCURSOR const arrow = (HCURSOR)(uintptr_t)0x5000;
HINSTANCE const entry = (HINSTANCE)(uintptr_t)0x6000;
static const int pixel_format = 7;

state st;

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

static LPARAM pack(int lo, int hi) {
    return (LPARAM)(((uintptr_t)(hi & 0xffff) << 16) | (uintptr_t)(lo & 0xffff));
}

message key_down(int vk) {
    return {WM_KEYDOWN, (WPARAM)vk, 1, false, 0, 0};
}

message key_up(int vk) {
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

const char *message_name(UINT msg) {
    switch (msg) {
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_QUIT:
        return "WM_QUIT";
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_KEYUP:
        return "WM_KEYUP";
    case WM_CHAR:
        return "WM_CHAR";
    case WM_SYSKEYDOWN:
        return "WM_SYSKEYDOWN";
    case WM_MOUSEMOVE:
        return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN:
        return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
        return "WM_LBUTTONUP";
    default:
        return "WM_OTHER";
    }
}

static std::string name(const void *h) {
    if (!h) {
        return "null";
    }
    if (h == module) {
        return "module";
    }
    if (h == window) {
        return "win";
    }
    if (h == device) {
        return "dc";
    }
    if (h == context) {
        return "ctx";
    }
    if (h == entry) {
        return "hinst";
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%p", h);
    return buf;
}

static void log(const std::string &s) {
    st.calls.push_back(s);
}

static std::string num(long long v) {
    return std::to_string(v);
}

static std::string coord(int v) {
    return v == CW_USEDEFAULT ? "default" : num(v);
}

static std::string region_name(HRGN rgn) {
    return rgn ? "rgn" + num((long long)(uintptr_t)rgn) : "null";
}

} // namespace fake

using namespace fake;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    log("GetModuleHandleA(" + std::string(name ? name : "null") + ")");
    return name ? nullptr : module;
}

HANDLE WINAPI GetStdHandle(DWORD which) {
    log("GetStdHandle(" + num((int)which) + ")");
    return st.std_handles_valid ? (HANDLE)(uintptr_t)(0x10 + (-(int)which)) : nullptr;
}

BOOL WINAPI AttachConsole(DWORD pid) {
    // Never succeeds here: the shell would reopen the streams on a console
    // device that a Linux host does not have.
    log("AttachConsole(" + num((int)pid) + ")");
    return FALSE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hinst, LPCSTR name) {
    log("LoadCursorA(" + fake::name(hinst) + "," + (name == IDC_ARROW ? "IDC_ARROW" : "?") + ")");
    return name == IDC_ARROW ? arrow : nullptr;
}

WORD WINAPI RegisterClassA(const WNDCLASSA *wc) {
    log("RegisterClassA(" + std::string(wc->lpszClassName) + ")");
    if (st.fail_register) {
        return 0;
    }
    st.wndclass = *wc;
    st.class_registered = true;
    return 0xc001;
}

BOOL WINAPI UnregisterClassA(LPCSTR cls, HINSTANCE hinst) {
    log("UnregisterClassA(" + std::string(cls) + "," + name(hinst) + ")");
    bool was = st.class_registered;
    st.class_registered = false;
    return was;
}

BOOL WINAPI AdjustWindowRect(RECT *rect, DWORD style, BOOL menu) {
    // A pop-up window without a frame has no border to add.
    log("AdjustWindowRect(" + num(rect->left) + "," + num(rect->top) + "," + num(rect->right) +
        "," + num(rect->bottom) + "," + num(style) + "," + num(menu) + ")");
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exstyle, LPCSTR cls, LPCSTR title, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE hinst,
                            void *param) {
    log("CreateWindowExA(" + num(exstyle) + "," + cls + "," + title + "," + num(style) + "," +
        coord(x) + "," + coord(y) + "," + num(width) + "," + num(height) + "," + name(parent) +
        "," + name(menu) + "," + name(hinst) + "," + name(param) + ")");
    if (st.fail_create_window || !st.class_registered || strcmp(cls, st.wndclass.lpszClassName)) {
        return nullptr;
    }
    int left = x == CW_USEDEFAULT ? st.default_x : x;
    int top = y == CW_USEDEFAULT ? st.default_y : y;
    st.window_rect = {left, top, left + width, top + height};
    st.window_alive = true;
    // Sent before the handle is returned: the shell has no window, device
    // or GL context yet.
    if (st.size_on_create) {
        st.wndclass.lpfnWndProc(window, WM_SIZE, 0, pack(width, height));
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND win) {
    log("DestroyWindow(" + name(win) + ")");
    if (win != window || !st.window_alive) {
        return FALSE;
    }
    st.window_alive = false;
    st.wndclass.lpfnWndProc(win, WM_DESTROY, 0, 0);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND win, int cmd) {
    log("ShowWindow(" + name(win) + "," + num(cmd) + ")");
    return FALSE;
}

HDC WINAPI GetDC(HWND win) {
    log("GetDC(" + name(win) + ")");
    return win == window ? device : nullptr;
}

int WINAPI ReleaseDC(HWND win, HDC dc) {
    log("ReleaseDC(" + name(win) + "," + name(dc) + ")");
    return 1;
}

BOOL WINAPI PeekMessageA(MSG *msg, HWND win, UINT first, UINT last, UINT remove) {
    if (win || first || last || remove != PM_REMOVE) {
        log("PeekMessageA(unexpected filter)");
    }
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
    if (m.moves_cursor) {
        st.cursor_x = m.cursor_x;
        st.cursor_y = m.cursor_y;
    }
    *msg = MSG{window, m.msg, m.wparam, m.lparam, 0, {st.cursor_x, st.cursor_y}};
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG *msg) {
    log(std::string("TranslateMessage(") + message_name(msg->message) + ")");
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG *msg) {
    log(std::string("DispatchMessageA(") + message_name(msg->message) + ")");
    if (msg->hwnd != window || !st.window_alive) {
        return 0;
    }
    return st.wndclass.lpfnWndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND win, UINT msg, WPARAM wparam, LPARAM lparam) {
    (void)wparam;
    (void)lparam;
    log(std::string("DefWindowProcA(") + message_name(msg) + ")");
    if (msg == WM_CLOSE) {
        DestroyWindow(win);
    }
    return 0;
}

void WINAPI PostQuitMessage(int code) {
    log("PostQuitMessage(" + num(code) + ")");
    st.quit_posted = true;
}

BOOL WINAPI GetCursorPos(POINT *pt) {
    log("GetCursorPos");
    pt->x = st.cursor_x;
    pt->y = st.cursor_y;
    return TRUE;
}

HWND WINAPI SetCapture(HWND win) {
    log("SetCapture(" + name(win) + ")");
    HWND prev = st.capture;
    st.capture = win;
    return prev;
}

BOOL WINAPI ReleaseCapture(void) {
    log("ReleaseCapture");
    st.capture = nullptr;
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND win, RECT *rect) {
    log("GetWindowRect(" + name(win) + ")");
    *rect = st.window_rect;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND win, int x, int y, int width, int height, BOOL repaint) {
    log("MoveWindow(" + name(win) + "," + num(x) + "," + num(y) + "," + num(width) + "," +
        num(height) + "," + num(repaint) + ")");
    st.window_rect = {x, y, x + width, y + height};
    return TRUE;
}

// Resizes as Windows does, with the size message sent before it returns.
BOOL WINAPI SetWindowPos(HWND win, HWND after, int x, int y, int width, int height, UINT flags) {
    log("SetWindowPos(" + name(win) + "," + name(after) + "," + num(x) + "," + num(y) + "," +
        num(width) + "," + num(height) + "," + num(flags) + ")");
    if (win != window || !st.window_alive) {
        return FALSE;
    }
    RECT &r = st.window_rect;
    if (!(flags & SWP_NOMOVE)) {
        r = {x, y, x + r.right - r.left, y + r.bottom - r.top};
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + width;
        r.bottom = r.top + height;
        st.wndclass.lpfnWndProc(window, WM_SIZE, 0, pack(width, height));
    }
    return TRUE;
}

int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd) {
    log("ChoosePixelFormat(" + name(dc) + ")");
    st.chosen_request = *pfd;
    return st.fail_choose_pixel_format ? 0 : pixel_format;
}

int WINAPI DescribePixelFormat(HDC dc, int fmt, UINT size, PIXELFORMATDESCRIPTOR *pfd) {
    log("DescribePixelFormat(" + name(dc) + "," + num(fmt) + "," + num(size) + ")");
    if (pfd && size >= sizeof *pfd) {
        *pfd = st.described;
    }
    return 1;
}

BOOL WINAPI SetPixelFormat(HDC dc, int fmt, const PIXELFORMATDESCRIPTOR *pfd) {
    log("SetPixelFormat(" + name(dc) + "," + num(fmt) + ")");
    st.set_request = *pfd;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC dc) {
    log("SwapBuffers(" + name(dc) + ")");
    return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC dc) {
    log("wglCreateContext(" + name(dc) + ")");
    return st.fail_create_context ? nullptr : context;
}

BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC ctx) {
    log("wglMakeCurrent(" + name(dc) + "," + name(ctx) + ")");
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC ctx) {
    log("wglDeleteContext(" + name(ctx) + ")");
    return TRUE;
}

// The one GL query the shell makes; anything else is logged as unexpected.
void GLAPIENTRY glGetIntegerv(GLenum pname, GLint *params) {
    if (pname != GL_MAX_VIEWPORT_DIMS) {
        log("glGetIntegerv(unexpected " + num((int)pname) + ")");
        return;
    }
    log("glGetIntegerv(GL_MAX_VIEWPORT_DIMS)");
    params[0] = st.max_viewport[0];
    params[1] = st.max_viewport[1];
}

HRGN WINAPI ExtCreateRegion(const XFORM *xform, DWORD size, const RGNDATA *data) {
    log("ExtCreateRegion(" + name(xform) + "," + num(size) + ")");
    const unsigned char *bytes = (const unsigned char *)data;
    st.region_data.push_back(std::vector<unsigned char>(bytes, bytes + size));
    if (st.fail_create_region) {
        return nullptr;
    }
    return (HRGN)(uintptr_t)++st.regions_created;
}

int WINAPI SetWindowRgn(HWND win, HRGN rgn, BOOL redraw) {
    log("SetWindowRgn(" + name(win) + "," + region_name(rgn) + "," + num(redraw) + ")");
    st.window_region = rgn;
    return 1;
}
