// The Colours menu: colour operations, colour-table sorts, the protected and
// transparent sets, conversions, highlighting, the colour dialogs and the
// colour commands of the command switch.
#pragma once

#include "mainwindow/commands/CommandContext.h"

#include <QRect>

#include <cstdint>
#include <vector>

class ColNumDlg;
class KanvoxImage;
class DialogContour;
class HistogramDlg;

// The rectangle of a colour list strip n lines deep over a width x height
// image: along the top (columns) or the left edge (rows) of the visible
// area, but never beyond the image.
QRect colourStripRect(const QRect& visible, int width, int height, int n, bool columns);

// The distinct indices of every column (columns) or every row of an 8-bit
// indexed image, each list ascending.
std::vector<std::vector<uint8_t>> distinctIndicesOfLines(const KanvoxImage& image, bool columns);
// How many times the lists above went from one image row to another, in
// this thread since it started: a walk down the columns of a big picture
// leaves the cache at every pixel.
int64_t distinctIndicesRowsEntered();

class ColourCommands {
public:
    // The codes of the document's colour operations.
    enum ColorOpCode {
        InvertAll = 0, InvertRed = 1, InvertGreen = 2, InvertBlue = 3, InvertCyan = 4, InvertYellow = 5,
        InvertMagenta = 6, InvertGrey = 7, InvertSaturation = 8, SwapRgbGbr = 9, SwapRgbBrg = 10, SwapRg = 11,
        SwapRb = 12, SwapGb = 13, SwapSl = 14, SwapPalette = 15,
    };
    // The orders of the colour table.
    enum SortMode { ByPopularity = 0, ByHue = 1, BySaturation = 2, ByLightness = 3, BySimilarity = 4 };

    explicit ColourCommands(const CommandContext& context);

    // The document's colour operation code on the current layer.
    void colorOperation(int code);
    // The document's colour-table order mode (indexed layers only).
    void sortColorTable(int mode);
    void invertProtected();
    void clearProtected();
    void invertTransparent();
    void clearTransparent();
    // The current layer to a KanvoxImage type, recorded first.
    void convertImageType(int type);
    void contrastStretch();
    void editColour();
    void highlight(bool toggle);
    void blink(bool scroll);
    // How indices are numbered on screen: 1 or 0 first.
    void setFirstPaletteColour(bool on);
    bool firstPaletteColour() const { return firstPaletteColourFlag; }
    void showColourCountDialog();
    void showReduceDialog();
    void showRemapDialog();
    // The browser in one of the colour-map modes at the file folder.
    void browseColourMap(int mode);
    void showContourDialog();
    // A strip listing the colour indices each column (or row) of the
    // indexed main layer uses.
    void colourListStrip(bool columns);
    // The switch's colour ids (2, 5, 9, 220, 221); false when it refused.
    bool run(int id);

    // Dialogs only the colour commands show; the window sets their makers.
    OnFirstUse<ColNumDlg> colNumDlg;
    OnFirstUse<DialogContour> contourDlg;
    OnFirstUse<HistogramDlg> histogramDlg;

private:
    CommandContext c;
    bool firstPaletteColourFlag = false;
};
