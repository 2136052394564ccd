// The composed frame's smooth edges.
#ifdef _WIN32
#include <windows.h>
#endif
// Built where the GL library exports the framebuffer-object calls of OpenGL
// 3.0; whether the driver has them is asked at run time.
#ifdef EDGE_HAVE_FBO
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "edge.h"
#include "extlist.h"

static struct {
    struct edge_pixel *found; // edge_find's list
    int count, capacity;
    int *slot; // a map pixel's place in the list, -1 between calls
    size_t slots;
    unsigned char *rgba, *inside; // the frame's rectangle and its map
    size_t map_pixels;
    float *points; // the changed pixels' centres and colours, for the GL
    unsigned char *colours;
    int point_capacity;
    int reported; // an allocation failure is reported once, not every frame
    // The way back into the frame by a copy: a texture of the window's size
    // and its framebuffer.
    unsigned int tex, fbo;
    int tex_width, tex_height;
    int copy;       // 0 not asked yet, 1 the GL can, -1 it cannot
    int copy_unset; // the copy is not to be used
} edge;

// ---- finding the outline's pixels ------------------------------------------

static int reserve_slots(size_t pixels) {
    if (pixels <= edge.slots) {
        return 1;
    }
    free(edge.slot);
    edge.slots = 0;
    edge.slot = (int *)malloc(pixels * sizeof *edge.slot);
    if (!edge.slot) {
        return 0;
    }
    memset(edge.slot, 0xff, pixels * sizeof *edge.slot);
    edge.slots = pixels;
    return 1;
}

static struct edge_pixel *pixel_at(int x, int y, int width) {
    int *slot = &edge.slot[(size_t)y * (size_t)width + (size_t)x];
    if (*slot >= 0) {
        return &edge.found[*slot];
    }
    if (edge.count == edge.capacity) {
        int capacity = edge.capacity ? 2 * edge.capacity : 1024;
        void *grown = realloc(edge.found, (size_t)capacity * sizeof *edge.found);
        if (!grown) {
            return NULL;
        }
        edge.found = (struct edge_pixel *)grown;
        edge.capacity = capacity;
    }
    struct edge_pixel *p = &edge.found[edge.count];
    memset(p, 0, sizeof *p);
    p->x = x;
    p->y = y;
    *slot = edge.count++;
    return p;
}

struct map {
    const unsigned char *in;
    int width, height;
};

static int at(const struct map *m, int x, int y) {
    return m->in[(size_t)y * (size_t)m->width + (size_t)x];
}

// The length of the straight stretch of outline that runs from the pixel
// (x, y), of kind v, in steps (dx, dy), with pixels of the other kind at
// (nx, ny) from each of its pixels.
static int run_length(const struct map *m, int x, int y, int dx, int dy, int nx, int ny, int v) {
    int n = 0;
    while (x >= 0 && x < m->width && y >= 0 && y < m->height && at(m, x, y) == v &&
           at(m, x + nx, y + ny) != v) {
        n++;
        x += dx;
        y += dy;
    }
    return n;
}

// The smooth outline cuts the corner at a turn of the staircase by the line
// between the middles of the two stretches that meet there: a right
// triangle with legs of half their lengths, on the side of the pixel that
// both stretches border. Its area in each pixel goes to that pixel's
// neighbour across the longer stretch. At a step one of the stretches is a
// pixel or two long; where both are longer, the turn is a corner of the
// silhouette, and stays sharp.
static int cut_corner(const struct map *m, int i, int j) {
    int a = at(m, i - 1, j - 1), b = at(m, i, j - 1), c = at(m, i - 1, j);
    int dh = (a ^ c) ? -1 : 1; // the stretch along the row line j
    int dv = (a ^ b) ? -1 : 1; // the stretch along the column line i
    int ox = dh < 0 ? i - 1 : i, oy = dv < 0 ? j - 1 : j;
    int v = at(m, ox, oy);
    int along_row = run_length(m, ox, oy, dh, 0, 0, -dv, v);
    int along_column = run_length(m, ox, oy, 0, dv, -dh, 0, v);
    int row_longer = along_row >= along_column;
    int long_run = row_longer ? along_row : along_column;
    int short_run = row_longer ? along_column : along_row;
    if (short_run > 2) {
        return 1;
    }
    float leg = 0.5f * (float)long_run, height = 0.5f * (float)short_run;
    int dir = row_longer ? (dv > 0 ? EDGE_BELOW : EDGE_ABOVE) : (dh > 0 ? EDGE_LEFT : EDGE_RIGHT);
    for (int k = 0; (float)k < leg; k++) {
        float u0 = (float)k, u1 = (float)(k + 1) < leg ? (float)(k + 1) : leg;
        float area = height * ((u1 - u0) - (u1 * u1 - u0 * u0) / (2 * leg));
        int x = row_longer ? ox + dh * k : ox, y = row_longer ? oy : oy + dv * k;
        struct edge_pixel *p = pixel_at(x, y, m->width);
        if (!p) {
            return 0;
        }
        p->share[dir] += area;
    }
    return 1;
}

