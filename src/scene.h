// The one interface between the platform shell and the metaball scene.
#ifndef SCENE_H_
#define SCENE_H_

// Hooks the scene implements and the shell calls.
void reshape(int x, int y);
int init(void);
void display(void);
// key is a Windows virtual-key code: a letter key arrives as its upper-case
// letter and a digit key as its digit, whatever the shift state.
void keyboard(int key, int pressed);
void cleanup(void);
// On a desktop that composes the window with its alpha: the balls are drawn
// opaque, with smooth edges, on a transparent clear (opaque while the outline
// is off); off, as on a plain server. Off until the shell says otherwise.
void set_composed(int on);
// The shell's cut shows nothing of the window outside the mask it was given
// (a window shape does; a shell that cannot cut does not): once the window is
// cut, a frame leaves the colour outside the balls uncleared. Off until the
// shell says otherwise.
void set_cut_hides_outside(int on);
// The shell has made a new GL context current in place of the old one, whose
// objects went with it: set up as init did, the animation going on. A
// reshape follows.
void context_replaced(void);

// Services the shell implements and the scene calls.
void swap_buffers(void);
void quit(void);
// Cuts the window to the nonzero bytes of an xsz x ysz mask whose first row
// is the window's bottom row; a null mask gives back the full rectangle.
void window_shape(unsigned char *pixels, int xsz, int ysz);

// The virtual-key codes of the other keys the shells pass on.
enum {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_RETURN = 13,
    KEY_SHIFT = 16,
    KEY_CONTROL = 17,
    KEY_ALT = 18,
    KEY_PAUSE = 19,
    KEY_CAPS_LOCK = 20,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_PAGE_UP = 33,
    KEY_PAGE_DOWN = 34,
    KEY_END = 35,
    KEY_HOME = 36,
    KEY_LEFT = 37,
    KEY_UP = 38,
    KEY_RIGHT = 39,
    KEY_DOWN = 40,
    KEY_INSERT = 45,
    KEY_DELETE = 46,
    KEY_NUMPAD0 = 96, // to KEY_NUMPAD0 + 9
    KEY_MULTIPLY = 106,
    KEY_ADD = 107,
    KEY_SUBTRACT = 109,
    KEY_DECIMAL = 110,
    KEY_DIVIDE = 111,
    KEY_F1 = 112, // to KEY_F1 + 11
};

#endif
