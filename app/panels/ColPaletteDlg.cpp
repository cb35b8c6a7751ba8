/*
 * Shows a layer's colour table as a grid and turns mouse presses and button clicks into edits of
 * it. layerChangedSlot picks one of three states: a tiled pattern for RGBA, an empty grid, or a
 * filled one for CMAP; setColor and the used-colour marking rely on the flag it leaves. The grid
 * writes colours to the layer it shows, whereas the marks and the editing buttons work on the
 * document's current layer. The dialog passes the grid's signals on and stores an undo step before
 * a button's edit.
 */
#include "panels/ColPaletteDlg.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/KanvoxImage.h"
#include "kplatform.h"
#include "widgets/MarginAndSpacing.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

const QColor gridGrey(0x80, 0x80, 0x80);

// Candidates drawn when a colour is appended, and their weights.
constexpr int addColorCandidates = 500;

// Weighted squared distance, with green counting most. The largest value, black against white, is
// 9 * 255 * 255 = 585225 and fits an int easily.
int colourDistance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The member pointer lets the dialog's constructor create and connect its buttons in one loop.
struct ButtonRow {
    const char* objectName;
    const char* icon;
    int tooltip;
    void (ColPaletteDlg::*clicked)();
};

} // namespace

// ---- grid bound to the current layer ------------------------------------

ColorPaletteImage::ColorPaletteImage(QWidget* parent, const char* name, KanvoxDoc* doc) : ColorPalette(parent, name)
{
    Q_ASSERT(doc);
    // Entries count as used until recomputeUsed has looked at a layer.
    std::fill(std::begin(m_used), std::end(m_used), true);
    setDocument(doc);
    m_lock16 = iconPixmapForName("lock-16");
    m_transparency16 = iconPixmapForName("transparency-16");
    m_transparency32 = iconPixmapForName("transparency-32");
    m_inner->setFocusPolicy(Qt::NoFocus);
    // Release builds drop the Q_ASSERT above, so a null document still has to be tested for here.
    if (doc)
        connect(doc, &KanvoxDoc::transProtColorChanged, this, &ColorPalette::redrawColorCell);
}

QSize ColorPaletteImage::sizeHint() const
{
    return QSize(5 * (m_cellWidth + 1), 10 * (m_cellHeight + 1));
}

Layer* ColorPaletteImage::shownLayer() const
{
    // m_layer is a plain pointer and may dangle once the document has dropped the layer. Code that
    // needs the layer later asks here instead of reading the member directly.
    return m_doc && m_doc->containsLayer(m_layer) ? m_layer : nullptr;
}

void ColorPaletteImage::drawContents(QPainter* painter, const QRect& update)
{
    const Layer* l = shownLayer();
    if (!l)
        return;
    if (l->imageBuf.type() == RGBA) {
        painter->drawTiledPixmap(update, m_transparency32);
        return;
    }
    ColorPalette::drawContents(painter, update);
}

void ColorPaletteImage::layoutCells(int count)
{
    const Layer* l = shownLayer();
    // RGBA has no cells to lay out; the inner widget fills the panel so that drawContents can tile
    // the whole area.
    if (l && l->imageBuf.type() == RGBA) {
        m_inner->resize(size());
        return;
    }
    ColorPalette::layoutCells(count);
}

