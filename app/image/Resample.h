// Filter kernels and the separable resize engine behind
// KanvoxImage::resample. Planes are 8-bit CMAP records used as channel
// buffers; masks are 1-bit MonoLSB images.
#pragma once

#include <QImage>

#include <vector>

#include "image/KanvoxImage.h"

class CGenericFilter {
public:
    explicit CGenericFilter(double support) : m_support(support) {}
    virtual ~CGenericFilter() = default;
    virtual double evaluate(double x) const = 0;
    double support() const { return m_support; }

private:
    double m_support;
};

class CBoxFilter : public CGenericFilter {
public:
    CBoxFilter() : CGenericFilter(0.5) {}
    double evaluate(double x) const override;
};

class CBilinearFilter : public CGenericFilter {
public:
    CBilinearFilter() : CGenericFilter(1) {}
    double evaluate(double x) const override;
};

class CBSplineFilter : public CGenericFilter {
public:
    CBSplineFilter() : CGenericFilter(2) {}
    double evaluate(double x) const override;
};

class CCatmullRomFilter : public CGenericFilter {
public:
    CCatmullRomFilter() : CGenericFilter(2) {}
    double evaluate(double x) const override;
};

class CLanczos3Filter : public CGenericFilter {
public:
    CLanczos3Filter() : CGenericFilter(3) {}
    double evaluate(double x) const override;
};

// The filter of a resample code; null for the codes that scale by nearest
// neighbour. The caller deletes it.
CGenericFilter* newResampleFilter(int filterCode);

// Weights of every destination position over its source window.
class ResizeWeightTable {
public:
    struct Contribution {
        int left = 0;
        int right = -1;  // inclusive
        std::vector<double> weights;
    };

    void build(const CGenericFilter& filter, int destinationSize, int sourceSize, double scale);
    int windowSize() const { return m_windowSize; }
    const Contribution& at(int u) const { return m_contributions[size_t(u)]; }
    int size() const { return int(m_contributions.size()); }

private:
    int m_windowSize = 0;
    std::vector<Contribution> m_contributions;
};

class CResizeEngine {
public:
    explicit CResizeEngine(const CGenericFilter* filter) : m_filter(filter) {}
    virtual ~CResizeEngine() = default;

    // A plane of the new size; a null plane when one could not be had.
    KanvoxImage resizePlane(const KanvoxImage& plane, int newWidth, int newHeight, bool useMask,
                            const QImage& sourceMask, QImage& resultMask);
    void filterRows(const KanvoxImage& src, int srcWidth, KanvoxImage& dst, int dstWidth, int height, bool useMask,
                    const QImage& srcMask, QImage& dstMask);
    void filterColumns(const KanvoxImage& src, int width, int srcHeight, KanvoxImage& dst, int dstHeight,
                       bool useMask, const QImage& srcMask, QImage& dstMask);

private:
    const CGenericFilter* m_filter;
};
