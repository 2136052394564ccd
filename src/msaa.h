// The composed frame's multisampled framebuffer: a frame drawn into it is
// resolved into the window's back buffer, which gives the balls' edges
// their coverage as alpha. Where the GL has no framebuffer objects, frames
// go straight to the window.
#ifndef MSAA_H_
#define MSAA_H_

// Binds the buffer for a frame of width x height, made anew at every size
// change: four samples a pixel, or as many as the driver has. 1 when the
// frame goes through it, 0 when it goes to the window.
int msaa_begin(int width, int height);
// Resolves the frame into the window's back buffer.
void msaa_end(void);
// The context the buffer lived in is gone, and its objects with it.
void msaa_forget(void);
void msaa_free(void);
// The size the buffer was last made for; 0 x 0 when there is none.
void msaa_size(int *width, int *height);

#endif
