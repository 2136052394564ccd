// Keysyms to the scene's key codes, for both Linux shells: X11 keysyms and
// xkbcommon's keysyms are the same numbers, so one table serves both.
#ifndef KEYSYM_H_
#define KEYSYM_H_

// The scene's key code (scene.h) of the key with this keysym, the key's
// unshifted one; -1 for the keys that have none.
int keysym_key_code(unsigned long keysym);

#endif
