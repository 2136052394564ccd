// Renders the built-in reflection map: what a mirror ball at the centre of a
// small room shows, as a 256 x 256 OpenGL sphere map, and writes it as the C
// header src/img_refmap.h to the named file (or to standard output); a name
// ending in ".ppm" gets the picture as a binary PPM instead, for viewing.
//
// Only IEEE arithmetic and sqrt are used, with integer hashing for texture
// noise, so every machine and compiler produces the same bytes.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

enum { MAP_SIZE = 256, SUPERSAMPLE = 4 };

struct vec {
    double x, y, z;
};

struct colour {
    double r, g, b;
};

static struct vec vec_make(double x, double y, double z) {
    struct vec v = {x, y, z};
    return v;
}

static double dot(struct vec a, struct vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static struct vec vec_sub(struct vec a, struct vec b) {
    return vec_make(a.x - b.x, a.y - b.y, a.z - b.z);
}

static struct colour rgb(double r, double g, double b) {
    struct colour c = {r, g, b};
    return c;
}

static struct colour scale(struct colour c, double s) {
    return rgb(c.r * s, c.g * s, c.b * s);
}

static struct colour add(struct colour a, struct colour b) {
    return rgb(a.r + b.r, a.g + b.g, a.b + b.b);
}

static struct colour mix(struct colour a, struct colour b, double t) {
    return add(scale(a, 1.0 - t), scale(b, t));
}

static double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

static double smoothstep(double e0, double e1, double v) {
    double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

// Integer hash to [0, 1): the same on every platform.
static double hash01(int a, int b) {
    unsigned int h = (unsigned int)a * 0x8da6b343u ^ (unsigned int)b * 0xd8163841u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return (double)(h & 0xffffffu) / 16777216.0;
}

// Smooth 1-D value noise in [0, 1) along t, one lattice per seed.
static double noise1(int seed, double t) {
    double f = floor(t);
    int i = (int)f;
    double u = smoothstep(0.0, 1.0, t - f);
    return hash01(seed, i) * (1.0 - u) + hash01(seed, i + 1) * u;
}

// The room, in the ball's eye space: x right, y up, z towards the viewer.
static const double ROOM_X0 = -3.2, ROOM_X1 = 3.2;
static const double ROOM_Y0 = -1.1, ROOM_Y1 = 1.9;
static const double ROOM_Z0 = -4.5, ROOM_Z1 = 3.0;

// The window sits in the wall behind the viewer, left of centre.
static const double WIN_X0 = -2.9, WIN_X1 = -0.4, WIN_Y0 = -0.45, WIN_Y1 = 1.6;
static const struct vec LAMP = {0.9, 1.9, 0.6};
static const double LAMP_RADIUS = 0.32;

// Light reaching a surface point p with normal n: a soft ambient level, the
// window as a broad light from behind the viewer, and the ceiling lamp.
static double lighting(struct vec p, struct vec n) {
    struct vec win = vec_make(0.5 * (WIN_X0 + WIN_X1), 0.5 * (WIN_Y0 + WIN_Y1), ROOM_Z1);
    struct vec to_win = vec_sub(win, p);
    double dw2 = dot(to_win, to_win) + 0.5;
    double cw = dot(to_win, n) / sqrt(dw2);
    double from_win = cw > 0.0 ? 3.2 * cw / dw2 : 0.0;

    struct vec to_lamp = vec_sub(LAMP, p);
    double dl2 = dot(to_lamp, to_lamp) + 0.05;
    double cl = dot(to_lamp, n) / sqrt(dl2);
    double from_lamp = cl > 0.0 ? 1.6 * cl / dl2 : 0.0;

    // Darker towards the room's edges and corners.
    double ex = fmin(p.x - ROOM_X0, ROOM_X1 - p.x);
    double ey = fmin(p.y - ROOM_Y0, ROOM_Y1 - p.y);
    double ez = fmin(p.z - ROOM_Z0, ROOM_Z1 - p.z);
    double e = fmin(n.x != 0.0 ? fmin(ey, ez) : n.y != 0.0 ? fmin(ex, ez) : fmin(ex, ey), 4.0);
    double corner = 1.0 - 0.45 / (1.0 + (e / 0.35) * (e / 0.35));

    return (0.28 + from_win + from_lamp) * corner;
}

static struct colour floor_colour(struct vec p) {
    // Oak planks running along z, each with its own tone and staggered ends.
    double plank_w = 0.19;
    double fx = p.x / plank_w;
    int plank = (int)floor(fx);
    double across = fx - floor(fx);
    double along = p.z / 1.9 + hash01(plank, 7);
    int piece = (int)floor(along);
    double tone = 0.8 + 0.35 * hash01(plank, piece);
    double grain = 0.85 + 0.3 * noise1(plank * 31 + piece, across * 9.0 + p.z * 0.7);
    struct colour wood = scale(rgb(0.52, 0.32, 0.17), tone * grain);
    double seam =
        fmin(fmin(across, 1.0 - across) * plank_w, fabs(along - floor(along + 0.5)) * 1.9);
    wood = scale(wood, 0.55 + 0.45 * smoothstep(0.0, 0.008, seam));

    // A deep red rug under the ball.
    if (fabs(p.x) < 1.5 && fabs(p.z + 0.4) < 1.1) {
        double border = fmin(1.5 - fabs(p.x), 1.1 - fabs(p.z + 0.4));
        struct colour rug = border < 0.14 ? rgb(0.62, 0.5, 0.22) : rgb(0.42, 0.06, 0.07);
        double pile = 0.9 + 0.2 * hash01((int)floor(p.x * 60.0), (int)floor(p.z * 60.0));
        wood = scale(rug, pile);
    }
    return wood;
}

static struct colour wall_colour(struct vec p, struct vec n) {
    struct colour paint = rgb(0.84, 0.75, 0.6);
    if (n.x != 0.0) {
        paint = rgb(0.46, 0.58, 0.64); // blue-grey side walls
    }
    if (p.y < ROOM_Y0 + 0.14) {
        return rgb(0.86, 0.85, 0.82); // skirting board
    }

    // A painting on the right wall: warm fields of colour in a gold frame.
    if (n.x < 0.0 && fabs(p.z + 0.8) < 0.9 && fabs(p.y - 0.55) < 0.55) {
        double fz = fabs(p.z + 0.8), fy = fabs(p.y - 0.55);
        if (fz > 0.82 || fy > 0.47) {
            return rgb(0.75, 0.56, 0.2);
        }
        double band = p.y + 0.25 * noise1(11, p.z * 3.0);
        if (band > 0.7) {
            return rgb(0.95, 0.62, 0.22);
        }
        if (band > 0.45) {
            return rgb(0.85, 0.25, 0.18);
        }
        return rgb(0.15, 0.28, 0.5);
    }

    // A dark wooden door on the left wall.
    if (n.x > 0.0 && fabs(p.z - 0.3) < 0.5 && p.y < 1.0) {
        double panel = fmin(0.5 - fabs(p.z - 0.3), 1.0 - p.y);
        double shade = panel < 0.06 ? 0.75 : 1.0;
        return scale(rgb(0.3, 0.17, 0.09), shade);
    }

    // Shelves of books on the far wall.
    if (n.z > 0.0 && fabs(p.x - 0.6) < 1.6 && p.y > -0.9 && p.y < 1.2) {
        double level = (p.y + 0.9) / 0.7;
        double shelf = level - floor(level);
        if (shelf < 0.08) {
            return rgb(0.35, 0.22, 0.12);
        }
        int row = (int)floor(level);
        double bx = (p.x + 1.0) / 0.07;
        int book = (int)floor(bx + hash01(row, 3) * 5.0);
        double height = 0.55 + 0.4 * hash01(row, book);
        if (shelf < height) {
            static const struct colour spines[] = {{0.55, 0.1, 0.1}, {0.12, 0.25, 0.45},
                                                   {0.2, 0.4, 0.22}, {0.75, 0.6, 0.3},
                                                   {0.35, 0.2, 0.4}, {0.8, 0.78, 0.7}};
            return spines[(int)(hash01(book, row + 17) * 6.0)];
        }
        return rgb(0.12, 0.08, 0.05);
    }
    return paint;
}

// Daylight through the window: bright sky over a line of green far away.
static struct colour outside_colour(struct vec d) {
    double up = d.y / sqrt(dot(d, d));
    if (up < -0.05) {
        return scale(rgb(0.35, 0.5, 0.22), 1.8);
    }
    struct colour horizon = rgb(3.6, 3.6, 3.4);
    struct colour zenith = rgb(1.2, 1.9, 3.4);
    return mix(horizon, zenith, smoothstep(-0.05, 0.7, up));
}

// Colour seen from the room's centre along direction d.
static struct colour room_radiance(struct vec d) {
    double t = 1e30;
    int face = 0;
    const double bounds[6] = {ROOM_X0, ROOM_X1, ROOM_Y0, ROOM_Y1, ROOM_Z0, ROOM_Z1};
    const double comp[3] = {d.x, d.y, d.z};
    for (int f = 0; f < 6; f++) {
        double c = comp[f / 2];
        if (c != 0.0) {
            double tf = bounds[f] / c;
            if (tf > 0.0 && tf < t) {
                t = tf;
                face = f;
            }
        }
    }
    struct vec p = vec_make(d.x * t, d.y * t, d.z * t);
    struct vec n = vec_make(face == 0   ? 1
                            : face == 1 ? -1
                                        : 0,
                            face == 2   ? 1
                            : face == 3 ? -1
                                        : 0,
                            face == 4   ? 1
                            : face == 5 ? -1
                                        : 0);

    if (face == 3) {
        struct vec to_lamp = vec_sub(p, LAMP);
        double r = sqrt(to_lamp.x * to_lamp.x + to_lamp.z * to_lamp.z);
        if (r < LAMP_RADIUS) {
            return rgb(7.0, 6.4, 5.2);
        }
        double glow = 1.0 + 1.4 / (1.0 + ((r - LAMP_RADIUS) / 0.12) * ((r - LAMP_RADIUS) / 0.12));
        return scale(rgb(0.9, 0.87, 0.8), lighting(p, n) * glow);
    }
    if (face == 5 && p.x > WIN_X0 && p.x < WIN_X1 && p.y > WIN_Y0 && p.y < WIN_Y1) {
        double mx = fabs(p.x - 0.5 * (WIN_X0 + WIN_X1));
        double my = fabs(p.y - 0.5 * (WIN_Y0 + WIN_Y1));
        double edge = fmin(fmin(p.x - WIN_X0, WIN_X1 - p.x), fmin(p.y - WIN_Y0, WIN_Y1 - p.y));
        if (mx < 0.03 || my < 0.03 || edge < 0.06) {
            return rgb(0.92, 0.92, 0.9); // white frame and glazing bars
        }
        return outside_colour(d);
    }
    struct colour base = face == 2 ? floor_colour(p) : wall_colour(p, n);
    return scale(base, lighting(p, n));
}

// Filmic-looking compression of the light into [0, 1], then a gamma of 1/2.
static unsigned char encode(double v) {
    double mapped = 1.25 * v / (1.0 + v);
    return (unsigned char)(255.0 * sqrt(clamp01(mapped)) + 0.5);
}

static void render(unsigned char *pixels) {
    const double half = MAP_SIZE / 2.0;
    for (int row = 0; row < MAP_SIZE; row++) {
        for (int col = 0; col < MAP_SIZE; col++) {
            struct colour sum = rgb(0, 0, 0);
            for (int sy = 0; sy < SUPERSAMPLE; sy++) {
                for (int sx = 0; sx < SUPERSAMPLE; sx++) {
                    // Row 0 is the top of the picture: reflections that point up.
                    double u = (col + (sx + 0.5) / SUPERSAMPLE) / half - 1.0;
                    double v = 1.0 - (row + (sy + 0.5) / SUPERSAMPLE) / half;
                    double rr = u * u + v * v;
                    if (rr >= 1.0) {
                        continue;
                    }
                    // Mirror-ball normal, and the eye ray (0, 0, -1) reflected off it.
                    double nz = sqrt(1.0 - rr);
                    struct vec d = vec_make(2.0 * nz * u, 2.0 * nz * v, 2.0 * nz * nz - 1.0);
                    sum = add(sum, room_radiance(d));
                }
            }
            sum = scale(sum, 1.0 / (SUPERSAMPLE * SUPERSAMPLE));
            unsigned char *px = pixels + (row * MAP_SIZE + col) * 3;
            px[0] = encode(sum.r);
            px[1] = encode(sum.g);
            px[2] = encode(sum.b);
        }
    }
}

static void write_header(FILE *out, const unsigned char *pixels) {
    fprintf(out,
            "// The built-in reflection map: a mirror ball in a room, as a %d x %d RGB\n"
            "// sphere map, rows top first. Generated by tools/gen_refmap.cpp; do not edit.\n"
            "#ifndef IMG_REFMAP_H_\n#define IMG_REFMAP_H_\n\n"
            "struct img_refmap_record {\n    int width, height;\n"
            "    unsigned char pixels[%d];\n};\n\n"
            "static const struct img_refmap_record img_refmap = {%d, %d, {\n",
            MAP_SIZE, MAP_SIZE, MAP_SIZE * MAP_SIZE * 3, MAP_SIZE, MAP_SIZE);
    const int per_line = 32;
    const int count = MAP_SIZE * MAP_SIZE * 3;
    for (int i = 0; i < count; i++) {
        fprintf(out, "%d,%s", pixels[i], (i + 1) % per_line == 0 ? "\n" : "");
    }
    fprintf(out, "}};\n\n#endif\n");
}

int main(int argc, char **argv) {
    static unsigned char pixels[MAP_SIZE * MAP_SIZE * 3];
    if (argc > 2) {
        fprintf(stderr, "usage: gen_refmap [output.h | output.ppm]\n");
        return 2;
    }
    render(pixels);
    FILE *out = argc == 2 ? fopen(argv[1], "w") : stdout;
    if (!out) {
        fprintf(stderr, "failed to open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    size_t len = argc == 2 ? strlen(argv[1]) : 0;
    if (len > 4 && strcmp(argv[1] + len - 4, ".ppm") == 0) {
        fprintf(out, "P6\n%d %d\n255\n", MAP_SIZE, MAP_SIZE);
        fwrite(pixels, 1, sizeof pixels, out);
    } else {
        write_header(out, pixels);
    }
    if (fflush(out) != 0 || (out != stdout && fclose(out) != 0)) {
        fprintf(stderr, "failed to write the header\n");
        return 1;
    }
    return 0;
}
