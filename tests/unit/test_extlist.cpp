// Extension lists: only a whole name counts.
#include <gtest/gtest.h>
#include "extlist.h"

TEST(ExtListed, OnlyWholeNames) {
    const char *all = "GLX_EXT_swap_control_tear GLX_MESA_swap_control GLX_SGI_swap_control";
    const struct {
        const char *list, *name;
        int listed;
    } cases[] = {
        {all, "GLX_MESA_swap_control", 1},
        {all, "GLX_SGI_swap_control", 1},      // the last one
        {all, "GLX_EXT_swap_control_tear", 1}, // the first one
        {all, "GLX_EXT_swap_control", 0},      // only a longer name starts so
        {all, "swap_control", 0},              // the end of names
        {"GL_A GL_AB", "GL_AB", 1},            // after a shorter one it starts
        {"", "GL_A", 0},
        {nullptr, "GL_A", 0}, // no list at all
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ext_listed(c.list, c.name), c.listed) << c.name;
    }
}
