/*
 * Lets the user gather palette indices into rows and turns the rows into a 256-entry index map for
 * the current indexed layer. A row has a main colour, the target, and the node colours that are to
 * become it. Picking a colour in the palette adds it to the current row and hides it there;
 * removing it from the row sends nodeColorSig, which shows it again, and colorRemoved, which
 * redraws a running preview. The dialog stops listening to layerChanged during its own previews,
 * because a layer change empties the rows. OK records undo and commits or applies the map, while
 * hiding the dialog rolls a running preview back.
 */
#include "dialogs/ColorRemapDialog.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "dialogs/FormButtonRow.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerChange.h"
#include "image/ColorTable.h"
#include "panels/ColorPalette.h"
#include "widgets/MarginAndSpacing.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int msgPreview = 158;
constexpr int msgPreviewRunning = 26;

using NoMarginColumn = MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>;

// Compares the full 256 entries, so one moved index is enough to make the answer false.
bool isIdentity(const ColorIndexMap &map)
{
    for (int i = 0; i < 256; ++i)
        if (map[i] != i)
            return false;
    return true;
}

} // namespace

// ---- rows ------------------------------------------------------------------

ColorRemapNode::ColorRemapNode(int main) : mainColor(main) {}

int ColorRemapNode::indexOf(int colour) const
{
    for (int i = 0; i < count; ++i)
        if (nodeColors[i] == colour)
            return i;
    return -1;
}

// A colour already in the row, or one more than maxNodes, is dropped without notice. The main
// colour itself is accepted as a node and then simply maps to itself.
void ColorRemapNode::addColor(int colour)
{
    if (count < maxNodes && indexOf(colour) < 0)
        nodeColors[count++] = colour;
}

void ColorRemapNode::removeColor(int colour)
{
    const int i = indexOf(colour);
    if (i < 0)
        return;
    // Closes the gap and keeps the order of the rest. With 4 colours and i = 1, the 4 - 1 - 1 = 2
    // entries behind it move down one place; removing the last entry moves nothing.
    std::memmove(nodeColors + i, nodeColors + i + 1, sizeof(int) * size_t(count - i - 1));
    --count;
}

// The row argument is written only on success, so callers must test the result before using it.
bool ColorRemapList::findMainColor(int colour, int &row) const
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->mainColor == colour) {
            row = i;
            return true;
        }
    return false;
}

void ColorRemapList::insertMainColor(int colour)
{
    int row;
    if (findMainColor(colour, row))
        return;
    auto node = std::make_shared<ColorRemapNode>(colour);
    if (!node) {
        qDebug("ColorRemap: NULL pointer!");
        return;
    }
    rows.append(node);
}

// Gives a null pointer for a row outside the list, which the callers use as their range check. The
// shared pointer keeps a node alive for its holder even after the row is removed.
std::shared_ptr<ColorRemapNode> ColorRemapList::at(int row) const
{
    return row >= 0 && row < rows.size() ? rows[row] : nullptr;
}

void ColorRemapList::insertNodeColor(int row, int colour)
{
    if (auto node = at(row))
        node->addColor(colour);
}

void ColorRemapList::removeNodeColor(int row, int colour)
{
    if (auto node = at(row))
        node->removeColor(colour);
}

void ColorRemapList::removeRow(int row)
{
    if (row >= 0 && row < rows.size())
        rows.removeAt(row);
}

// ---- the row view ----------------------------------------------------------

ShowColorRemap::ShowColorRemap(QWidget *parent, const char *name)
    : ScrollAreaWithContentsOverrides(parent), list(new ColorRemapList)
{
    setObjectName(QString::fromLatin1(name ? name : ""));
    inner = new ScrollAreaInnerWidget<ShowColorRemap>(this);
    // The view starts with no area at all; growToRow gives it a size once the first row exists.
    inner->resize(0, 0);
    setWidget(inner);
    rMenu = new QMenu(this);
    rMenu->setObjectName(QStringLiteral("rMenu"));
    removeRowAction = rMenu->addAction(getMessage(624));
    connect(removeRowAction, &QAction::triggered, this, &ShowColorRemap::rMenuClicked);
    arrow = iconPixmapForName("go-next");
}

ShowColorRemap::~ShowColorRemap()
{
    // The list is no QObject and has no parent to delete it, unlike the inner widget and the menu.
    delete list;
}

