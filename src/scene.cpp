// The metaball scene: the OpenGL set-up, the frame with its stencil
// silhouette, and the keys.
#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glu.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scene.h"
#include "scene_state.h"
#include "cmdline.h"
#include "edge.h"
#include "image.h"
#include "img_refmap.h"
#include "mask.h"
#include "metaball.h"
#include "quarle.h"
#include "timer.h"

struct scene_state scene;

// GL_NORMALIZE scales the normal, and the sphere map does not care about its
// sign.
void scene_vertex(struct quarle *, float x, float y, float z) {
    float n[3];
    metaball_normal(x, y, z, n);
    glNormal3f(n[0], n[1], n[2]);
    glVertex3f(x, y, z);
    mask_bounds_add(&scene.drawn, x, y, z);
}

// Whether the GL takes a map of this size: a proxy upload answers without
// allocating, with a width of 0 for a size it refuses (an empty picture
// included, which would leave the texture incomplete and the balls white).
// The loader asks with the file header's size, before it reads a pixel; a
// refusal is reported here and noted in *refused.
static int texture_fits(int width, int height, void *refused) {
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    GLint taken_width = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &taken_width);
    if (taken_width != 0) {
        return 1;
    }
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    fprintf(stderr, "image file %s: the OpenGL takes no %dx%d texture (%d a side at most)\n",
            tex_fname, width, height, (int)max_size);
    *(int *)refused = 1;
    return 0;
}

static void upload_texture(void) {
    struct image *img = NULL;
    if (tex_fname) {
        int refused = 0;
        img = load_image_checked(tex_fname, texture_fits, &refused);
        if (!img && !refused) {
            fprintf(stderr, "failed to load image file: %s\n", tex_fname);
        }
    }

    glGenTextures(1, &scene.tex);
    glBindTexture(GL_TEXTURE_2D, scene.tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (img) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img->width, img->height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, img->pixels);
        free_image(img);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img_refmap.width, img_refmap.height, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, img_refmap.pixels);
    }
}

static void set_up_gl(void) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_NORMALIZE);
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glStencilFunc(GL_ALWAYS, 0, 0xffffffff);

    upload_texture();
    glEnable(GL_TEXTURE_2D);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);

    // Flip t so that the map's first row, the top of the picture, is up.
    glMatrixMode(GL_TEXTURE);
    glScalef(1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

int init(void) {
    set_up_gl();
    scene.mesher = quarle_create();
    if (!scene.mesher) {
        fprintf(stderr, "failed to create the polygonizer\n");
        return -1;
    }
    metaball_set_up_mesher(scene.mesher);
    quarle_vertex_func(scene.mesher, scene_vertex);

    scene.start_time = get_time_msec();
    return 0;
}

static const char *gl_error_name(GLenum err) {
    switch (err) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case 0x0506:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "unknown error";
    }
}

// A pending error is reported once, not every frame: an error that the
// texture upload leaves behind would otherwise flood the stream.
static void check_gl_error(void) {
    GLenum err = glGetError();
    if (err != GL_NO_ERROR && err != scene.reported_gl_error) {
        fprintf(stderr, "OpenGL error: %s (0x%04X)\n", gl_error_name(err), (unsigned int)err);
        scene.reported_gl_error = err;
    }
}

// Only the rectangle that the frame can have drawn in is read, the rest of
// the mask is kept at 0.
void scene_read_mask(void) {
    struct mask_rect r = mask_drawn_rect(&scene.drawn, scene.view_width, scene.view_height);
    mask_zero_outside(scene.stencil, scene.view_width, scene.mask_dirty, r);
    scene.mask_dirty = r;
    // Rows of exactly view_width bytes, whatever the width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (mask_rect_is_empty(r)) {
        return;
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, scene.view_width);
    unsigned char *first = scene.stencil + (size_t)r.y0 * (size_t)scene.view_width + (size_t)r.x0;
    glReadPixels(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

static void draw_balls(void) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -8);

    glFrontFace(GL_CW);

    mask_bounds_clear(&scene.drawn);
    glBegin(GL_TRIANGLES);
    quarle_polygonize(scene.mesher);
    glEnd();
}

