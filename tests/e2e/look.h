// How the end-to-end tests' probes see a picture of a composed desktop:
// each pixel classified (ball, clear colour, blend, desktop), and what
// lies far from every ball. Pixels are 0xRRGGBB words; no window system.
#ifndef LOOK_H_
#define LOOK_H_

// The balls are drawn with a grey reflection map of levels 64 and up, so
// they are grey; the desktop has one strong colour; a ball's edge blended
// into it keeps red and blue equal and moves green towards the desktop's.
enum look_kind { LOOK_DESKTOP, LOOK_BALL, LOOK_CLEAR, LOOK_BLEND, LOOK_OTHER };

enum look_kind look_classify(unsigned long rgb, unsigned long desk);

// "ball K clear C blend B far F changed N" of w x h pixels: grey pixels
// (the balls), pixels of the scene's clear colour, pixels that mix the
// balls with the desktop, changed pixels farther than 24 pixels from every
// ball pixel (a window rectangle, a shadow, streaks), and all pixels that
// are not the desktop's colour.
struct look_counts {
    long ball, clear, blend, far, changed;
};

struct look_counts look_count(const unsigned long *px, int w, int h, unsigned long desk);

#endif