void ShowColorRemap::setColorTable(const QRgb *table, int n)
{
    // A null table counts as empty, and n is held to 0 to 256 so that the copy below fits the
    // array. Entries past the count are zeroed and colorOf answers opaque black for them.
    colorCount = table ? std::clamp(n, 0, 256) : 0;
    std::fill(std::begin(colorTable), std::end(colorTable), QRgb(0));
    if (colorCount > 0)
        std::memcpy(colorTable, table, sizeof(QRgb) * size_t(colorCount));
    inner->update();
}

QRgb ShowColorRemap::colorOf(int index) const
{
    return index >= 0 && index < colorCount ? colorTable[index] : QRgb(0xff000000);
}

// Rows are written in list order, so an index found in two rows ends with the later row's target.
// Targets are not chained: with 9 in the row of 5 and 5 in the row of 2, the map holds 5 for 9 and
// 2 for 5.
void ShowColorRemap::fillColorIndexMap(ColorIndexMap &map) const
{
    map.reset();
    for (int r = 0; r < list->size(); ++r) {
        const auto node = list->at(r);
        for (int k = 0; k < node->count; ++k)
            map.set(node->nodeColors[k], uint8_t(node->mainColor));
    }
}

QRect ShowColorRemap::rowRect(int row) const
{
    const auto node = list->at(row);
    if (!node)
        return QRect();
    // The second point is the bottom right pixel and belongs to the rectangle. Row 0 without node
    // colours therefore reaches from 0,0 to 59,26 and is 60 wide and 27 high; each node colour
    // adds one column pitch.
    return QRect(QPoint(0, rowPitch * row), QPoint(columnPitch * node->count + 59, rowPitch * row + 26));
}

// The area grows here but does not shrink; after removals it keeps its size until reset. For a
// missing row the empty rectangle gives a width of 0, and the column pitch is used instead.
void ShowColorRemap::growToRow(int row)
{
    const int neededWidth = std::max(rowRect(row).right() + 1, columnPitch);
    const int neededHeight = rowPitch * (row + 1);
    contentsWidth = std::max(contentsWidth, neededWidth);
    contentsHeight = std::max(contentsHeight, neededHeight);
    inner->resize(contentsWidth, contentsHeight);
    inner->update();
}

void ShowColorRemap::insertMainColor(int colour)
{
    int row;
    if (list->findMainColor(colour, row)) {
        // The colour already has a row, so that row is selected as if its main cell had been
        // clicked. The left button is passed to keep the menu from opening.
        handleClick(row, 0, Qt::LeftButton, QPoint());
        return;
    }
    list->insertMainColor(colour);
    m_currentRow = list->size() - 1;
    growToRow(m_currentRow);
    ++m_rowCount;
}

void ShowColorRemap::insertNodeColor(int colour)
{
    if (!list->at(m_currentRow))
        return;
    list->insertNodeColor(m_currentRow, colour);
    growToRow(m_currentRow);
}

// Frees the row's node colours first, then removes the row, and sends colorRemoved last. That
// order matters, because the receiver of colorRemoved rebuilds the map from the list and must no
// longer find the row there.
void ShowColorRemap::removeMainColorPos(int row)
{
    const auto node = list->at(row);
    if (!node)
        return;
    for (int k = 0; k < node->count; ++k)
        emit nodeColorSig(node->nodeColors[k]);
    list->removeRow(row);
    // Removing the current row selects the one before it, or the new first row when it was row 0.
    // With row 3 current and row 1 removed, the index drops to 2 and still names the same row.
    if (m_currentRow == row && m_currentRow > 0)
        --m_currentRow;
    else if (m_currentRow > row)
        --m_currentRow; // keeps the same row selected
    --m_rowCount;
    inner->update();
    emit colorRemoved();
}

// Sends no signals for the dropped colours; the dialog sets the palette's shown colours itself
// after calling this for an indexed layer.
void ShowColorRemap::reset()
{
    list->clear();
    m_currentRow = 0;
    m_rowCount = 0;
    contentsWidth = contentsHeight = 0;
    inner->resize(0, 0);
    inner->update();
}

// Acts on the current row, which the right click that opened the menu has just selected.
void ShowColorRemap::rMenuClicked()
{
    removeMainColorPos(m_currentRow);
}

