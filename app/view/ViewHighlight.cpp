// Where the selected colour is used: a timed highlight, a lasting one and a
// blink. They change only the colours the renderer shows, never the image's
// own table, so saves and undo never see them.
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"

#include <algorithm>
#include <cstring>

namespace {

// One instance is shared by every view. saved and toggleSaved keep what was on show when the timed
// highlight and the toggle began.
struct HighlightState {
    uint8_t index = 0;
    int counter = 0;
    bool active = false;
    uint32_t saved[256] = {};
    bool toggleActive = false;
    uint32_t toggleSaved[256] = {};
    int blink = 0;
    const void *image = nullptr; // record whose colours are shown changed
    uint32_t shown[256] = {};
};

HighlightState &state()
{
    static HighlightState s;
    return s;
}

} // namespace

void KanvoxView::highlightTable(const uint32_t *saved, uint32_t *out, int index, const uint8_t *protectedColors)
{
    const uint32_t c = saved[index & 255];
    // White gives 254. Above 64 marked colours are lightened and the rest darkened, otherwise the
    // reverse: on the bright side a channel of 100 becomes 139 if marked and 20 if not; on the
    // dark side 40 becomes 30 or 212.
    const int lum = (305 * int(c >> 16 & 255) + 510 * int(c >> 8 & 255) + 205 * int(c & 255) + 512) >> 10;
    for (int i = 0; i < 256; ++i) {
        const int ch[3] = {int(saved[i] >> 16 & 255), int(saved[i] >> 8 & 255), int(saved[i] & 255)};
        const bool marked = i == index || (protectedColors && protectedColors[i]);
        int o[3];
        for (int k = 0; k < 3; ++k) {
            if (marked)
                o[k] = lum > 64 ? 255 - int((255 - ch[k]) * 0.75) : int(ch[k] * 0.75);
            else
                o[k] = lum > 64 ? ch[k] / 5 : 255 - (255 - ch[k]) / 5;
        }
        out[i] = 0xFF000000u | uint32_t(o[0]) << 16 | uint32_t(o[1]) << 8 | uint32_t(o[2]);
    }
}

Layer *KanvoxView::highlightLayer()
{
    Layer *l = m_doc ? m_doc->currentLayer() : nullptr;
    if (!l || l->imageBuf.isNull() || l->imageBuf.type() != CMAP)
        return nullptr;
    return l;
}

bool KanvoxView::findMarked(Layer *l, const uint8_t *marks, QPoint *at) const
{
    const KanvoxImage &img = l->imageBuf;
    // The layer's rectangle and its image can differ in size, and the smaller bounds keep reads
    // inside the image.
    const int w = std::min(l->pos.width(), img.width()), h = std::min(l->pos.height(), img.height());
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = img.scanLine(y);
        for (int x = 0; x < w; ++x)
            if (marks[row[x]]) {
                *at = QPoint(x, y);
                return true;
            }
    }
    return false;
}

// The colours now shown for the layer's image.
static const uint32_t *currentColours(const Layer *l)
{
    HighlightState &s = state();
    // An effect started over another builds on the colours on show, not on the image's own table.
    return s.image == l->imageBuf.data() ? s.shown : l->imageBuf.colorTable();
}

void KanvoxView::showTable(Layer *l, const uint32_t *table)
{
    HighlightState &s = state();
    if (s.shown != table)
        std::memcpy(s.shown, table, sizeof s.shown);
    s.image = l->imageBuf.data();
    if (m_renderer)
        m_renderer->setColorTableOverride(s.image, s.shown);
}

void KanvoxView::endHighlightIfIdle(Layer *l)
{
    HighlightState &s = state();
    // The override stays while another effect needs it, so callers clear their own flag first. The
    // layer is repainted either way.
    if (!s.active && !s.toggleActive && s.blink == 0 && s.counter <= 0) {
        s.image = nullptr;
        if (m_renderer)
            m_renderer->clearColorTableOverride();
    }
    if (m_doc && l)
        m_doc->refreshLayer();
}

