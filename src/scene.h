// The one interface between the platform shell and the metaball scene.
#ifndef SCENE_H_
#define SCENE_H_

// Hooks the scene implements and the shell calls.
void reshape(int x, int y);
int init(void);
void display(void);
void keyboard(int key, int pressed);
void cleanup(void);

// Services the shell implements and the scene calls.
void swap_buffers(void);
void quit(void);
// Cuts the window to the nonzero bytes of an xsz x ysz mask whose first row
// is the window's bottom row; a null mask gives back the full rectangle.
void window_shape(unsigned char *pixels, int xsz, int ysz);

// Reflection map file set by the command line; null selects the built-in map.
extern char *tex_fname;

#endif