// A lattice point of row line j is a turn of the staircase where the
// outline along that line starts or stops: at the lattice points just
// beyond a stretch of 8 pixels without either, none is.
static int cut_corners_of_line(const struct map *m, int j) {
    const unsigned char *below = m->in + (size_t)(j - 1) * (size_t)m->width;
    const unsigned char *above = below + m->width;
    unsigned int before = below[0] ^ above[0];
    for (int x = 1; x < m->width;) {
        if (x + 8 <= m->width && before == 0) {
            uint64_t lo, hi;
            memcpy(&lo, below + x, 8);
            memcpy(&hi, above + x, 8);
            if (lo == hi) {
                x += 8;
                continue;
            }
        }
        unsigned int here = below[x] ^ above[x];
        if (here != before && !cut_corner(m, x, j)) {
            return 0;
        }
        before = here;
        x++;
    }
    return 1;
}

static void limit_shares(void) {
    for (int n = 0; n < edge.count; n++) {
        float *s = edge.found[n].share;
        float total = s[0] + s[1] + s[2] + s[3];
        if (total > 1) {
            for (int k = 0; k < 4; k++) {
                s[k] /= total;
            }
        }
    }
}

int edge_find(const unsigned char *inside, int width, int height, const struct edge_pixel **found) {
    *found = NULL;
    edge.count = 0;
    if (width <= 0 || height <= 0) {
        return 0;
    }
    if (!reserve_slots((size_t)width * (size_t)height)) {
        return -1;
    }
    struct map m = {inside, width, height};
    int complete = 1;
    for (int j = 1; j < height && complete; j++) {
        complete = cut_corners_of_line(&m, j);
    }
    for (int n = 0; n < edge.count; n++) {
        edge.slot[(size_t)edge.found[n].y * (size_t)width + (size_t)edge.found[n].x] = -1;
    }
    if (!complete) {
        edge.count = 0;
        return -1;
    }
    limit_shares();
    *found = edge.found;
    return edge.count;
}

// ---- the frame ---------------------------------------------------------------

// Where the GL has framebuffer objects and reads rows top first on request
// (Mesa's software renderers among them), the rectangle goes back into the
// frame by an upload into a texture and a copy out of it. Such a renderer
// keeps a window's rows top first and a texture's bottom first: read top
// first, uploaded as it is and copied upside down, and in the window's
// order of channels (BGRA), the rectangle is never flipped or converted, and
// each step is a copy of memory. Elsewhere the changed pixels are drawn as
// points: a second drawing in the frame, which costs a software renderer
// about as much CPU as the frame's own, for it wakes all its threads again.
#ifdef EDGE_HAVE_FBO
static void forget_objects(void) {
    if (edge.fbo) {
        glDeleteFramebuffers(1, &edge.fbo);
        glDeleteTextures(1, &edge.tex);
    }
    edge.tex = edge.fbo = 0;
    edge.tex_width = edge.tex_height = 0;
}

static int gl_can_copy(void) {
    const char *version = (const char *)glGetString(GL_VERSION);
    const char *ext = (const char *)glGetString(GL_EXTENSIONS);
    int fbo = (version && atoi(version) >= 3) || ext_listed(ext, "GL_ARB_framebuffer_object");
    return fbo && ext_listed(ext, "GL_MESA_pack_invert");
}