void ShowColorRemap::handleClick(int row, int column, Qt::MouseButton button, const QPoint &globalPos)
{
    const auto node = list->at(row);
    if (!node)
        return;
    if (column == 0) {
        const int old = m_currentRow;
        m_currentRow = row;
        // Both main cells are redrawn, since the sunken frame that marks the current row moves
        // from one to the other.
        inner->repaint(QRect(0, rowPitch * old, cellSize, cellSize));
        inner->repaint(QRect(0, rowPitch * row, cellSize, cellSize));
        if (button == Qt::RightButton)
            rMenu->popup(globalPos);
        return;
    }
    // Column 0 is the main colour and column 1 the arrow, so node colours start at column 2: a
    // click in column 4 means k = 2. A click on the arrow gives -1 and does nothing.
    const int k = column - 2;
    if (k < 0 || k >= node->count)
        return;
    const int colour = node->nodeColors[k];
    // Taken before the removal, because the row is one column narrower afterwards and the cell
    // that becomes free at its end would keep its old picture.
    const QRect before = rowRect(row);
    list->removeNodeColor(row, colour);
    inner->repaint(before);
    emit nodeColorSig(colour);
    emit colorRemoved();
}

void ShowColorRemap::contentsMousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->localPos().toPoint();
    // Integer division rounds towards zero, so a small negative position would otherwise count as
    // row or column 0.
    if (p.x() < 0 || p.y() < 0)
        return;
    handleClick(p.y() / rowPitch, p.x() / columnPitch, e->button(), e->screenPos().toPoint());
}

void ShowColorRemap::drawCellText(QPainter *painter, const QRect &cell, int index)
{
    const QRgb c = colorOf(index);
    // Picks a text colour that stands out: the three channels add up to at most 765, and sums
    // above 380 get black. Yellow gives 510 and black text, pure green 255 and white text.
    painter->setPen(qRed(c) + qGreen(c) + qBlue(c) > 380 ? Qt::black : Qt::white);
    painter->drawText(cell, Qt::AlignCenter, QStringLiteral("%1").arg(index + getFirstPaletteColor()));
}

// Draws just the columns that the clip touches. The row must exist, which drawContents ensures by
// skipping rows whose clipped rectangle is empty.
void ShowColorRemap::paintRow(QPainter *painter, int row, const QRect &clip)
{
    const auto node = list->at(row);
    const int first = clip.left() / columnPitch;
    const int last = clip.right() / columnPitch;
    const int y = rowPitch * row;
    painter->save();
    painter->setClipRect(clip);
    if (first == 0) {
        const QBrush fill{QColor(colorOf(node->mainColor))};
        qDrawShadeRect(painter, 0, y, cellSize, cellSize, palette(), row == m_currentRow, 2, 0, &fill);
        drawCellText(painter, QRect(0, y, cellSize, cellSize), node->mainColor);
    }
    if (first <= 1 && last >= 1 && !arrow.isNull())
        painter->drawPixmap(columnPitch, y, arrow);
    // The row rectangle is wider than its cells, so the loop also has to stop at the node count
    // and not just at the last clipped column.
    for (int c = std::max(first, 2); c <= last && c - 2 < node->count; ++c) {
        const int colour = node->nodeColors[c - 2];
        const QRect cell(columnPitch * c, y, cellSize, cellSize);
        painter->fillRect(cell, QColor(colorOf(colour)));
        drawCellText(painter, cell, colour);
    }
    painter->restore();
}

void ShowColorRemap::drawContents(QPainter *painter, const QRect &update)
{
    painter->fillRect(update, palette().color(QPalette::Window));
    for (int r = 0; r < list->size(); ++r) {
        const QRect clip = rowRect(r).intersected(update);
        if (!clip.isEmpty())
            paintRow(painter, r, clip);
    }
}

// ---- the dialog ------------------------------------------------------------