void ColorPaletteImage::drawCellNumber(QPainter* painter, const QRect& cell, int index)
{
    const Layer* l = shownLayer();
    // The index is tested before the flag arrays are read; a cell outside 0 to maxColors - 1
    // counts as unmarked.
    const bool transparent = l && index >= 0 && index < maxColors && l->transColors[index];
    const bool isProtected = l && index >= 0 && index < maxColors && l->protectedColors[index];
    const QRgb c = colorOf(index);
    // Keeps the number readable: a channel sum up to 380, about half of 765, gets white text, as
    // does a transparent entry; 381 and more gets black.
    painter->setPen(qRed(c) + qGreen(c) + qBlue(c) <= 380 || transparent ? Qt::white : Qt::black);
    // The lock takes precedence when an entry is both protected and transparent.
    if (isProtected)
        painter->drawPixmap(cell.left() + 5, cell.top() + 5, m_lock16);
    else if (transparent)
        painter->drawPixmap(cell.left() + 5, cell.top() + 5, m_transparency16);
    QFont font = painter->font();
    // An underline shows a used entry while marking is on, and italics show a grey, such as 80,
    // 80, 80. Both are set explicitly each time because the painter keeps its font from cell to
    // cell.
    font.setUnderline(m_usedMarking && isUsed(index));
    font.setItalic(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
    painter->setFont(font);
    painter->drawText(cell, Qt::AlignCenter, QString::number(index + getFirstPaletteColor()));
}

void ColorPaletteImage::layerChangedSlot(Layer* layer)
{
    // Cleared first, so that each early return below leaves setColor and the marking switched off.
    // A null layer keeps the previous m_layer.
    m_indexedLayer = false;
    if (!layer)
        return;
    m_layer = layer;
    const KanvoxImage& img = layer->imageBuf;
    if (img.isNull())
        return;
    if (img.type() == RGBA) {
        setAutoFillBackground(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_inner->resize(size());
        clearColorTable();
        m_inner->update();
        updateGeometry();
        return;
    }
    // Restores what the RGBA branch switched off, as the same grid serves both kinds of layer in
    // turn.
    setAutoFillBackground(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(gridGrey));
    setPalette(pal);
    const int n = std::min(img.numColors(), int(maxColors));
    if (img.type() != CMAP || n <= 0) {
        // No entries to show (an empty table would only offer stale ones).
        clearColorTable();
        m_inner->resize(0, 0);
        m_inner->update();
        updateGeometry();
        return;
    }
    m_indexedLayer = true;
    setColorTable(img.colorTable(), n);
    // A negative number falls back to 1 for the foreground and 0 for the background. The modulo
    // keeps both inside the table: with a single entry, the fallback 1 becomes 0.
    const int fg = (layer->fgNum < 0 ? 1 : layer->fgNum) % n;
    const int bg = (layer->bgNum < 0 ? 0 : layer->bgNum) % n;
    // A negative result from cellOfIndex selects the first cell. The next line splits the cell
    // number: with 5 columns, cell 7 is column 2, row 1.
    const int k = std::max(0, cellOfIndex(fg));
    setCurrentCell(k % m_columns, k / m_columns);
    emit bgFgChanged(fg, colorOf(fg), bg, colorOf(bg));
    if (m_usedMarking) {
        // The marks still describe the previous layer, so they are worked out anew before the
        // repaint.
        recomputeUsed();
        m_inner->repaint();
    } else {
        m_inner->update();
    }
}

// Changes the selected entry in the grid through the base class and then in the shown layer's own
// table, so that the two agree. To colour another entry, move the selection there first.
void ColorPaletteImage::setColor(QRgb rgb, bool undo)
{
    if (!m_indexedLayer || !m_tablePresent || m_numColors == 0)
        return;
    const int k = currentIndex();
    ColorPalette::setColor(rgb, undo);
    if (Layer* l = shownLayer()) {
        // Checked against the layer itself, because the selection may lie beyond the end of its
        // table.
        if (k < l->imageBuf.numColors())
            l->setColorMapEntry(k, rgb);
        m_doc->refreshLayer();
    }
}

void ColorPaletteImage::recomputeUsed()
{
    const Layer* l = shownLayer();
    if (!l)
        return;
    uint8_t marks[maxColors] = {};
    int count = 0;
    l->usedColors(marks, count);
    for (int i = 0; i < maxColors; ++i)
        m_used[i] = marks[i] != 0;
}

void ColorPaletteImage::showUsedColors(bool on)
{
    if (!m_indexedLayer || !m_tablePresent)
        return;
    // Also done when marking is switched off, so isUsed answers for the present pixels.
    recomputeUsed();
    m_usedMarking = on;
    m_inner->repaint();
}

void ColorPaletteImage::disableUsedColors()
{
    // Unlike showUsedColors(false), this returns at once when marking is already off and never
    // scans the layer's pixels.
    if (!m_usedMarking || !m_indexedLayer || !m_tablePresent)
        return;
    m_usedMarking = false;
    m_inner->repaint();
}

// Moves an entry on by one state. On a MainLayer the cycle is unmarked, protected, transparent,
// unmarked; on other layers it is unmarked, transparent, protected, unmarked. Each undo signal
// carries the old flag and goes out before the document changes.
void ColorPaletteImage::cycleMarks(int t)
{
    Layer* l = m_doc ? m_doc->currentLayer() : nullptr;
    if (!l || t < 0 || t >= maxColors)
        return;
    const bool isProtected = l->protectedColors[t] != 0;
    const bool transparent = l->transColors[t] != 0;
    if (l->type == MainLayer) {
        if (isProtected) {
            emit putColorProtectedUndo(true, t);
            m_doc->setColorProtected(t, 0);
            emit putColorTransparentUndo(transparent, t);
            m_doc->setColorTransparent(t, 1);
            // This step changed two flags and sent two undo signals, hence the count; steps that
            // change one flag send no count.
            emit putMultistepUndo(2);
        } else if (transparent) {
            emit putColorTransparentUndo(true, t);
            m_doc->setColorTransparent(t, 0);
        } else {
            emit putColorProtectedUndo(false, t);
            m_doc->setColorProtected(t, 1);
        }
    } else {
        if (transparent) {
            emit putColorTransparentUndo(true, t);
            m_doc->setColorTransparent(t, 0);
            emit putColorProtectedUndo(isProtected, t);
            m_doc->setColorProtected(t, 1);
            emit putMultistepUndo(2);
        } else if (isProtected) {
            emit putColorProtectedUndo(true, t);
            m_doc->setColorProtected(t, 0);
        } else {
            emit putColorTransparentUndo(false, t);
            m_doc->setColorTransparent(t, 1);
        }
    }
}

void ColorPaletteImage::selectCell(int button, int column, int row, bool doubleClick)
{
    // p is the entry selected before the press and t the one under the pointer. p has to be read
    // before the base class moves the selection.
    const int p = currentIndex();
    const int t = std::max(0, indexAtCell(column, row));
    switch (button) {
    case Qt::RightButton:
        // The previously selected colour is copied into the pressed entry.
        ColorPalette::selectCell(button, column, row, doubleClick);
        // The base class has already moved the selection, so setColor hits the pressed entry: with
        // 2 selected and 5 pressed, entry 5 takes the colour of entry 2.
        if (const Layer* l = shownLayer(); l && p < l->imageBuf.numColors())
            setColor(l->imageBuf.colorTable()[p], true);
        break;
    case Qt::MiddleButton: {
        // The two entries trade colours.
        const QRgb c = colorOf(p);
        // setColor writes to the selected entry, which fixes the order. With red in 2 and blue in
        // 5, c keeps red, 2 turns blue, the selection moves to 5, and 5 turns red.
        setColor(colorOf(t), true);
        ColorPalette::selectCell(button, column, row, doubleClick);
        setColor(c, true);
        break;
    }
    case Qt::LeftButton:
        if (!doubleClick) {
            // Shifts the history before the selection moves: starting at 3 and pressing 7, then 9,
            // leaves m_last = 7 and m_older = 3.
            m_older = m_last;
            m_last = p;
            ColorPalette::selectCell(button, column, row, doubleClick);
        } else {
            // Marks change; the selection, and the drawing colour, stay.
            cycleMarks(t);
            ColorPalette::selectCell(button, column, row, doubleClick);
            if (m_last >= 0 && m_tablePresent)
                setColorPos(m_older);
        }
        break;
    default:
        break;
    }
}

// ---- the panel ------------------------------------------------------------

ColPaletteDlg::ColPaletteDlg(QWidget* parent, const char* name, KanvoxDoc* doc_) : QWidget(parent), doc(doc_)
{
    Q_ASSERT(doc_);
    setObjectName(QString::fromLatin1(name ? name : "ColPaletteDlg"));
    resize(174, 212);
    setStyleSheet(QStringLiteral("QSpinBox {margin-top: 0px; margin-bottom: 0px; padding-top: -1px; "
                                 "padding-bottom: -1px;}QPushButton {padding-top: 0px; padding-bottom: 0px;}"));

    ColPaletteDlgLayout = new QVBoxLayout(this);
    applyMarginAndSpacing(ColPaletteDlgLayout, 0, 0, 0, 0, 0, 0);
    colorP = new ColorPaletteImage(this, "colorP", doc);
    ColPaletteDlgLayout->addWidget(colorP);
    Layout1 = new QHBoxLayout();
    applyMarginAndSpacing(Layout1, 0, 0, 0, 0, 0, 0);
    ColPaletteDlgLayout->addLayout(Layout1);

    static const ButtonRow rows[] = {
        {"btnRefresh", "dialog-information", 649, qOverload<>(&ColPaletteDlg::showUsedColors)},
        {"btnRemove", "edit-delete", 654, &ColPaletteDlg::removeUnusedColors},
        {"btnMerge", "arrow-join", 655, &ColPaletteDlg::mergeColors},
        {"btnPlus", "list-add", 710, &ColPaletteDlg::addColor},
        {"btnMinus", "list-remove", 624, &ColPaletteDlg::removeColor},
    };
    // Must keep the order of rows, since the index pairs a row with the member that receives its
    // button.
    QPushButton** buttons[] = {&btnRefresh, &btnRemove, &btnMerge, &btnPlus, &btnMinus};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(rows[i].objectName));
        b->setIcon(QIcon(iconPixmapForName(rows[i].icon)));
        b->setToolTip(getMessage(rows[i].tooltip));
        Layout1->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, rows[i].clicked);
        // Stays disabled until layerChangedSlot reports a CMAP layer.
        b->setEnabled(false);
        *buttons[i] = b;
    }
    Layout1->addStretch(1);

    connect(colorP, &ColorPalette::colorChanged, this, &ColPaletteDlg::colorChanged);
    // Adds the id of the shown layer, which the grid's own signal lacks; 0 means that the document
    // no longer holds that layer.
    connect(colorP, &ColorPalette::putColorUndo, this, [this](QRgb oldColor, int index) {
        const Layer* l = colorP->shownLayer();
        emit putColorUndo(oldColor, index, l ? l->id : 0);
    });
    connect(colorP, &ColorPalette::putColorProtectedUndo, this, &ColPaletteDlg::putColorProtectedUndo);
    connect(colorP, &ColorPalette::putColorTransparentUndo, this, &ColPaletteDlg::putColorTransparentUndo);
    connect(colorP, &ColorPalette::putMultistepUndo, this, &ColPaletteDlg::putMultistepUndo);
    connect(colorP, &ColorPaletteImage::bgFgChanged, this, &ColPaletteDlg::bgFgChanged);
}

