/*
 * Checks the marching-cubes lookup tables for the 256 cube codes, where bit n of a code says that
 * corner n is inside. Most checks read a row through one helper that cuts it at the first -1, and
 * the geometry arrays supply corner positions and edge ends. Sample rows, row layout and totals
 * are compared with fixed values; the edge masks are then derived from the corner bits, and the
 * rows are held against those masks and against the facing direction.
 */
#include <map>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include "mcubes.h"

namespace {

// Cell geometry the tables are written for: corner positions in cell sizes
// (x, y, z) and the two corners of each edge.
const int corner_pos[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                              {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
const int edge_corners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                 {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Stops at the first -1 or after 16 entries, so a row without a terminator is not read past its
// end. Entries after the first -1 are dropped here; the layout test reads the raw row to check
// them.
std::vector<int> row_prefix(int code) {
    std::vector<int> row;
    for (int i = 0; i < 16 && mc_tri_table[code][i] != -1; i++) {
        row.push_back(mc_tri_table[code][i]);
    }
    return row;
}

int triangles_in(int code) {
    return (int)row_prefix(code).size() / 3;
}

bool corner_inside(int code, int corner) {
    return (code >> corner) & 1;
}

TEST(McTables, CheckRowsMatchTheClassicTable) {
    const std::map<int, std::vector<int>> rows = {
        {0, {}},
        {1, {0, 8, 3}},
        {2, {0, 1, 9}},
        {3, {1, 8, 3, 9, 8, 1}},
        {4, {1, 2, 10}},
        {5, {0, 8, 3, 1, 2, 10}},
        {6, {9, 2, 10, 0, 2, 9}},
        {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
        {8, {3, 11, 2}},
        {15, {9, 8, 10, 10, 8, 11}},
        {16, {4, 7, 8}},
        {23, {2, 10, 9, 2, 9, 7, 2, 7, 3, 7, 9, 4}},
        {128, {7, 6, 11}},
        {250, {2, 3, 8, 2, 8, 10, 0, 1, 8, 1, 10, 8}},
        {252, {1, 3, 8, 9, 1, 8}},
        {253, {0, 9, 1}},
        {254, {0, 3, 8}},
        {255, {}},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(row_prefix(r.first), r.second) << "code " << r.first;
    }
}

TEST(McTables, EveryRowIsTriplesOfEdgesThenMinusOnes) {
    for (int code = 0; code < 256; code++) {
        int len = (int)row_prefix(code).size();
        EXPECT_EQ(len % 3, 0) << "code " << code;
        // Fifteen entries are five triangles, which leaves at least one -1 in the 16-entry row.
        // Code that walks a row until -1 depends on that terminator.
        EXPECT_LE(len, 15) << "code " << code;
        for (int i = 0; i < 16; i++) {
            int e = mc_tri_table[code][i];
            if (i < len) {
                EXPECT_TRUE(e >= 0 && e < 12) << "code " << code << " entry " << i;
            } else {
                EXPECT_EQ(e, -1) << "code " << code << " entry " << i;
            }
        }
    }
}

TEST(McTables, TriangleCountsAndEntrySum) {
    std::vector<int> rows_with(6, 0);
    int triangles = 0;
    long sum = 0;
    for (int code = 0; code < 256; code++) {
        int n = triangles_in(code);
        // Has to stop the test, since n indexes the six slots of rows_with on the next line.
        ASSERT_LE(n, 5);
        rows_with[n]++;
        triangles += n;
        for (int i = 0; i < 16; i++) {
            sum += mc_tri_table[code][i];
        }
    }
    EXPECT_EQ(rows_with, (std::vector<int>{2, 16, 50, 80, 76, 32}));
    EXPECT_EQ(triangles, 820);
    // The sum includes the padding: 820 triangles fill 2460 of the 4096 entries, the other 1636
    // are -1, so the edge numbers alone add up to 13470.
    EXPECT_EQ(sum, 11834);
}

TEST(McTables, EdgeTableFlagsTheEdgesWhoseCornersDiffer) {
    for (int code = 0; code < 256; code++) {
        int expect = 0;
        for (int e = 0; e < 12; e++) {
            if (corner_inside(code, edge_corners[e][0]) !=
                corner_inside(code, edge_corners[e][1])) {
                // For code 1 only corner 0 is inside, and edges 0, 3 and 8 touch it: 1 + 8 + 256 =
                // 0x109.
                expect |= 1 << e;
            }
        }
        EXPECT_EQ(mc_edge_table[code], expect) << "code " << code;
        EXPECT_EQ(mc_edge_table[code] == 0, code == 0 || code == 255) << "code " << code;
    }
    const int first16[16] = {0x0,   0x109, 0x203, 0x30a, 0x406, 0x50f, 0x605, 0x70c,
                             0x80c, 0x905, 0xa0f, 0xb06, 0xc0a, 0xd03, 0xe09, 0xf00};
    for (int code = 0; code < 16; code++) {
        EXPECT_EQ(mc_edge_table[code], first16[code]) << "code " << code;
    }
}

TEST(McTables, EveryRowNamesExactlyTheFlaggedEdges) {
    for (int code = 0; code < 256; code++) {
        // A set, because triangles of one row share edges: code 3 lists 1, 8, 3, 9, 8, 1 and names
        // the four edges of mask 0x30a.
        std::set<int> named;
        for (int e : row_prefix(code)) {
            named.insert(e);
        }
        std::set<int> flagged;
        for (int e = 0; e < 12; e++) {
            if (mc_edge_table[code] & (1 << e)) {
                flagged.insert(e);
            }
        }
        EXPECT_EQ(named, flagged) << "code " << code;
    }
}

// With vertices at edge midpoints, the right-handed normal of every triangle
// points from the inside corners (bits 1) towards the outside ones: N dotted
// with the sum, over the triangle's three edges, of outside corner minus
// inside corner is positive.
TEST(McTables, EveryTriangleFacesAwayFromTheInsideCorners) {
    for (int code = 0; code < 256; code++) {
        std::vector<int> row = row_prefix(code);
        for (size_t t = 0; t < row.size(); t += 3) {
            double v[3][3];
            double away[3] = {0, 0, 0};
            for (int c = 0; c < 3; c++) {
                int a = edge_corners[row[t + c]][0], b = edge_corners[row[t + c]][1];
                // Relies on the edge having one inside and one outside corner, which the edge
                // tests establish.
                int in = corner_inside(code, a) ? a : b, out = in == a ? b : a;
                for (int i = 0; i < 3; i++) {
                    v[c][i] = 0.5 * (corner_pos[a][i] + corner_pos[b][i]);
                    away[i] += corner_pos[out][i] - corner_pos[in][i];
                }
            }
            double e1[3], e2[3];
            for (int i = 0; i < 3; i++) {
                e1[i] = v[1][i] - v[0][i];
                e2[i] = v[2][i] - v[0][i];
            }
            double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
            // Code 1 gives vertices (0, 0, 0.5), (0.5, 0, 0), (0, 0.5, 0), so n is (0.25, 0.25,
            // 0.25), away is (1, 1, 1) and dot is 0.75. Swapping two vertices would give -0.75.
            double dot = n[0] * away[0] + n[1] * away[1] + n[2] * away[2];
            EXPECT_GT(dot, 0.0) << "code " << code << " triangle " << t / 3;
        }
    }
}

} // namespace
