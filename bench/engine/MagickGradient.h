// ImageMagick's side of the gradient benchmark, apart from our headers,
// whose names clash with its own: a grey gradient of 4000 x 4000 dithered
// to the fixed map black and white, ordered (8 x 8) or Floyd-Steinberg, on
// one thread. Only the dither is timed: the gradient is made beforehand and
// no colours are chosen, so the peer does less than our one pass does.
#pragma once

#include <memory>
#include <vector>

class MagickGradient {
public:
    static constexpr int kSize = 4000;

    // Once per program, around every other use.
    static void startUp(const char *program);
    static void shutDown();

    explicit MagickGradient(bool orderedDither);
    ~MagickGradient();
    MagickGradient(const MagickGradient &) = delete;
    MagickGradient &operator=(const MagickGradient &) = delete;

    // A fresh image holding the grey gradient, outside the timing.
    bool prepare();
    // The dither to the two colours.
    bool dither();
    // Share of white in each of the strips across the ramp (rows); empty
    // when the pixels cannot be read.
    std::vector<double> profile(int strips);

private:
    struct State;
    std::unique_ptr<State> d;
};