void Ui::ColorRemapDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("ColorRemapDialogUI"));
    dialog->resize(460, 263);
    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(3);
    vboxLayout->setContentsMargins(5, 5, 5, 5);

    hboxLayout = new QHBoxLayout;
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(5);
    hboxLayout->setContentsMargins(2, 2, 2, 2);
    gbSelCol = new QGroupBox(dialog);
    gbSelCol->setObjectName(QStringLiteral("gbSelCol"));
    gbRemapCol = new QGroupBox(dialog);
    gbRemapCol->setObjectName(QStringLiteral("gbRemapCol"));
    hboxLayout->addWidget(gbSelCol);
    hboxLayout->addWidget(gbRemapCol);
    vboxLayout->addLayout(hboxLayout);

    hboxLayout1 = newFormButtonRow("hboxLayout1");
    btnOk = addFormButton(dialog, hboxLayout1, "btnOk");
    btnPreview = addFormButton(dialog, hboxLayout1, "btnPreview");
    btnCancel = addFormButton(dialog, hboxLayout1, "btnCancel");
    vboxLayout->addLayout(hboxLayout1);
}

ColorRemapDialog::ColorRemapDialog(QWidget *parent, const char *name, KanvoxDoc *doc_) : QDialog(parent), doc(doc_)
{
    setupUi(this);
    setObjectName(QString::fromLatin1(name ? name : "ColorRemapDialogUI"));
    setWindowTitle(getMessage(194));
    // Marks every index as shown until updateFromLayer passes these flags to usedColors for an
    // indexed layer.
    std::fill(std::begin(shownFlags), std::end(shownFlags), uint8_t(1));

    colSelect = new ColorPalette(gbSelCol, "colSelect");
    auto *selLayout = new NoMarginColumn(gbSelCol);
    selLayout->addWidget(colSelect);
    colRemap = new ShowColorRemap(gbRemapCol, "colRemap");
    auto *remapLayout = new NoMarginColumn(gbRemapCol);
    remapLayout->addWidget(colRemap);

    gbSelCol->setTitle(getMessage(193));
    gbRemapCol->setTitle(getMessage(192));
    btnOk->setText(getMessage(3));
    btnPreview->setText(getMessage(msgPreview));
    btnCancel->setText(getMessage(86));

    connect(colSelect, &ColorPalette::colorChanged, this, &ColorRemapDialog::insertNodeColor);
    connect(colRemap, &ShowColorRemap::nodeColorSig, this, &ColorRemapDialog::colorFromRemap);
    listenToLayer(true);
    connect(btnOk, &QPushButton::clicked, this, &ColorRemapDialog::okClicked);
    connect(btnCancel, &QPushButton::clicked, this, &ColorRemapDialog::cancelClicked);
    connect(btnPreview, &QPushButton::clicked, this, &ColorRemapDialog::previewClicked);
    connect(colRemap, &ShowColorRemap::colorRemoved, this, &ColorRemapDialog::doUpdate);
    setWindowTitle(getMessage(194));
}

void ColorRemapDialog::listenToLayer(bool on)
{
    if (!doc)
        return;
    if (on)
        connect(doc, &KanvoxDoc::layerChanged, this, &ColorRemapDialog::layerChangedSlot, Qt::UniqueConnection);
    else
        disconnect(doc, &KanvoxDoc::layerChanged, this, &ColorRemapDialog::layerChangedSlot);
}

bool ColorRemapDialog::currentLayerIndexed() const
{
    const Layer *l = doc ? doc->currentLayer() : nullptr;
    return l && l->imageBuf.type() == CMAP;
}

void ColorRemapDialog::setColorTable(const QRgb *table, int n)
{
    colSelect->setColorTable(table, n);
    colRemap->setColorTable(table, n);
}

void ColorRemapDialog::showForCurrentLayer()
{
    // Set first, as updateFromLayer does nothing while the dialog is inactive.
    active = true;
    updateFromLayer();
    doc->setProtectLayer(true, false);
    show();
}

void ColorRemapDialog::updateFromLayer()
{
    if (!active)
        return;
    // The rows hold indices into the colour table seen so far, which mean nothing for another
    // image, so they go before the new table is loaded.
    colRemap->reset();
    previewActive = false;
    btnPreview->setText(getMessage(msgPreview));
    const bool indexed = currentLayerIndexed();
    btnOk->setEnabled(indexed);
    btnPreview->setEnabled(indexed);
    // The palette and the rows always show the current layer's colours; a
    // layer without a colour map has none to offer.
    if (!indexed) {
        setColorTable(nullptr, 0);
        return;
    }
    Layer *l = doc->currentLayer();
    setColorTable(l->imageBuf.colorTable(), l->imageBuf.numColors());
    int used = 0;
    // The flags from the usage count decide what the palette offers, so the choice follows the
    // colours the image really uses.
    l->usedColors(shownFlags, used);
    colSelect->setShownColors(shownFlags);
}

