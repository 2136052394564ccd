// Control side of the Win32 test double: scripted results and messages in,
// a log of every call out.
#ifndef TARNWISP_FAKE_WIN32_H_
#define TARNWISP_FAKE_WIN32_H_

#include <deque>
#include <string>
#include <vector>
#include <windows.h>

namespace fake {

// The handles the double hands out; the log names them.
extern HINSTANCE const module; // from GetModuleHandleA(NULL), "module"
extern HWND const window;      // "win"
extern HDC const device;       // "dc"
extern HGLRC const context;    // "ctx"
extern HCURSOR const arrow;    // from LoadCursorA(NULL, IDC_ARROW)
extern HINSTANCE const entry;  // for tests to pass to WinMain, "hinst"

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

struct state {
    // Scripted results.
    bool fail_register = false;
    bool fail_create_window = false;
    bool fail_choose_pixel_format = false;
    bool fail_create_context = false;
    bool fail_create_region = false;
    bool std_handles_valid = true;
    PIXELFORMATDESCRIPTOR described{};    // what DescribePixelFormat reports
    int default_x = 30, default_y = 20;   // where CW_USEDEFAULT puts the window
    bool size_on_create = true;           // CreateWindowExA sends WM_SIZE, as Windows does
    int max_viewport[2] = {16384, 16384}; // the GL's GL_MAX_VIEWPORT_DIMS

    // Observed.
    std::vector<std::string> calls;
    WNDCLASSA wndclass{};
    bool class_registered = false;
    PIXELFORMATDESCRIPTOR chosen_request{}; // given to ChoosePixelFormat
    PIXELFORMATDESCRIPTOR set_request{};    // given to SetPixelFormat
    bool window_alive = false;
    RECT window_rect{};
    HWND capture = nullptr;
    int cursor_x = 0, cursor_y = 0;
    std::vector<std::vector<unsigned char>> region_data; // each ExtCreateRegion description
    int regions_created = 0;
    HRGN window_region = nullptr;

    // The thread's queue; a posted quit is taken once the queue is empty.
    std::deque<message> queue;
    bool quit_posted = false;
};

extern state st;

void reset();
void post(const message &m);
const char *message_name(UINT msg);

} // namespace fake

#endif
