// Control side of the Win32 test double: scripted results and messages in,
// the state of the window system (class, window, device context, GL
// context, region, capture, console, message boxes) out.
#ifndef TARNWISP_FAKE_WIN32_H_
#define TARNWISP_FAKE_WIN32_H_

#include <deque>
#include <map>
#include <string>
#include <vector>
#include <windows.h>

namespace fake {

// The handles the double hands out.
extern HINSTANCE const module; // from GetModuleHandleA(NULL), also WinMain's instance
extern HWND const window;
extern HDC const device;
extern HGLRC const context;
extern HCURSOR const arrow; // from LoadCursorA(NULL, IDC_ARROW)

// The icon LoadImageA gives for the module's icon resource `id` at w x h.
HICON icon(int id, int w, int h);

// A queued message; when it is taken off the queue the cursor moves to
// (cursor_x, cursor_y) if moves_cursor is set.
struct message {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    bool moves_cursor;
    int cursor_x, cursor_y;
};

message key_down(int vk);
message key_up(int vk);
message button_down(int x, int y);
message button_up(int x, int y);
message mouse_move(int x, int y, bool button);
message size(int width, int height);
message close();
message other(UINT msg);

struct box {
    std::wstring text, caption;
    UINT type;
    bool window_alive, class_registered; // when it was shown
};

struct state {
    // Scripted results.
    bool fail_register = false;
    bool fail_create_window = false;
    bool fail_choose_pixel_format = false;
    bool fail_create_context = false;
    bool fail_create_region = false;
    bool std_handles_valid = true;               // else there is no console to attach either
    std::wstring command_line = L"tarnwisp.exe"; // GetCommandLineW, program name first
    std::vector<int> icon_resources = {1};       // the module's icons
    int icon_size = 32, small_icon_size = 16;    // SM_CXICON and SM_CXSMICON, square
    PIXELFORMATDESCRIPTOR described{};           // what DescribePixelFormat reports
    int default_x = 30, default_y = 20;          // where CW_USEDEFAULT puts the window
    bool size_on_create = true;                  // CreateWindowExA sends WM_SIZE, as Windows does
    int max_viewport[2] = {16384, 16384};        // the GL's GL_MAX_VIEWPORT_DIMS

    // The class.
    WNDCLASSEXA wndclass{};
    std::string class_name; // a copy: the shell's pointer may not outlive it
    bool class_registered = false;
    int classes_registered = 0;

    // The window.
    int windows_created = 0;
    bool window_alive = false;
    DWORD style = 0, ex_style = 0;
    std::string window_class, title;
    bool placed_by_system = false;
    RECT created_rect{}; // as CreateWindowExA made it
    RECT window_rect{};
    bool visible = false;
    int show_cmd = -1;
    int resizes = 0, resizes_while_visible = 0;
    int moves = 0; // MoveWindow calls
    int swaps = 0; // SwapBuffers on the window's device context
    HWND capture = nullptr;
    int cursor_x = 0, cursor_y = 0;
    std::vector<UINT> default_handled; // messages that reached DefWindowProcA

    // Device context, pixel format and GL context.
    bool dc_held = false;                   // from GetDC until ReleaseDC
    int pixel_format = 0;                   // set on the device context
    PIXELFORMATDESCRIPTOR chosen_request{}; // given to ChoosePixelFormat
    PIXELFORMATDESCRIPTOR set_request{};    // given to SetPixelFormat
    bool context_alive = false;
    HGLRC current = nullptr; // the context made current

    // Regions: the description each was made from, and the window's.
    std::map<HRGN, std::vector<unsigned char>> regions;
    int regions_created = 0;
    HRGN window_region = nullptr;
    int region_sets = 0; // SetWindowRgn calls

    // Standard streams, temporary files and message boxes.
    int attach_attempts = 0;
    int windows_when_attached = -1;      // windows created before the first attempt
    std::vector<std::string> temp_files; // made by GetTempFileNameW
    std::vector<box> boxes;

    // The thread's queue; a posted quit is taken once the queue is empty.
    std::deque<message> queue;
    bool quit_posted = false;
};

extern state st;

void reset();
void post(const message &m);

} // namespace fake

#endif