static void plain_frame(void) {
    // In a window already cut to the balls, what shows of a new frame is what
    // it draws, and the colour elsewhere need not be cleared: on a software
    // renderer that clear is a good share of the frame. The frame goes up
    // under the last one's cut, so what shows there for a moment is a
    // picture of the balls from before, not the clear colour.
    GLbitfield clear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if (!(scene.cut_hides_outside && scene.window_cut)) {
        clear |= GL_COLOR_BUFFER_BIT;
    }
    glClearColor(0.1f, 0.1f, 0.1f, 1);
    glClear(clear);
    draw_balls();

    swap_buffers();
    check_gl_error();

    // Without a mask buffer (a failed allocation, or an empty window) there is
    // nothing to read back into and no shape to cut.
    scene.window_cut = scene.use_shape && scene.stencil;
    if (scene.window_cut) {
        scene_read_mask();
        window_shape(scene.stencil, scene.view_width, scene.view_height);
    }
}

// Transparent around the balls, in premultiplied colour as compositors blend
// it (the balls' texture gives them alpha 1), with smooth edges worked out
// at the silhouette; the mask is the frame's own alpha, read before the swap.
// With the outline off the window is opaque, and the stencil tells what was
// drawn.
static void composed_frame(void) {
    if (scene.use_shape) {
        glClearColor(0, 0, 0, 0);
    } else {
        glClearColor(0.1f, 0.1f, 0.1f, 1);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    draw_balls();
    struct mask_rect r = mask_drawn_rect(&scene.drawn, scene.view_width, scene.view_height);
    int cut = scene.use_shape && scene.stencil;
    if (cut) {
        mask_zero_outside(scene.stencil, scene.view_width, scene.mask_dirty, r);
        scene.mask_dirty = r;
    }
    edge_smooth(r, scene.view_width, scene.view_height, !scene.use_shape,
                cut ? scene.stencil : NULL);

    swap_buffers();
    check_gl_error();

    if (cut) {
        window_shape(scene.stencil, scene.view_width, scene.view_height);
    }
}

void display(void) {
    unsigned int msec = get_time_msec() - scene.start_time;
    metaball_update(msec * 0.001);
    if (scene.composed) {
        composed_frame();
    } else {
        plain_frame();
    }
}

void set_composed(int on) {
    scene.composed = on;
    scene.window_cut = 0;
    // The other mode's mask means something else.
    scene.mask_dirty = mask_whole(scene.view_width, scene.view_height);
}

void set_cut_hides_outside(int on) {
    scene.cut_hides_outside = on;
}

// The mask follows the size even when no GL context is current yet: only the
// GL calls depend on one.
static void resize_mask(int x, int y) {
    if (x == scene.view_width && y == scene.view_height && (scene.stencil || x <= 0 || y <= 0)) {
        return;
    }
    free(scene.stencil);
    scene.stencil = NULL;
    scene.view_width = x;
    scene.view_height = y;
    // A new buffer's bytes are undefined until the next read-back sets them.
    scene.mask_dirty = mask_whole(scene.view_width, scene.view_height);
    if (x <= 0 || y <= 0) {
        return;
    }
    // A size whose byte count does not fit a size_t (32-bit builds) fails
    // like an allocation.
    if ((size_t)y <= SIZE_MAX / (size_t)x) {
        scene.stencil = (unsigned char *)malloc((size_t)x * (size_t)y);
    }
    if (!scene.stencil) {
        fprintf(stderr, "failed to allocate the %dx%d window mask\n", x, y);
    }
}

void reshape(int x, int y) {
    glViewport(0, 0, x, y);

    // An empty window has no aspect ratio; any finite one will do.
    double aspect = x > 0 && y > 0 ? (double)x / (double)y : 1.0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, aspect, 0.5, 100);

    // The new buffer's colour is undefined and the old cut does not fit it.
    scene.window_cut = 0;
    resize_mask(x, y);
}

void keyboard(int key, int pressed) {
    if (!pressed) {
        return;
    }
    switch (key) {
    // 'q' and 's' are also the codes of F2 and F4, which therefore quit and
    // toggle too.
    case KEY_ESCAPE:
    case 'Q':
    case 'q':
        quit();
        break;
    case 'S':
    case 's':
        scene.use_shape = !scene.use_shape;
        // While the outline is off nothing keeps the mask up; the first
        // read-back after it comes back on rewrites every byte.
        scene.mask_dirty = mask_whole(scene.view_width, scene.view_height);
        if (!scene.use_shape) {
            window_shape(NULL, scene.view_width, scene.view_height);
            scene.window_cut = 0;
        }
        break;
    default:
        break;
    }
}

void context_replaced(void) {
    edge_forget();
    scene.window_cut = 0;
    scene.reported_gl_error = 0;
    set_up_gl();
}

void cleanup(void) {
    edge_free();
    quarle_free(scene.mesher);
    scene.mesher = NULL;
}