static int make_copy_objects(int width, int height) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &edge.tex);
    glBindTexture(GL_TEXTURE_2D, edge.tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Unsized, so that the GL keeps the order of the pixels it is given.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, NULL);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glGenFramebuffers(1, &edge.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, edge.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, edge.tex, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    edge.tex_width = width;
    edge.tex_height = height;
    return status == GL_FRAMEBUFFER_COMPLETE;
}

// The texture and its framebuffer for a width x height window, made anew at
// every size change; 0 where the frame goes back by points.
static int ready_to_copy(int width, int height) {
    if (edge.copy == 0) {
        edge.copy = gl_can_copy() ? 1 : -1;
    }
    if (edge.copy < 0 || edge.copy_unset) {
        return 0;
    }
    if (edge.fbo && edge.tex_width == width && edge.tex_height == height) {
        return 1;
    }
    forget_objects();
    if (!make_copy_objects(width, height)) {
        forget_objects();
        edge.copy = -1;
        return 0;
    }
    return 1;
}

static void read_rows_top_first(int on) {
    glPixelStorei(GL_PACK_INVERT_MESA, on ? GL_TRUE : GL_FALSE);
}

static void copy_back(struct mask_rect r) {
    int w = r.x1 - r.x0, h = r.y1 - r.y0;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, edge.tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, edge.rgba);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, edge.fbo);
    glBlitFramebuffer(0, h, w, 0, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
#else
static void forget_objects(void) {}
static int ready_to_copy(int, int) {
    return 0;
}
static void read_rows_top_first(int) {}
static void copy_back(struct mask_rect) {}
#endif

void edge_forget(void) {
    edge.tex = edge.fbo = 0;
    edge.tex_width = edge.tex_height = 0;
    edge.copy = 0;
}

void edge_free(void) {
    forget_objects();
    free(edge.found);
    free(edge.slot);
    free(edge.rgba);
    free(edge.inside);
    free(edge.points);
    free(edge.colours);
    int copy_unset = edge.copy_unset;
    memset(&edge, 0, sizeof edge);
    edge.copy_unset = copy_unset;
}

void edge_use_copy(int on) {
    edge.copy_unset = !on;
}

static int reserve_map(size_t pixels) {
    if (pixels <= edge.map_pixels) {
        return 1;
    }
    free(edge.rgba);
    free(edge.inside);
    edge.rgba = (unsigned char *)malloc(4 * pixels);
    edge.inside = (unsigned char *)malloc(pixels);
    edge.map_pixels = edge.rgba && edge.inside ? pixels : 0;
    return edge.map_pixels != 0;
}

static int reserve_points(int count) {
    if (count <= edge.point_capacity) {
        return 1;
    }
    int capacity = count > 2 * edge.point_capacity ? count : 2 * edge.point_capacity;
    free(edge.points);
    free(edge.colours);
    edge.points = (float *)malloc((size_t)capacity * 2 * sizeof *edge.points);
    edge.colours = (unsigned char *)malloc((size_t)capacity * 4);
    edge.point_capacity = edge.points && edge.colours ? capacity : 0;
    return edge.point_capacity != 0;
}

static void report_failure(int width, int height) {
    if (!edge.reported) {
        fprintf(stderr, "failed to allocate the %dx%d frame's smooth edges\n", width, height);
    }
    edge.reported = 1;
}

// Hard edges: the frame as drawn, its alpha straight into the mask.
static void read_alpha(struct mask_rect r, int width, unsigned char *mask) {
    if (!mask) {
        return;
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, width);
    unsigned char *first = mask + (size_t)r.y0 * (size_t)width + (size_t)r.x0;
    glReadPixels(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_ALPHA, GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// How the rectangle lies in memory: rows top first or bottom first, and the
// order of the channels (alpha is the last in both).
struct layout {
    struct mask_rect r;
    int top_first;
    GLenum format;
};

static int window_row(const struct layout *l, int y) {
    return l->top_first ? l->r.y1 - 1 - y : l->r.y0 + y;
}

// The rectangle's colours, its map of what was drawn and, in the mask, its
// alpha.
static void read_frame(const struct layout *l, int inside_from_stencil, int width,
                       unsigned char *mask) {
    struct mask_rect r = l->r;
    int w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (l->top_first) {
        read_rows_top_first(1);
    }
    glReadPixels(r.x0, r.y0, w, h, l->format, GL_UNSIGNED_BYTE, edge.rgba);
    if (inside_from_stencil) {
        glReadPixels(r.x0, r.y0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, edge.inside);
    }
    if (l->top_first) {
        read_rows_top_first(0);
    }
    for (int y = 0; y < h; y++) {
        const unsigned char *alpha = edge.rgba + (size_t)y * (size_t)w * 4 + 3;
        unsigned char *in = edge.inside + (size_t)y * (size_t)w;
        unsigned char *row = mask ? mask + (size_t)window_row(l, y) * (size_t)width + r.x0 : NULL;
        for (int x = 0; x < w; x++) {
            unsigned char a = alpha[4 * x];
            in[x] = inside_from_stencil ? in[x] != 0 : a != 0;
            if (row) {
                row[x] = a;
            }
        }
    }
}

// The new colour of a pixel on the outline, from the colours as drawn.
static void blend(const struct edge_pixel *p, int w, unsigned char *out) {
    const unsigned char *own = edge.rgba + ((size_t)p->y * (size_t)w + (size_t)p->x) * 4;
    const ptrdiff_t step[4] = {-4, 4, -4 * (ptrdiff_t)w, 4 * (ptrdiff_t)w};
    float keep = 1 - (p->share[0] + p->share[1] + p->share[2] + p->share[3]);
    for (int c = 0; c < 4; c++) {
        float v = keep * (float)own[c];
        for (int k = 0; k < 4; k++) {
            if (p->share[k] > 0) {
                v += p->share[k] * (float)own[step[k] + c];
            }
        }
        v += 0.5f;
        out[c] = v <= 0 ? 0 : v >= 255 ? 255 : (unsigned char)v;
    }
}

// One point a pixel at its centre, each of its own colour as it stands;
// nothing else of the frame's state takes part or changes.
static void draw_points(const struct layout *l, const struct edge_pixel *found, int count) {
    for (int n = 0; n < count; n++) {
        edge.points[2 * n] = (float)(l->r.x0 + found[n].x) + 0.5f;
        edge.points[2 * n + 1] = (float)window_row(l, found[n].y) + 0.5f;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewport[2], 0, viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, edge.points);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, edge.colours);
    glDrawArrays(GL_POINTS, 0, count);
    glPopClientAttrib();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

int edge_smooth(struct mask_rect r, int width, int height, int inside_from_stencil,
                unsigned char *mask) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (mask_rect_is_empty(r)) {
        return 1;
    }
    int w = r.x1 - r.x0, h = r.y1 - r.y0;
    // Room for any rectangle of the window, so that frames allocate nothing
    // until the window grows (or its outline gets longer than ever before).
    size_t window = (size_t)width * (size_t)height;
    if (!reserve_map(window) || !reserve_slots(window)) {
        report_failure(width, height);
        read_alpha(r, width, mask);
        return 0;
    }
    int copy = ready_to_copy(width, height);
    struct layout l = {r, copy, (GLenum)(copy ? GL_BGRA : GL_RGBA)};
    read_frame(&l, inside_from_stencil, width, mask);
    const struct edge_pixel *found;
    int count = edge_find(edge.inside, w, h, &found);
    if (count < 0 || !reserve_points(count)) {
        report_failure(width, height);
        return 0;
    }
    edge.reported = 0;
    if (count == 0) {
        return 1;
    }
    for (int n = 0; n < count; n++) {
        blend(&found[n], w, edge.colours + 4 * n);
    }
    for (int n = 0; n < count; n++) {
        const struct edge_pixel *p = &found[n];
        const unsigned char *colour = edge.colours + 4 * n;
        if (copy) {
            memcpy(edge.rgba + ((size_t)p->y * (size_t)w + (size_t)p->x) * 4, colour, 4);
        }
        if (mask) {
            mask[(size_t)window_row(&l, p->y) * (size_t)width + (size_t)(r.x0 + p->x)] = colour[3];
        }
    }
    if (copy) {
        copy_back(r);
    } else {
        draw_points(&l, found, count);
    }
    return 1;
}