void ColorRemapDialog::insertMainColor(int index)
{
    colRemap->insertMainColor(index);
}

// Without a row there is no target for the colour, so the pick is ignored and the palette stays as
// it is. Otherwise the index is hidden after being added, which keeps it from being picked for a
// second row.
void ColorRemapDialog::insertNodeColor(QRgb, int index)
{
    if (colRemap->isEmpty())
        return;
    const int row = colRemap->currentRow();
    colRemap->rows().insertNodeColor(row, index);
    colRemap->growToRow(row);
    colSelect->hideColor(index);
    if (previewActive)
        updatePreview();
}

void ColorRemapDialog::colorFromRemap(int index)
{
    colSelect->showColor(index);
}

void ColorRemapDialog::layerChangedSlot(Layer *layer)
{
    if (layer)
        updateFromLayer();
}

void ColorRemapDialog::applyRemap(bool preview)
{
    if (!currentLayerIndexed())
        return;
    ColorIndexMap map;
    // A layerChanged sent while remapping would run updateFromLayer and throw away the rows this
    // map comes from.
    listenToLayer(false);
    colRemap->fillColorIndexMap(map);
    // Undo has to be recorded while the layer still has its old pixels; a preview leaves the undo
    // store untouched.
    if (!preview)
        doc->putUndoStack(ChangeLayerImage);
    doc->remapCurrentLayerPixels(map.data(), preview);
    listenToLayer(true);
}

void ColorRemapDialog::previewClicked()
{
    if (previewActive) {
        endPreview(true);
        return;
    }
    btnPreview->setText(getMessage(msgPreviewRunning));
    previewActive = true;
    applyRemap(true);
}

// A remap merges colours and cannot be reversed from its result: once 9 has become 5, those pixels
// look like the ones that were 5 before. Taking 9 out of the row therefore needs the unmapped
// image first.
void ColorRemapDialog::updatePreview()
{
    listenToLayer(false);
    // Drawn from the committed image; without memory to copy it back the
    // preview shown stays.
    const bool restored = doc->finishColorPreview(false, false);
    listenToLayer(true);
    if (restored)
        applyRemap(true);
}

// Listening is off while the image is restored, so the rows survive and the preview can be
// switched on again.
void ColorRemapDialog::endPreview(bool emitChange)
{
    listenToLayer(false);
    doc->finishColorPreview(false, emitChange);
    btnPreview->setText(getMessage(msgPreview));
    previewActive = false;
    listenToLayer(true);
}

void ColorRemapDialog::okClicked()
{
    ColorIndexMap map;
    // Worked out before the commit, since the rows are gone after it. A row of 5 that holds just 5
    // moves nothing; a preview running with such rows is ended instead of committed.
    colRemap->fillColorIndexMap(map);
    // Rows that move no index leave the layer and the undo store alone.
    const bool changes = !isIdentity(map) && currentLayerIndexed();
    if (previewActive) {
        if (changes) {
            doc->putUndoStack(ChangeLayerImage);
            // Its layer change reaches layerChangedSlot, which empties the rows.
            doc->commitCurrentLayer();
        } else {
            endPreview(true);
        }
    } else if (changes) {
        applyRemap(false);
    }
    // Runs onHide through closeEvent. A committed preview has cleared previewActive by then, so it
    // is not rolled back.
    close();
}

void ColorRemapDialog::cancelClicked()
{
    close();
}

// Follows the removal of a node colour or a whole row, when the list already has its new state.
void ColorRemapDialog::doUpdate()
{
    if (previewActive)
        updatePreview();
}

void ColorRemapDialog::onHide()
{
    if (!active)
        return;
    // Cleared first, so the second call that follows when closing also hides the dialog returns at
    // once, and updateFromLayer ignores changes from here on. A preview still running at this
    // point was not accepted and is rolled back.
    active = false;
    doc->setProtectLayer(false, false);
    if (previewActive)
        endPreview(true);
}

void ColorRemapDialog::hideEvent(QHideEvent *e)
{
    onHide();
    QDialog::hideEvent(e);
}

void ColorRemapDialog::closeEvent(QCloseEvent *e)
{
    onHide();
    QDialog::closeEvent(e);
}
