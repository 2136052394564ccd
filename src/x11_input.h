// Input on X11: keys as the scene's key codes (keysym.h), and drags with button 1,
// either by the program itself (the pointer grabbed, the window moved by the
// travel gathered between frames) or handed to the window manager through
// _NET_WM_MOVERESIZE.
#ifndef X11_INPUT_H_
#define X11_INPUT_H_

#include <X11/Xlib.h>

// The drag's state, apart from X.
struct x11_drag {
    int held;           // a press of button 1 came, its release not yet
    int wm_moving;      // handed to the window manager, the button still down
    int prev_x, prev_y; // pointer at the last drag event, root coordinates
    int dx, dy;         // travel gathered since the last frame
};

enum x11_drag_action {
    DRAG_NOTHING,
    DRAG_GRAB,       // the program moves the window: grab the pointer
    DRAG_HAND_TO_WM, // end the button's grab, ask the manager to move
    DRAG_CANCEL_WM,  // call the manager's move off
    DRAG_UNGRAB,     // the program's own drag is over
};

// A press of button 1 at x, y on the root. wm_moves: the manager lists
// _NET_WM_MOVERESIZE; button_down: the button is still held as the press
// is handled (a click already over is no drag).
enum x11_drag_action x11_drag_press(struct x11_drag *d, int x, int y, int wm_moves,
                                    int button_down);
enum x11_drag_action x11_drag_release(struct x11_drag *d);
// Pointer motion with button 1 held; only the program's own drag gathers
// it.
void x11_drag_motion(struct x11_drag *d, int x, int y);
// The travel gathered since the last call; 0 when there is none.
int x11_drag_take(struct x11_drag *d, int *dx, int *dy);
void x11_drag_reset(struct x11_drag *d);

extern struct x11_drag x11_drag;

// The event side: presses, releases and motion of the window.
void x11_input_key(XKeyEvent *key, int pressed);
void x11_input_button_press(XButtonEvent *b);
void x11_input_button_release(XButtonEvent *b);
void x11_input_motion(XMotionEvent *m);
// Moves the window by the travel gathered since the last frame.
void x11_input_move_window(void);
// Whether button 1 is held now.
int x11_input_button1_down(void);

#endif
