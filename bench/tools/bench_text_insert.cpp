// One text insert of "The quick brown fox" (DejaVu Sans 72 pt) into a
// 2000 x 1000 RGB document, antialiased (16x) and not, beside QPainter
// drawing the same line alone onto a 1-bit mask of the tool's mask size.
#include "BenchRig.h"

#include "image/MaskUtils.h"
#include "tools/TextFontSelect.h"
#include "tools/ToolPenColours.h"
#include "tools/WriteTool.h"

#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Compares a whole text insert by the tool with the bare cost of rasterising the same line. Both
// benchmarks build a Scene, which drives the tool's font panel as a user would, so font, size and
// text come from one place. InsertSlot then times the tool's slot, while PainterOnMask asks the
// panel only for measurements and times its own painting.
const char *const kLine = "The quick brown fox";

// Fixed black on white for the tool; colours set through it go on to draw, which must be assigned
// before the tool can use this object.
struct Pen : ToolPenColours {
    KanvoxDraw *draw = nullptr;
    QRgb fgColor() const override { return 0xff000000; }
    QRgb bgColor() const override { return 0xffffffff; }
    int fgIndex() const override { return 1; }
    int bgIndex() const override { return 0; }
    bool fgTransparent() const override { return false; }
    bool bgTransparent() const override { return false; }
    void setBgFgIndxCol(int, QRgb fc, int, QRgb bc) override
    {
        draw->setFgColor(fc);
        draw->setBgColor(bc);
    }
};

struct Scene : benchrig::Rig {
    Pen pen;
    std::unique_ptr<WriteTool> tool;

    explicit Scene(bool antialias) : Rig(2000, 1000, 24, 0xffffffff, 0)
    {
        win.preview = false;
        pen.draw = &draw;
        tool = std::make_unique<WriteTool>(&win, nullptr, 1, &ops, &doc, &view, &pen, nullptr);
        ctrl.setCurrentTool(tool.get(), false);
        TextFontSelect &panel = *tool->panel();
        panel.familyHighlighted(QStringLiteral("DejaVu Sans"));
        panel.sizeChanged(QStringLiteral("72"));
        // click() toggles the box and sends its signals, so the antialiased case counts on it
        // starting unchecked.
        if (antialias)
            panel.antiAliasBox()->click();
        panel.bgColorOption()->click();
        panel.textEditor()->setPlainText(QString::fromLatin1(kLine));
    }
};

void InsertSlot(benchmark::State &state)
{
    Scene s(state.range(0) != 0);
    for (auto _ : state)
        s.tool->insertSlot(); // replaces the layer made before
    benchmark::DoNotOptimize(s.doc.count);
}

// QPainter alone onto a MonoLSB mask of the tool's size.
void PainterOnMask(benchmark::State &state)
{
    // Antialiasing draws 16 times larger each way, so one document pixel covers 256 mask bits.
    const double f = state.range(0) ? 16.0 : 1.0;
    Scene s(state.range(0) != 0);
    const TextFontSelect &panel = *s.tool->panel();
    const QFont font = panel.currentFont();
    QVector<QSize> sizes;
    const QRect r = panel.textBoundingRect(true, &sizes);
    const QFontMetrics m(font);
    const int w = int(std::ceil(r.width() * f)), h = int(std::ceil((r.height() + m.descent()) * f));
    const QString line = panel.textLines().first();
    for (auto _ : state) {
        QImage mask = newMonoMask(w, h);
        mask.fill(0);
        // Declared after mask so that it is destroyed first; a painter must not outlive its image.
        QPainter p(&mask);
        p.setPen(Qt::color0);
        p.setTransform(QTransform::fromScale(f, f));
        p.setFont(font);
        // drawText takes the baseline, in units from before the scale: height 110 and descent 23
        // put it at 87, which is mask row 1392 at 16x.
        p.drawText(QPointF(0, sizes[0].height() - m.descent()), line);
        benchmark::DoNotOptimize(mask.bits());
    }
}

BENCHMARK(InsertSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PainterOnMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