QRgb ColPaletteDlg::colorAt(int index)
{
    return colorP->hasColorTable() ? colorP->colorOf(index) : 0;
}

int ColPaletteDlg::selectedColorIndex() const
{
    return colorP->numColors() > 0 ? colorP->currentIndex() : 0;
}

void ColPaletteDlg::setColorPos(int index)
{
    if (colorP->hasColorTable())
        colorP->setColorPos(index);
}

void ColPaletteDlg::setColor(QRgb rgb, bool undo)
{
    colorP->setColor(rgb, undo);
}

void ColPaletteDlg::layerChangedSlot(Layer* layer)
{
    colorP->layerChangedSlot(layer);
    // A null layer disables the buttons just as an image without a colour map does.
    const bool indexed = layer && layer->imageBuf.type() == CMAP;
    for (QPushButton* b : {btnRefresh, btnRemove, btnMerge, btnPlus, btnMinus})
        b->setEnabled(indexed);
}

void ColPaletteDlg::showUsedColors()
{
    colorP->showUsedColors(true);
}

void ColPaletteDlg::showUsedColors(bool on)
{
    colorP->showUsedColors(on);
}

void ColPaletteDlg::disableUsedColors()
{
    colorP->disableUsedColors();
}

Layer* ColPaletteDlg::editableLayer() const
{
    // The gate for the four editing buttons: with protectLayer set they get null and return before
    // an undo step is stored.
    if (!doc || doc->protectLayer)
        return nullptr;
    return doc->currentLayer();
}

