#include "framework/engine/lit_ellipse.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zq {
namespace {

TablePtr light(double cx, double cy, double rx, double ry) {
    TablePtr u = Table::make();
    u->set("center", Table::make({cx, cy}));
    u->set("radius", Table::make({rx, ry}));
    return u;
}

TEST(LitEllipse, TheCoverIsLiftedInsideTheEllipseAndWholeOutside) {
    const TablePtr u = light(500, 400, 300, 189);
    struct Case {
        double x, y, lo, hi;
    };
    const Case cases[] = {
        {500, 400, 0, 0},          // the centre
        {500 + 300 * 0.8, 400, 0, 0},  // well inside along the long axis
        {500, 400 + 189 * 0.8, 0, 0},  // and along the short one
        {800, 400, 0.45, 0.55},    // on the rim: half
        {500, 400 - 189, 0.45, 0.55},
        {500 + 300 * 1.2, 400, 1, 1},  // beyond the rim
        {500, 400 + 189 * 1.2, 1, 1},
        {500 + 260, 400 + 160, 1, 1},  // a corner off both axes' reach
        {0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const double k = lit_ellipse_cover(u.get(), c.x, c.y);
        EXPECT_GE(k, c.lo) << c.x << "," << c.y;
        EXPECT_LE(k, c.hi) << c.x << "," << c.y;
    }
    // No light: all covered.
    EXPECT_EQ(lit_ellipse_cover(nullptr, 500, 400), 1);
    EXPECT_EQ(lit_ellipse_cover(light(500, 400, 0, 0).get(), 500, 400), 1);
}

std::vector<Vertex> quad(float x, float y, float w, float h) {
    std::vector<Vertex> q(4);
    q[0].x = x, q[0].y = y, q[0].u = 0, q[0].v = 0;
    q[1].x = x + w, q[1].y = y, q[1].u = 1, q[1].v = 0;
    q[2].x = x + w, q[2].y = y + h, q[2].u = 1, q[2].v = 1;
    q[3].x = x, q[3].y = y + h, q[3].u = 0, q[3].v = 1;
    return q;
}

// The alpha the cells draw at (x, y), by the corners of the cell holding
// it (blended as the backends blend them); -1 where no cell is drawn.
double drawn_alpha(const std::vector<Vertex>& cells, double x, double y) {
    for (std::size_t i = 0; i + 3 < cells.size(); i += 4) {
        const Vertex& a = cells[i];
        const Vertex& c = cells[i + 2];
        if (x < a.x || x > c.x || y < a.y || y > c.y) continue;
        const double s = (x - a.x) / (c.x - a.x), t = (y - a.y) / (c.y - a.y);
        const double top = cells[i].a + (cells[i + 1].a - cells[i].a) * s;
        const double bottom = cells[i + 3].a + (cells[i + 2].a - cells[i + 3].a) * s;
        return (top + (bottom - top) * t) / 255;
    }
    return -1;
}

TEST(LitEllipse, CellsDrawTheCoverAroundTheLightAndNothingInIt) {
    const TablePtr u = light(512, 384, 300, 189);
    const std::vector<Vertex> cells = lit_ellipse_cells(quad(-200, -100, 1424, 968), u.get());
    ASSERT_EQ(cells.size() % 4, 0u);
    // Runs of whole cover along a row are one quad: far fewer than the grid.
    EXPECT_LT(cells.size() / 4, 143u * 97u / 4);
    for (double y = -95; y < 868; y += 37) {
        for (double x = -195; x < 1224; x += 41) {
            const double want = lit_ellipse_cover(u.get(), x, y);
            const double got = drawn_alpha(cells, x, y);
            if (want == 0) {
                EXPECT_TRUE(got <= 0.02) << x << "," << y << " lit but drawn at " << got;
            } else {
                EXPECT_NEAR(got, want, 0.08) << x << "," << y;
            }
        }
    }
    // The texture follows the quad: the cells' corners keep their place on it.
    for (const Vertex& v : cells) {
        EXPECT_NEAR(v.u, (v.x + 200) / 1424, 1e-4);
        EXPECT_NEAR(v.v, (v.y + 100) / 968, 1e-4);
    }
}

}  // namespace
}  // namespace zq