void KanvoxView::highlightSelectedColor(bool toggle)
{
    Layer *l = highlightLayer();
    if (!l)
        return;
    HighlightState &s = state();
    // While the counter is above zero a further request adds one and leaves the counting down to
    // the pending timer.
    if (!toggle && s.counter > 0) {
        ++s.counter;
        return;
    }
    uint8_t marks[256] = {};
    marks[l->fgNum & 255] = 1;
    QPoint at;
    if (!findMarked(l, marks, &at)) {
        beep();
        return;
    }
    s.index = uint8_t(l->fgNum);
    if (toggle)
        toggleHighlightSelColor();
    else
        highlightSelColor();
}

void KanvoxView::highlightSelColor()
{
    HighlightState &s = state();
    Layer *l = highlightLayer();
    // A lone request shows the table and sets the counter to 1; the call a second later takes it
    // to 0, and the one after that restores the colours.
    if (s.counter > 0) {
        --s.counter;
        m_schedule(1000, [this] { highlightSelColor(); });
        return;
    }
    if (s.active) {
        s.active = false;
        s.counter = 0;
        // The layer may be gone by now; the flag falls even so, letting the override be dropped.
        if (l)
            showTable(l, s.saved);
        endHighlightIfIdle(l);
        return;
    }
    if (!l)
        return;
    std::memcpy(s.saved, currentColours(l), sizeof s.saved);
    uint32_t table[256];
    highlightTable(s.saved, table, s.index, l->protectedColors);
    showTable(l, table);
    s.active = true;
    m_doc->refreshLayer();
    ++s.counter;
    m_schedule(1000, [this] { highlightSelColor(); });
}

void KanvoxView::toggleHighlightSelColor()
{
    HighlightState &s = state();
    Layer *l = highlightLayer();
    if (!l)
        return;
    if (s.toggleActive) {
        s.toggleActive = false;
        showTable(l, s.toggleSaved);
        endHighlightIfIdle(l);
        return;
    }
    // Kept apart from s.saved, which a timed highlight started meanwhile overwrites.
    std::memcpy(s.toggleSaved, currentColours(l), sizeof s.toggleSaved);
    uint32_t table[256];
    highlightTable(s.toggleSaved, table, s.index, l->protectedColors);
    showTable(l, table);
    s.toggleActive = true;
    m_doc->refreshLayer();
}

void KanvoxView::blinkSelectedColor(bool scroll)
{
    Layer *l = highlightLayer();
    if (!l)
        return;
    HighlightState &s = state();
    if (s.blink != 0) {
        beep();
        return;
    }
    uint8_t marks[256];
    // Protected colours blink too, so a pixel in one of them is enough.
    std::memcpy(marks, l->protectedColors, sizeof marks);
    marks[l->fgNum & 255] = 1;
    QPoint at;
    if (!findMarked(l, marks, &at)) {
        beep();
        return;
    }
    s.index = uint8_t(l->fgNum);
    if (scroll)
        setVisibleRegion(QRect(at, at + QPoint(9, 9)));
    // One step now and three timed ones make four flips, an even number, which cancels out while
    // the layer and s.index stay the same.
    refreshSelColor();
    for (int ms : {250, 500, 750})
        m_schedule(ms, [this] { refreshSelColor(); });
}

void KanvoxView::refreshSelColor()
{
    HighlightState &s = state();
    Layer *l = highlightLayer();
    if (!l) {
        // Counted without a layer too, or blink would not return to 0 and later requests would be
        // refused.
        s.blink = (s.blink + 1) % 4;
        return;
    }
    uint32_t table[256];
    std::memcpy(table, currentColours(l), sizeof table);
    // XOR flips the top bit of the three channels: 0x20 becomes 0xA0, then 0x20 again on the next
    // step.
    for (int i = 0; i < 256; ++i)
        if (i == s.index || l->protectedColors[i])
            table[i] ^= 0x808080u;
    showTable(l, table);
    // Advanced before the idle check, so the fourth step, 3 to 0, can drop the override.
    s.blink = (s.blink + 1) % 4;
    endHighlightIfIdle(l);
}