void ColPaletteDlg::removeUnusedColors()
{
    if (!editableLayer())
        return;
    // The pixels are renumbered: undo needs the whole image back.
    doc->putUndoStack(ChangeLayerImage);
    doc->compactColors();
}

void ColPaletteDlg::mergeColors()
{
    if (!editableLayer())
        return;
    doc->putUndoStack(ChangeLayerImage);
    if (colorP->isIndexedLayer() && colorP->hasColorTable())
        doc->mergeEqualColors();
}

void ColPaletteDlg::addColor()
{
    Layer* l = editableLayer();
    if (!l || l->imageBuf.type() == TRUE_COL || l->imageBuf.type() == RGBA)
        return;
    const int n = doc->currentColorCount();
    // Entries are numbered 0 to 255, so a full table of 256 is refused with a beep and without an
    // undo step.
    if (n > 255) {
        beep();
        return;
    }
    doc->putUndoStack(ChangeColorTable);

    const QRgb* table = l->imageBuf.colorTable();
    // Without a table nothing is compared: each distance stays INT_MAX and the first candidate
    // wins.
    const int entries = table ? std::min(n, int(ColorPalette::maxColors)) : 0;
    QRgb best = qRgb(0, 0, 0);
    int bestDistance = 0;
    // Looks for a colour far from the whole table: each candidate is rated by its nearest entry,
    // and the highest rating wins. Against black and white, grey 128 rates 9 * 127 * 127 = 145161,
    // while 10, 10, 10 rates just 900.
    for (int c = 0; c < addColorCandidates; ++c) {
        const int r = kp_rand() % 256;
        const int g = kp_rand() % 256;
        const int b = kp_rand() % 256;
        const QRgb candidate = qRgb(r, g, b);
        int distance = INT_MAX;
        for (int i = 0; i < entries; ++i)
            distance = std::min(distance, colourDistance(candidate, table[i]));
        // The comparison starts at 0, so a candidate equal to an existing entry cannot win.
        if (distance > bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }

    // The old count n is also the index of the new last entry. The table must grow before that
    // entry can be selected and coloured, because setColor writes to the selection.
    doc->setColorCountOfCurrentLayer(n + 1, 0, false, false);
    if (colorP->hasColorTable())
        colorP->setColorPos(n);
    // No undo here, as the step stored above already covers the whole addition.
    colorP->setColor(best | 0xff000000u, false);
}

void ColPaletteDlg::removeColor()
{
    Layer* l = editableLayer();
    if (!l || l->imageBuf.type() == TRUE_COL || l->imageBuf.type() == RGBA)
        return;
    const int n = l->imageBuf.numColors();
    // The last entry may go if it is unused: with 16 entries, a highest used index of 15 beeps,
    // while 14 lets the table shrink to 15.
    if (l->imageBuf.highestUsedColor() >= n - 1) {
        beep();
        return;
    }
    doc->putUndoStack(ChangeColorTable);
    doc->setNumColorsIfUnused(n - 1);
}
