// The pixels an antialiased draw from a spans canvas covered, told by the
// draw as it sums each pixel row's samples: no second read of the canvas.
#pragma once

#include <QRect>

#include <vector>

struct CoveredRows {
    // Per pixel row (layer image coordinates), one-row rectangles in row
    // order: the runs of pixels any sample covers, and of those the runs
    // every sample covers.
    std::vector<QRect> covered, whole;
    // The pixels the draw was clipped to.
    QRect clip;
    // Canvas nodes the draw summed; the rows hold for exactly one.
    int nodes = 0;
    // False when the draw could not tell (a node that is not a plain
    // unmoved image, runs of a row that overlap, a path without sums).
    bool complete = true;

    void reset()
    {
        covered.clear();
        whole.clear();
        clip = QRect();
        nodes = 0;
        complete = true;
    }
    bool usable() const { return complete && nodes == 1; }
    // Pixels [a, b] of row y: covered, and whole where every sample is.
    void add(int y, int a, int b, bool everySample)
    {
        addTo(covered, y, a, b);
        if (everySample)
            addTo(whole, y, a, b);
    }

private:
    static void addTo(std::vector<QRect> &rows, int y, int a, int b)
    {
        if (!rows.empty() && rows.back().top() == y && rows.back().right() + 1 >= a)
            rows.back().setRight(std::max(rows.back().right(), b));
        else
            rows.emplace_back(QPoint(a, y), QPoint(b, y));
    }
};
