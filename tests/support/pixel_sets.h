// Sets of pixels drawn by the rasterisation tests, and the shape checks on them.
#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

using PixelSet = std::set<std::pair<int, int>>;

// True when every pixel of the set is reachable from `from` by 8-neighbour steps.
inline bool connectedFrom(const PixelSet &px, std::pair<int, int> from)
{
    if (!px.count(from))
        return false;
    PixelSet seen{from};
    std::vector<std::pair<int, int>> todo{from};
    while (!todo.empty()) {
        const auto c = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::pair<int, int> q(c.first + dx, c.second + dy);
                if (px.count(q) && seen.insert(q).second)
                    todo.push_back(q);
            }
    }
    return seen.size() == px.size();
}

// A non-empty set in one 8-connected piece.
inline bool eightConnected(const PixelSet &px) { return !px.empty() && connectedFrom(px, *px.begin()); }

// True when the ellipse inscribed in the box xmin..xmax, ymin..ymax (through
// its edge pixels) passes within d of the pixel on each axis: the square of
// half-side d around the pixel holds points on both sides of the curve.
// F = x²/a² + y²/b² - 1 is convex, so its largest value on the square is at
// a corner and its smallest at the point of the square nearest the centre.
inline bool ellipseWithin(const std::pair<int, int> &p, double xmin, double ymin, double xmax, double ymax,
                          double d)
{
    const double a = (xmax - xmin) / 2.0, b = (ymax - ymin) / 2.0;
    const double x = p.first - (xmin + xmax) / 2.0, y = p.second - (ymin + ymax) / 2.0;
    auto F = [&](double u, double v) { return u * u / (a * a) + v * v / (b * b) - 1; };
    return F(std::clamp(0.0, x - d, x + d), std::clamp(0.0, y - d, y + d)) <= 0 &&
           F(std::fabs(x) + d, std::fabs(y) + d) >= 0;
}
