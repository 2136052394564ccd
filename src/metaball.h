// The metaball model: eight balls on elliptical paths and their field, with
// the polygonizer's settings for it. No OpenGL here.
#ifndef METABALL_H_
#define METABALL_H_

struct quarle;

struct metaball {
    float x, y, z;
    float energy;
    float path_scale[3];
    float path_offset[3];
    float phase_offset;
    float speed;
};

enum { NUM_BALLS = 8 };

// The table; metaball_update() moves the balls to their places at a time,
// and the field sees a change to the table only after it.
extern struct metaball mballs[NUM_BALLS];

void metaball_update(double sec);

// The sum of energy / distance^2 over the balls.
float metaball_field(float x, float y, float z);

// The field at n points of a z line, out[k] at (x, y, z[k]): the same bits
// as metaball_field() gives each point.
void metaball_field_line(float x, float y, const float *z, int n, float *out);

// The field as the polygonizer's callbacks.
float metaball_eval(struct quarle *ms, float x, float y, float z);
void metaball_eval_line(struct quarle *ms, float x, float y, const float *z, int n, float *val);

// The surface normal at a point: a forward difference towards higher field
// values (into the balls), not normalized. Each point's normal is computed
// once between two updates and then handed out again.
void metaball_normal(float x, float y, float z, float n[3]);

// The threshold, the side that is inside, the bounds, the field (a point and
// a line at a time) and shared samples: everything but the vertex callback.
void metaball_set_up_mesher(struct quarle *ms);

#endif
