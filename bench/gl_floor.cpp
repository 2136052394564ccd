// The floor of the program's stack on X11: a GL window that does the least a
// program drawing at 60 frames a second can do, for bench/x11_floor.sh.
//     gl_floor clear|mesh [SIZE]
// clear: each frame clears colour, depth and stencil and swaps. mesh: each
// frame also draws a sphere of 3,040 triangles that never changes, with the
// scene's state (depth test, culling, normalised normals, a stencil
// increment, the built-in map sphere-mapped), sent as the scene sends its
// balls: glNormal3f and glVertex3f inside one glBegin/glEnd. The window is
// SIZE x SIZE (default 600) at +0+0 with the program's visual; frames are
// paced by sleeping to each 60th of a second (swaps do not wait on a
// software renderer). Runs until killed.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vector>

#include "img_refmap.h"

namespace {

// Normal and position of each corner, six floats a corner.
std::vector<float> sphere(float radius, int slices, int stacks) {
    std::vector<float> corners;
    auto corner = [&](int i, int j) {
        double theta = M_PI * j / stacks, phi = 2 * M_PI * i / slices;
        float n[3] = {(float)(sin(theta) * cos(phi)), (float)cos(theta),
                      (float)(sin(theta) * sin(phi))};
        corners.insert(corners.end(), n, n + 3);
        for (float c : n) {
            corners.push_back(radius * c);
        }
    };
    for (int j = 0; j < stacks; j++) {
        for (int i = 0; i < slices; i++) {
            // Wound clockwise seen from outside, as the scene's front faces are.
            corner(i, j);
            corner(i, j + 1);
            corner(i + 1, j);
            corner(i + 1, j);
            corner(i, j + 1);
            corner(i + 1, j + 1);
        }
    }
    return corners;
}

void set_up_scene_state(int size) {
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(45, 1, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 0, -8);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_NORMALIZE);
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glStencilFunc(GL_ALWAYS, 0, 0xffffffff);
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img_refmap.width, img_refmap.height, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, img_refmap.pixels);
    glEnable(GL_TEXTURE_2D);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
}

void sleep_until(struct timespec *deadline, long step_ns) {
    deadline->tv_nsec += step_ns;
    if (deadline->tv_nsec >= 1000000000L) {
        deadline->tv_nsec -= 1000000000L;
        deadline->tv_sec++;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline->tv_sec ||
        (now.tv_sec == deadline->tv_sec && now.tv_nsec > deadline->tv_nsec)) {
        *deadline = now; // late: the next frame's time counts from now
        return;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, NULL) == EINTR) {
    }
}

} // namespace

int main(int argc, char **argv) {
    int mesh = argc > 1 && strcmp(argv[1], "mesh") == 0;
    if (argc < 2 || (!mesh && strcmp(argv[1], "clear") != 0)) {
        fprintf(stderr, "usage: gl_floor clear|mesh [SIZE]\n");
        return 2;
    }
    int size = argc > 2 ? atoi(argv[2]) : 600;
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "gl_floor: no display\n");
        return 1;
    }
    int attrs[] = {GLX_RGBA,
                   GLX_DOUBLEBUFFER,
                   GLX_RED_SIZE,
                   8,
                   GLX_GREEN_SIZE,
                   8,
                   GLX_BLUE_SIZE,
                   8,
                   GLX_DEPTH_SIZE,
                   24,
                   GLX_STENCIL_SIZE,
                   8,
                   None};
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi) {
        fprintf(stderr, "gl_floor: no visual\n");
        return 1;
    }
    Window root = RootWindow(dpy, vi->screen);
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    swa.event_mask = StructureNotifyMask;
    Window win = XCreateWindow(dpy, root, 0, 0, (unsigned)size, (unsigned)size, 0, vi->depth,
                               InputOutput, vi->visual, CWColormap | CWEventMask, &swa);
    XStoreName(dpy, win, "gl_floor");
    XMapWindow(dpy, win);
    GLXContext ctx = glXCreateContext(dpy, vi, NULL, True);
    if (!ctx || !glXMakeCurrent(dpy, win, ctx)) {
        fprintf(stderr, "gl_floor: no GL context\n");
        return 1;
    }
    set_up_scene_state(size);
    std::vector<float> corners = sphere(1.7f, 40, 38);
    glClearColor(0.1f, 0.1f, 0.1f, 1);

    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (mesh) {
            glBegin(GL_TRIANGLES);
            for (size_t i = 0; i < corners.size(); i += 6) {
                glNormal3f(corners[i], corners[i + 1], corners[i + 2]);
                glVertex3f(corners[i + 3], corners[i + 4], corners[i + 5]);
            }
            glEnd();
        }
        glXSwapBuffers(dpy, win);
        sleep_until(&deadline, 1000000000L / 60);
    }
}
