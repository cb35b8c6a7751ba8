// The contour dialog: the direction set and its styles, the arguments OK
// passes for each contour type, the options shown and the undo entries.
#include "LayerOpsFixture.h"

#include "dialogs/DialogContour.h"
#include "document/Layer.h"
#include "panels/ColPaletteDlg.h"
#include "panels/ColorButton.h"

#include <QTest>

#include <gtest/gtest.h>

#include <new>

using namespace layerops;

namespace {

// Compared as a whole string with a button's style sheet, so a change of order, spacing or line
// breaks in the dialog's text fails the tests even if the button looks the same.
const char *const selected = "background-color: rgb(210, 200, 10);\nborder-width: 1px;\nborder-color: black;\n"
                             "border-style: solid;\nborder-radius: 5;\n";

// Keeps the arguments of each document call; the document still runs.
class RecordingContour : public DialogContour {
public:
    using DialogContour::DialogContour;
    std::vector<GrowArgs> grows;
    std::vector<AroundArgs> arounds;

protected:
    // The arguments are stored before the base call, so a test sees what the dialog passed
    // whatever the document then does with it.
    void growContour(const GrowArgs &a) override
    {
        grows.push_back(a);
        DialogContour::growContour(a);
    }
    void contourAround(const AroundArgs &a) override
    {
        arounds.push_back(a);
        DialogContour::contourAround(a);
    }
};

// A 9 x 9 indexed main layer, the panel showing it with colour 3 selected,
// and the dialog.
struct Contour {
    // The order of these members matters: the panel is built with the address of the document, and
    // the dialog with the addresses of both.
    Doc d;
    ColPaletteDlg panel{nullptr, "ColorPalette", &d.doc};
    RecordingContour dlg{nullptr, "ContouR Dialog", &d.doc, &panel};
    explicit Contour(int depth = 8) : d(9, 9, depth)
    {
        // The main layer was made before the panel existed, so it is handed over here before a
        // colour is picked from its table. Clearing undo last drops what the set-up recorded, and
        // the tests then count only entries of their own.
        panel.layerChangedSlot(d.doc.currentLayer());
        panel.setColorPos(3);
        d.undo.clear();
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    // The text of a button whose direction is off. It differs from the selected text only in the
    // background, which is read from the dialog's normalColor at the time of the call.
    QString unselected() const
    {
        return QStringLiteral("background-color: rgb(%1, %2, %3);\nborder-width: 1px;\nborder-color: black;\n"
                              "border-style: solid;\nborder-radius: 5;\n")
            .arg(dlg.normalColor.red())
            .arg(dlg.normalColor.green())
            .arg(dlg.normalColor.blue());
    }
    std::vector<QPushButton *> straight() const { return {dlg.btnLeft, dlg.btnRight, dlg.btnUp, dlg.btnDown}; }
    std::vector<QPushButton *> diagonal() const
    {
        return {dlg.btnLeftUp, dlg.btnLeftDown, dlg.btnRightUp, dlg.btnRightDown};
    }
    // Gives -1 when no around call was recorded, because 0 is a real result: the set of directions
    // after btnClear.
    int lastDirections() const { return dlg.arounds.empty() ? -1 : dlg.arounds.back().directions; }
};

bool sameGrow(const DialogContour::GrowArgs &a, const DialogContour::GrowArgs &b)
{
    return a.colour == b.colour && a.directions == b.directions && a.thickX == b.thickX && a.thickY == b.thickY &&
           a.angle == b.angle && a.shade == b.shade && a.lines == b.lines && a.gradient == b.gradient &&
           a.bidirectional == b.bidirectional && a.repeat == b.repeat;
}

} // namespace

// The set is a bit mask: the straight directions fill the low four bits (15), the diagonal ones
// the high four (240). The tests pin left to 1, up to 4 and right-down to 128.
TEST(ContourDialog, DirectionButtonsSetTheDirectionsAndTheirStyles)
{
    Contour c;
    c.click(c.dlg.btnOK);
    EXPECT_EQ(c.lastDirections(), 255) << "all eight after construction";
    for (QPushButton *b : c.straight())
        EXPECT_EQ(b->styleSheet().toStdString(), selected);

    c.click(c.dlg.btnClear);
    c.click(c.dlg.btnOK);
    EXPECT_EQ(c.lastDirections(), 0);
    EXPECT_EQ(c.dlg.arounds.size(), 2u) << "a clear set still runs";
    for (QPushButton *b : c.diagonal())
        EXPECT_EQ(b->styleSheet(), c.unselected());

    c.click(c.dlg.btnUp);
    EXPECT_EQ(c.dlg.directions, 4);
    EXPECT_EQ(c.dlg.btnUp->styleSheet().toStdString(), selected);
    // A second click on the same button takes its bit out again: 4 goes back to 0.
    c.click(c.dlg.btnUp);
    EXPECT_EQ(c.dlg.directions, 0);
    EXPECT_EQ(c.dlg.btnUp->styleSheet(), c.unselected());

    c.click(c.dlg.btnCross);
    EXPECT_EQ(c.dlg.directions, 15);
    for (QPushButton *b : c.straight())
        EXPECT_EQ(b->styleSheet().toStdString(), selected);
    for (QPushButton *b : c.diagonal())
        EXPECT_EQ(b->styleSheet(), c.unselected());
    // The group buttons replace the set and do not add to it. After btnCross left 15, btnDiag must
    // give 240, not 255.
    c.click(c.dlg.btnDiag);
    EXPECT_EQ(c.dlg.directions, 240);
    for (QPushButton *b : c.straight())
        EXPECT_EQ(b->styleSheet(), c.unselected());
    c.click(c.dlg.btnRightDown);
    // Right-down was on, so the click removes it: 240 - 128 = 112.
    EXPECT_EQ(c.dlg.directions, 112);
    c.click(c.dlg.btnAll);
    EXPECT_EQ(c.dlg.directions, 255);
}

// Growing a colour and drawing around that same colour are one operation. The test records a type
// 1 call with settings moved off their defaults, then expects type 0 to make an equal grow call
// and no around call.
TEST(ContourDialog, AroundItsOwnColourGrowsExactlyAsTypeOne)
{
    Contour c;
    c.dlg.sbThickX->setValue(3);
    c.dlg.sbThickY->setValue(2);
    c.dlg.sbAngle->setValue(45);
    c.dlg.cbShade->setChecked(true);
    c.dlg.cbRepeat->setChecked(false);
    c.dlg.cbLines->setChecked(true);
    c.dlg.cbGradient->setChecked(true);
    c.dlg.cbBidirectional->setChecked(true);
    c.click(c.dlg.btnLeft);
    c.dlg.typeSelect(1);
    c.click(c.dlg.btnOK);
    ASSERT_EQ(c.dlg.grows.size(), 1u);
    // A copy, not a reference: the second OK appends to grows, which may move its elements, and g
    // is still compared after that.
    const DialogContour::GrowArgs g = c.dlg.grows[0];
    EXPECT_EQ(g.colour, 3);
    // All eight directions less left: 255 - 1 = 254.
    EXPECT_EQ(g.directions, 254);
    EXPECT_EQ(g.thickX, 3);
    EXPECT_EQ(g.thickY, 2);
    EXPECT_EQ(g.angle, 45);
    EXPECT_TRUE(g.shade && g.lines && g.gradient && g.bidirectional);
    EXPECT_FALSE(g.repeat);

    c.dlg.typeSelect(0);
    // A right click loads the panel's colour into the button. That is index 3, the colour being
    // grown, which turns the next OK into a grow call.
    QTest::mouseClick(c.dlg.colAround, Qt::RightButton);
    ASSERT_EQ(c.dlg.colAround->colorIndex(), 3);
    c.click(c.dlg.btnOK);
    ASSERT_EQ(c.dlg.grows.size(), 2u);
    EXPECT_TRUE(c.dlg.arounds.empty());
    EXPECT_TRUE(sameGrow(c.dlg.grows[1], g));
}

TEST(ContourDialog, AroundArgumentsAndTheWithColourRow)
{
    Contour c;
    // Indices 1 and 2 differ from each other and from the panel's 3, so arguments passed in the
    // wrong place would show.
    c.dlg.colAround->setColor(qRgb(1, 1, 1), 1);
    c.dlg.colWith->setColor(qRgb(2, 2, 2), 2);
    c.dlg.cbInto->setChecked(true);
    c.dlg.sbThickX->setValue(4);
    c.dlg.show();
    ASSERT_TRUE(c.dlg.cbAll->isChecked());
    // isHidden tells whether the widget itself was hidden, not whether a parent is, so these
    // checks see the dialog's own choice for the row.
    EXPECT_TRUE(c.dlg.lbCol2->isHidden());
    EXPECT_TRUE(c.dlg.colWith->isHidden());
    c.click(c.dlg.btnOK);
    ASSERT_EQ(c.dlg.arounds.size(), 1u);
    // This reference holds only until the next OK, whose append may move the elements. The later
    // check reads back() afresh.
    const DialogContour::AroundArgs &a = c.dlg.arounds[0];
    EXPECT_EQ(a.colour, 3);
    EXPECT_EQ(a.aroundColour, 1);
    EXPECT_EQ(a.withColour, 2);
    EXPECT_FALSE(a.withOnly) << "any colour takes the contour";
    EXPECT_TRUE(a.into);
    EXPECT_EQ(a.thickX, 4);
    EXPECT_EQ(a.thickY, 1);

    c.dlg.cbAll->setChecked(false);
    EXPECT_FALSE(c.dlg.lbCol2->isHidden());
    EXPECT_FALSE(c.dlg.colWith->isHidden());
    c.click(c.dlg.btnOK);
    EXPECT_TRUE(c.dlg.arounds.back().withOnly);

    // The grow type has no colour group; the around type shows it again
    // with the with-row as cbAll says.
    c.dlg.typeSelect(1);
    EXPECT_TRUE(c.dlg.gbColors->isHidden());
    EXPECT_FALSE(c.dlg.cbRepeat->isHidden());
    c.dlg.typeSelect(0);
    EXPECT_FALSE(c.dlg.gbColors->isHidden());
    EXPECT_FALSE(c.dlg.colWith->isHidden());
    EXPECT_TRUE(c.dlg.cbRepeat->isHidden());
}

// An option needs a width above one pixel and, for some, a check box as well: lines need repeat
// off, while the angle, its label and the bidirectional box need the gradient on.
TEST(ContourDialog, WidthOptionsShowOnlyAboveOnePixel)
{
    Contour c;
    c.dlg.show();
    const std::vector<QWidget *> options = {c.dlg.cbRepeat, c.dlg.cbShade, c.dlg.cbLines,        c.dlg.cbGradient,
                                            c.dlg.sbAngle,  c.dlg.lbAngle, c.dlg.cbBidirectional};
    for (QWidget *w : options)
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    // One width above 1 is enough; sbThickX is left alone.
    c.dlg.sbThickY->setValue(2);
    for (QWidget *w : {static_cast<QWidget *>(c.dlg.cbRepeat), static_cast<QWidget *>(c.dlg.cbShade),
                       static_cast<QWidget *>(c.dlg.cbGradient)})
        EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_TRUE(c.dlg.cbLines->isHidden()) << "repeat is checked";
    EXPECT_TRUE(c.dlg.sbAngle->isHidden()) << "no gradient";
    c.dlg.cbRepeat->setChecked(false);
    EXPECT_FALSE(c.dlg.cbLines->isHidden());
    c.dlg.cbGradient->setChecked(true);
    EXPECT_FALSE(c.dlg.sbAngle->isHidden());
    EXPECT_FALSE(c.dlg.lbAngle->isHidden());
    EXPECT_FALSE(c.dlg.cbBidirectional->isHidden());
    // The gradient is still checked and repeat still off here, so it is the width alone that hides
    // the options again.
    c.dlg.sbThickY->setValue(1);
    for (QWidget *w : options)
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    // The spin boxes keep to their ranges.
    c.dlg.sbThickX->setValue(0);
    c.dlg.sbAngle->setValue(300);
    EXPECT_EQ(c.dlg.sbThickX->value(), 1);
    EXPECT_EQ(c.dlg.sbAngle->value(), 270);
}

TEST(ContourDialog, ColourButtonsTakeThePanelsColourOnlyWithATable)
{
    Contour c;
    c.dlg.takeColorsFromPalette();
    EXPECT_TRUE(c.dlg.isVisible());
    EXPECT_EQ(c.dlg.colAround->colorIndex(), 3);
    EXPECT_EQ(c.dlg.colWith->colorIndex(), 3);
    EXPECT_EQ(c.dlg.colAround->color().rgb(), c.d.layer(0)->imageBuf.color(3));

    Layer *rgb = nullptr;
    KanvoxImage piece = rgbImage(4, 4);
    ASSERT_TRUE(c.d.doc.createNewLayer(piece, nullptr, 0, 0));
    rgb = c.d.doc.currentLayer();
    c.panel.layerChangedSlot(rgb);
    // Index 7 and this grey serve as a marker. The panel now shows a layer without a colour table,
    // so neither the right click nor newDocSig may replace them.
    c.dlg.colAround->setColor(qRgb(9, 9, 9), 7);
    QTest::mouseClick(c.dlg.colAround, Qt::RightButton);
    EXPECT_EQ(c.dlg.colAround->colorIndex(), 7);
    EXPECT_EQ(c.dlg.colAround->color(), QColor(qRgb(9, 9, 9)));
    emit c.d.doc.newDocSig();
    EXPECT_EQ(c.dlg.colAround->colorIndex(), 7);
}

TEST(ContourDialog, OkRecordsOneEntryOnlyWhereItCanDraw)
{
    Contour c;
    c.dlg.typeSelect(1);
    Layer *main = c.d.layer(0);
    // A single seed pixel in the panel's colour 3, in the middle of the 9 x 9 image with room to
    // grow on all sides. The committed image is given the same pixel.
    main->imageBuf.scanLine(4)[4] = 3;
    main->origBuf = main->imageBuf.clone();
    c.click(c.dlg.btnOK);
    c.click(c.dlg.btnOK);
    EXPECT_EQ(c.d.undo, (std::vector<std::pair<Layer *, int>>{{main, ChangeLayerImage}, {main, ChangeLayerImage}}));
    int grown = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            grown += main->imageBuf.scanLine(y)[x] == 3;
    // The seed counts as one itself, so only a larger number proves growth.
    EXPECT_GT(grown, 1) << "the document grew the colour";

    // On a 24-bit layer OK stops before the document call, so grows stays empty as well as undo.
    Contour rgb(24);
    rgb.dlg.typeSelect(1);
    rgb.click(rgb.dlg.btnOK);
    EXPECT_TRUE(rgb.d.undo.empty());
    EXPECT_TRUE(rgb.dlg.grows.empty());
}

// Each pointer is tried as null while the other is valid, so one check cannot stand in for the
// other. The constructor reports both with std::bad_alloc.
TEST(ContourDialog, RefusesANullDocumentOrPanel)
{
    Doc d;
    ColPaletteDlg panel(nullptr, "ColorPalette", &d.doc);
    EXPECT_THROW(DialogContour(nullptr, "c", nullptr, &panel), std::bad_alloc);
    EXPECT_THROW(DialogContour(nullptr, "c", &d.doc, nullptr), std::bad_alloc);
}
