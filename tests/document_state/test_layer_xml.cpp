// layer.xml: the element form of each value and the document's reading of
// damaged or hostile files.
#include "document/LayerXml.h"

#include "StateTestUtil.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDir>
#include <QFile>

#include <functional>

namespace {

// Checks the text form of single values first, then that of whole layers. The value tests write an
// element under a small root, or parse a literal one, and read it back by name from that root. The
// document tests share a fixture that fills a KanvoxDoc, edits one element of a layer's XML and
// reads the result into a new layer that already holds the source's images, since the XML carries
// none. The last two tests deal with seed files: a disabled one writes them from live layers, the
// other reads the stored ones into a layer on the same kind of image.
QDomElement parse(QDomDocument &d, const QString &xml)
{
    EXPECT_TRUE(d.setContent(xml)) << xml.toStdString();
    return d.documentElement();
}

// Joins the named attributes in the order asked for, so one string comparison checks names and
// values together. A missing attribute shows as "?" and can't pass for an empty one.
QString attrs(const QDomElement &e, std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << e.attribute(QLatin1String(n), QStringLiteral("?"));
    return out.join(QLatin1Char(' '));
}

TEST(LayerXmlValues, RecordsWriteTheirAttributesAndReadBack)
{
    QDomDocument d;
    QDomElement root = d.createElement(QStringLiteral("r"));
    d.appendChild(root);

    const QRect rect(10, 20, 5, 3);
    QDomElement e = xmlWriteValue(d, rect, QStringLiteral("pos"));
    // QRect's bottom and right are the last pixel inside: 20 + 3 - 1 = 22 and 10 + 5 - 1 = 14.
    EXPECT_EQ(attrs(e, {"top", "bottom", "left", "right"}), QStringLiteral("20 22 10 14"));
    root.appendChild(e);
    // A null QRect has right and bottom one less than left and top, here -1, so the reader has to
    // take negative edges and must not refuse the rectangle as empty.
    root.appendChild(xmlWriteValue(d, QRect(), QStringLiteral("nullRect")));
    QRect r;
    ASSERT_TRUE(xmlReadValue(r, root, QStringLiteral("pos")));
    EXPECT_EQ(r, rect);
    ASSERT_TRUE(xmlReadValue(r, root, QStringLiteral("nullRect")));
    EXPECT_TRUE(r.isNull());
    EXPECT_FALSE(xmlReadValue(r, root, QStringLiteral("missing")));

    // Doubles come back bit for bit.
    const QTransform affine(1.0 / 3, 0.1 + 0.2, 1e-7, -2.5, 7, -8);
    e = xmlWriteAffine(d, affine, QStringLiteral("transMatrix"));
    // The shortest digits that give the same double again; fewer would read back as another
    // number.
    EXPECT_EQ(e.attribute(QStringLiteral("m11")), QStringLiteral("0.3333333333333333"));
    // The affine form leaves out the third column, which is fixed at 0 0 1 for such a matrix.
    EXPECT_FALSE(e.hasAttribute(QStringLiteral("m33")));
    root.appendChild(e);
    e = xmlWriteAffine(d, QTransform(), QStringLiteral("identity"));
    EXPECT_EQ(attrs(e, {"m11", "m12", "m21", "m22", "dx", "dy"}), QStringLiteral("1 0 0 1 0 0"));
    QTransform t;
    ASSERT_TRUE(xmlReadAffine(t, root, QStringLiteral("transMatrix")));
    EXPECT_EQ(t, affine);
    // The sum is 0.30000000000000004, not 0.3, so a writer that rounds to 15 digits would fail
    // here.
    EXPECT_EQ(t.m12(), 0.1 + 0.2);

    // m13 and m23 are not zero, so the six affine attributes can't hold this matrix. The equality
    // below shows that the same writer and reader still carry the full matrix when it is needed.
    const QTransform perspective(1, 0, 0.001, 0, 1, 0.002, 5, -2, 1);
    root.appendChild(xmlWriteAffine(d, perspective, QStringLiteral("persp")));
    ASSERT_TRUE(xmlReadAffine(t, root, QStringLiteral("persp")));
    EXPECT_EQ(t, perspective);

    // The general matrix form names the offsets m31 and m32 where the affine form has dx and dy,
    // and it does write m33.
    e = xmlWriteValue(d, QTransform::fromTranslate(5, -2), QStringLiteral("m"));
    EXPECT_EQ(attrs(e, {"m31", "m32", "m33"}), QStringLiteral("5 -2 1"));
    root.appendChild(e);
    ASSERT_TRUE(xmlReadValue(t, root, QStringLiteral("m")));
    EXPECT_EQ(t, QTransform::fromTranslate(5, -2));

    // The channels are stored as they are, not multiplied by alpha: blue stays 16 with alpha 128.
    e = xmlWriteColour(d, qRgba(255, 0, 16, 128), QStringLiteral("fgCol"));
    EXPECT_EQ(attrs(e, {"red", "green", "blue", "alpha"}), QStringLiteral("255 0 16 128"));

    Tile tile;
    // Only posMain is set, yet posSecond is written too. The reader depends on it: a Tile element
    // without posSecond is refused in DamagedRecordsFail.
    tile.posMain = QRect(0, 0, 4, 4);
    e = xmlWriteValue(d, tile, QStringLiteral("Tile"));
    EXPECT_EQ(attrs(e, {"visible", "mirrorHor", "mirrorVert", "secondHor"}), QStringLiteral("1 0 0 0"));
    EXPECT_FALSE(e.firstChildElement(QStringLiteral("posMain")).isNull());
    EXPECT_FALSE(e.firstChildElement(QStringLiteral("posSecond")).isNull());
}

TEST(LayerXmlValues, DamagedRecordsFail)
{
    // The readers differ in value type, so each is wrapped in a function from element to bool. The
    // value itself is dropped, as only the failure counts here.
    auto colour = [](const QDomElement &r) { QRgb v; return xmlReadColour(v, r, QStringLiteral("v")); };
    auto polygon = [](const QDomElement &r) { QPolygon v; return xmlReadValue(v, r, QStringLiteral("v")); };
    auto rect = [](const QDomElement &r) { QRect v; return xmlReadValue(v, r, QStringLiteral("v")); };
    auto tiles = [](const QDomElement &r) { std::vector<Tile> v; return xmlReadValue(v, r, QStringLiteral("v")); };
    struct Case {
        const char *xml;
        std::function<bool(const QDomElement &)> read;
    };
    // Each case has one fault: no alpha, a fraction where an integer belongs, a number beyond 32
    // bits, an empty attribute, no element of the wanted name, a Tile without posSecond, and an
    // elem with nothing in it. The polygon's first point is good, so one bad item has to fail the
    // whole list.
    const Case cases[] = {
        {"<r><v red='1' green='2' blue='3'/></r>", colour},
        {"<r><v><elem><QPoint x='1' y='2'/></elem><elem><QPoint x='3' y='4.5'/></elem></v></r>", polygon},
        {"<r><v top='1' bottom='2' left='3' right='99999999999'/></r>", rect},
        {"<r><v top='' bottom='2' left='3' right='4'/></r>", rect},
        {"<r><x top='1' bottom='2' left='3' right='4'/></r>", rect},
        {"<r><v><elem><Tile visible='1' mirrorHor='0' mirrorVert='0' secondHor='0'>"
         "<posMain top='0' bottom='1' left='0' right='1'/></Tile></elem></v></r>",
         tiles},
        {"<r><v><elem/></v></r>", tiles},
    };
    for (const Case &c : cases) {
        QDomDocument d;
        EXPECT_FALSE(c.read(parse(d, QString::fromLatin1(c.xml)))) << c.xml;
    }
}

TEST(LayerXmlValues, ListsAndTheirNames)
{
    QDomDocument d;
    QDomElement root = d.createElement(QStringLiteral("r"));
    d.appendChild(root);

    uint8_t bools[256] = {};
    bools[7] = 1;
    QDomElement e = xmlWriteBools(d, bools, 256, QStringLiteral("transColors"));
    // appendChild returns the node it added, so its parent is the root again. The list is then
    // found by name from there, as a reader would find it.
    EXPECT_EQ(xmlListLength(root.appendChild(e).parentNode().toElement(), QStringLiteral("transColors")), 256);
    // Each flag sits in a bool element inside an item wrapper. The first one is 0 because only
    // entry 7 was set.
    EXPECT_EQ(e.firstChildElement().firstChildElement(QStringLiteral("bool")).text(), QStringLiteral("0"));

    const int32_t three = 3;
    // An optional integer gets the suffix -ptr and says in its nullptr attribute whether a value
    // follows. A null pointer writes no child; otherwise the child has the plain name, without the
    // suffix.
    e = xmlWriteIntPtr(d, nullptr, QStringLiteral("srcZoomX"));
    EXPECT_EQ(e.tagName(), QStringLiteral("srcZoomX-ptr"));
    EXPECT_EQ(e.attribute(QStringLiteral("nullptr")), QStringLiteral("true"));
    EXPECT_FALSE(e.hasChildNodes());
    e = xmlWriteIntPtr(d, &three, QStringLiteral("srcZoomX"));
    EXPECT_EQ(e.attribute(QStringLiteral("nullptr")), QStringLiteral("false"));
    EXPECT_EQ(e.firstChildElement(QStringLiteral("srcZoomX")).text(), QStringLiteral("3"));

    // Fractions are written in parentheses, with the sign on the numerator.
    EXPECT_EQ(xmlWriteValue(d, Fraction{3, 4}, QStringLiteral("f")).text(), QStringLiteral("(3/4)"));
    EXPECT_EQ(xmlWriteValue(d, Fraction{-1, 2}, QStringLiteral("f")).text(), QStringLiteral("(-1/2)"));

    // Nested dotted names.
    std::vector<std::vector<BSPR>> refs{{BSPR{17, 1}, BSPR{2, 0}}, {}};
    // Each dot in the name starts the next level of nesting. The outer list is
    // connectedBoundaryCache, its items hold polygon lists, and their items hold the pointRef
    // elements: one name part for each vector level, and the last for the record.
    e = xmlWriteValue(d, refs, QStringLiteral("connectedBoundaryCache.polygon.pointRef"));
    EXPECT_EQ(e.tagName(), QStringLiteral("connectedBoundaryCache"));
    const QDomElement ref =
        e.firstChildElement(QStringLiteral("elem")).firstChildElement(QStringLiteral("polygon")).firstChildElement(
            QStringLiteral("elem")).firstChildElement(QStringLiteral("pointRef"));
    // The point selector is written as a name, not a number: which_point 1 becomes Layer::POINT2.
    EXPECT_EQ(attrs(ref, {"index", "which_point"}), QStringLiteral("17 Layer::POINT2"));
    root.appendChild(e);
    std::vector<std::vector<BSPR>> back;
    ASSERT_TRUE(xmlReadValue(back, root, QStringLiteral("connectedBoundaryCache.polygon.pointRef")));
    // The second inner list is empty but still counts. Dropping it would shift the numbering of
    // the lists after it.
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0].size(), 2u);
    EXPECT_EQ(back[0][0].index, 17u);
    EXPECT_EQ(back[0][0].which_point, 1);

    std::vector<Tile> tiles;
    // This element is not appended to the root, so the read below looks for a list that isn't
    // there. That succeeds, where a missing rectangle fails.
    e = xmlWriteValue(d, tiles, QStringLiteral("tileList"));
    EXPECT_FALSE(e.hasChildNodes());
    EXPECT_TRUE(xmlReadValue(tiles, root, QStringLiteral("tileList"))); // missing: empty
}

TEST(LayerXmlValues, ListReadingSkipsOtherNodesAndKeepsSlots)
{
    QDomDocument d;
    // The comment and the loose text between the items take no slot, so the segment inside other
    // becomes item 1 and the last elem item 2.
    const QDomElement root = parse(
        d, QStringLiteral("<r><s><!-- c --><elem><BoundSeg x1='1' y1='2' x2='3' y2='4' open='0' visited='1'/></elem>"
                          "text<other><BoundSeg x1='5' y1='6' x2='7' y2='8' open='1' visited='0'/></other>"
                          "<elem><BoundSeg x1='9' y1='9' x2='9' y2='9' open='1' visited='1'/></elem></s>"
                          "<bad><elem><BoundSeg x1='1' y1='2' x2='3' y2='4' open='0' visited='1'/></elem>"
                          "<elem><BoundSeg x1='1' y1='2' x2='3' y2='4' open='0'/></elem></bad></r>"));
    BoundSeg segs[4];
    // A marker in the last slot shows whether a read with room for four touches an entry for which
    // the file has no item.
    segs[3].x1 = 42;
    // Room for two and three items in the file: the extra item is ignored, and the read still
    // succeeds.
    ASSERT_TRUE(xmlReadValue(segs, 2, root, QStringLiteral("s")));
    EXPECT_EQ(segs[0].x1, 1);
    EXPECT_FALSE(segs[0].open);
    EXPECT_EQ(segs[1].x1, 5); // any element name wraps an item
    EXPECT_EQ(segs[2].x1, 0); // beyond the count
    ASSERT_TRUE(xmlReadValue(segs, 4, root, QStringLiteral("s")));
    EXPECT_EQ(segs[2].x1, 9);
    EXPECT_EQ(segs[3].x1, 42); // no item: kept
    // The second segment lacks its visited attribute. A short list is accepted, but a damaged item
    // within the count fails the read.
    EXPECT_FALSE(xmlReadValue(segs, 3, root, QStringLiteral("bad")));
}

TEST(LayerXmlValues, TextValuesReadLikeAStream)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t value;
    };
    // Leading blanks are skipped and reading stops at the first character that doesn't fit, so "
    // 42abc" gives 42. The prefix chooses the base: 010 is octal 8 and 0x1f is 31. No digits at
    // all, or a value beyond 32 bits such as 4294967296 (2 to the power 32), is a failure.
    const Case ints[] = {{" 42abc", true, 42}, {"010", true, 8}, {"0x1f", true, 31}, {"-7", true, -7},
                         {"abc", false, 0},    {"", false, 0},   {"4294967296", false, 0}};
    for (const Case &c : ints) {
        QDomDocument d;
        const QDomElement root = parse(d, QStringLiteral("<r><v>%1</v></r>").arg(QLatin1String(c.text)));
        // None of the table's values is 99, so a read that reports success without storing
        // anything is caught.
        int32_t v = 99;
        EXPECT_EQ(xmlReadValue(v, root, QStringLiteral("v")), c.ok) << c.text;
        // The value is compared only after a successful read; what a failed one leaves in v is not
        // laid down here.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct FracCase {
        const char *text;
        bool ok;
        int64_t num, den;
    };
    // A bare number is taken over 1. Text without a number gives 0/1 and still succeeds, unlike
    // the integer "abc" above. A denominator of zero or below fails, so a fraction that was read
    // can be divided by.
    const FracCase fracs[] = {{"(3/4)", true, 3, 4}, {"7", true, 7, 1}, {"x", true, 0, 1}, {"(3/0)", false, 0, 1},
                              {"(3/-2)", false, 0, 1}};
    for (const FracCase &c : fracs) {
        QDomDocument d;
        const QDomElement root = parse(d, QStringLiteral("<r><v>%1</v></r>").arg(QLatin1String(c.text)));
        // Starts as 5/5, which no row expects, so both parts must really be written.
        Fraction f{5, 5};
        EXPECT_EQ(xmlReadValue(f, root, QStringLiteral("v")), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(f.numerator, c.num) << c.text;
            EXPECT_EQ(f.denominator, c.den) << c.text;
        }
    }
    QDomDocument d;
    // Enum names have to match exactly. h differs in the case of one letter and i has a leading
    // blank, which an integer would be allowed.
    const QDomElement root =
        parse(d, QStringLiteral("<r><s/><g>Layer::NormalView</g><h>layer::NormalView</h><i> Layer::NormalView</i>"
                                "<b><elem><bool>7</bool></elem><elem><bool>true</bool></elem></b>"
                                "<p-ptr nullptr='maybe'/><q-ptr nullptr='false'><q>12</q></q-ptr></r>"));
    QString s = QStringLiteral("x");
    // An empty element is a valid empty string, while an empty integer is an error.
    EXPECT_TRUE(xmlReadValue(s, root, QStringLiteral("s")));
    EXPECT_TRUE(s.isEmpty());
    // Starts at another mode, so the check below shows that the read stored NormalView.
    Layer::ViewMode vm = Layer::TransformView;
    EXPECT_TRUE(xmlReadValue(vm, root, QStringLiteral("g")));
    EXPECT_EQ(vm, Layer::NormalView);
    EXPECT_FALSE(xmlReadValue(vm, root, QStringLiteral("h")));
    EXPECT_FALSE(xmlReadValue(vm, root, QStringLiteral("i")));
    uint8_t marks[256] = {};
    // "true" is not a number, so the second item fails the list. The first has been stored by
    // then: after a failed read the array can be partly filled.
    EXPECT_FALSE(xmlReadBools(marks, 256, root, QStringLiteral("b")));
    EXPECT_EQ(marks[0], 1); // 7 is true
    EXPECT_EQ(marks[1], 0);
    bool present = false;
    int32_t value = 0;
    // The nullptr attribute must be one of the two known words; "maybe" is taken neither as null
    // nor as present.
    EXPECT_FALSE(xmlReadIntPtr(present, value, root, QStringLiteral("p")));
    EXPECT_TRUE(xmlReadIntPtr(present, value, root, QStringLiteral("q")));
    EXPECT_TRUE(present);
    EXPECT_EQ(value, 12);
}

// ---- the document --------------------------------------------------------

class LayerXmlDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application has to be there before the document is made and filled.
        statetest::ensureApp();
        doc = std::make_unique<KanvoxDoc>(&window);
        statetest::fillRichDocument(*doc);
    }

    // The layer's document with one element replaced (or removed when the
    // replacement is empty), read into a fresh layer with the same images.
    bool readEdited(int index, const QString &element, const QString &replacement, Layer **out = nullptr)
    {
        const Layer &src = *doc->layers[index];
        // Built anew from the source layer on each call, so one edit never carries over into the
        // next.
        QDomDocument xml = buildLayerXml(src);
        QDomElement root = xml.documentElement();
        // An empty element name means no edit, which makes this a plain round trip.
        if (!element.isEmpty()) {
            QDomElement old = root.firstChildElement(element);
            EXPECT_FALSE(old.isNull()) << element.toStdString();
            if (replacement.isEmpty()) {
                root.removeChild(old);
            } else {
                QDomDocument part;
                EXPECT_TRUE(part.setContent(replacement)) << replacement.toStdString();
                // The replacement was parsed as a document of its own, so a deep copy is imported
                // into this one before it takes the old element's place.
                root.replaceChild(xml.importNode(part.documentElement(), true), old);
            }
        }
        // Goes through text and parses it again, so the reader gets what a file would give it and
        // not the nodes built in memory.
        QDomDocument reparsed;
        EXPECT_TRUE(reparsed.setContent(xml.toString(1)));
        fresh = std::make_unique<Layer>(nullptr, doc.get(), MainLayer, Layer::RectangleG, 1.0, 1.0);
        // The images and the mask must be in place before the read: the XML has no pixels, and the
        // reader checks a masked layer's mask against the image size.
        fresh->imageBuf = src.imageBuf.clone();
        fresh->origBuf = src.origBuf.clone();
        fresh->mask = src.mask;
        // The pointer handed out still belongs to fresh. The next readEdited call replaces that
        // layer and leaves an earlier pointer dangling.
        if (out)
            *out = fresh.get();
        return readLayerXml(reparsed, *fresh);
    }

    // Members are destroyed in reverse order: the fresh layer first, then the document it was
    // given, then the window the document was given. Keep this order.
    statetest::FakeWindow window;
    std::unique_ptr<KanvoxDoc> doc;
    std::unique_ptr<Layer> fresh;
};

TEST_F(LayerXmlDocument, TextHasRootDoctypeAndFieldOrder)
{
    const QString text = layerXmlText(*doc->layers[1]);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<!DOCTYPE dessinova-layer>"))) << text.left(60).toStdString();
    QDomDocument d;
    ASSERT_TRUE(d.setContent(text));
    QStringList names;
    // Walks the root's direct children only, so names nested inside lists don't count towards the
    // total below.
    for (QDomElement e = d.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    EXPECT_EQ(names.first(), QStringLiteral("transPos"));
    // Pins neighbours, not just presence: numColors must come straight after moved, and
    // numTransBoundSeg straight after ptsBoundary.
    EXPECT_EQ(names.at(names.indexOf(QStringLiteral("moved")) + 1), QStringLiteral("numColors"));
    EXPECT_EQ(names.indexOf(QStringLiteral("ptsBoundary")) + 1, names.indexOf(QStringLiteral("numTransBoundSeg")));
    // Every field, the transformed outline's own count and the colour counts.
    EXPECT_EQ(names.size(), 54);
    // Aspect and zoom doubles keep every digit.
    EXPECT_EQ(d.documentElement().firstChildElement(QStringLiteral("transformedConnectedBoundaryCache_ZoomX")).text(),
              QStringLiteral("1.23456789"));
}

TEST_F(LayerXmlDocument, EveryFieldReadsBack)
{
    for (int i = 0; i < doc->count; ++i) {
        Layer *l = nullptr;
        // No element is named, so each layer of the document is written and read back unchanged.
        ASSERT_TRUE(readEdited(i, QString(), QString(), &l)) << i;
        // Uses the canvas mode that was just read. It has to come before the source's canvas is
        // copied in below.
        l->setCanvasMode(l->imageWidth(), l->imageHeight(), l->canvasMode);
        Layer &src = *doc->layers[i];
        // Images and canvas are not part of the document.
        l->saveMask = src.saveMask;
        *l->drawingCanvas = *src.drawingCanvas;
        l->imageBuf = src.imageBuf.clone();
        const std::string diff = statetest::compareLayers(src, *l);
        // compareLayers gives an empty text for equal layers. One message about the image buffer
        // is let through; any other difference fails and is printed with the layer's index.
        EXPECT_TRUE(diff.empty() || diff == "imageBuf shares the saved record") << i << ": " << diff;
    }
}

TEST_F(LayerXmlDocument, RequiredAndHostileValues)
{
    struct Case {
        const char *element;
        const char *replacement; // "" removes the element
        bool ok;
    };
    // The lists tileList and pts may be absent, but tilex and pos may not. Both colour numbers
    // accept -1, and the rows fail just below that at -2 and above the byte range at 256. A value
    // can also be well formed and still clash with another field, as tilex 3 does with the stored
    // tile list.
    const Case cases[] = {
        {"tileList", "", true},
        {"pts", "", true},
        {"tilex", "", false},
        {"pos", "", false},
        {"vmode", "<vmode>layer::NormalView</vmode>", false},
        {"geometry", "<geometry></geometry>", false},
        {"srcZoomX-ptr", "<srcZoomX-ptr nullptr='yes'/>", false},
        {"numBoundSeg", "<numBoundSeg>-1</numBoundSeg>", false},
        {"numBoundSeg", "<numBoundSeg>2000000000</numBoundSeg>", false},
        {"tilex", "<tilex>0</tilex>", false},
        {"tilex", "<tilex>-3</tilex>", false},
        {"tilex", "<tilex>1000000</tilex>", false},
        {"tilex", "<tilex>3</tilex>", false}, // tile list no longer fits
        {"tileOffx", "<tileOffx>(3/0)</tileOffx>", false},
        {"fgNum", "<fgNum>256</fgNum>", false},
        {"bgNum", "<bgNum>-1</bgNum>", true}, // no colour-map entry
        {"fgNum", "<fgNum>-1</fgNum>", true},
        {"bgNum", "<bgNum>-2</bgNum>", false},
        {"fgNum", "<fgNum>-2147483648</fgNum>", false},
        {"aspectX", "<aspectX>0</aspectX>", false},
        {"aspectY", "<aspectY>nan</aspectY>", false},
    };
    // Every row starts again from layer 0, so each result depends on that row's edit alone.
    for (const Case &c : cases)
        EXPECT_EQ(readEdited(0, QString::fromLatin1(c.element), QString::fromLatin1(c.replacement)), c.ok)
            << c.element << " " << c.replacement;
}

TEST_F(LayerXmlDocument, BoundaryArraysAndMaskSize)
{
    Layer *l = nullptr;
    // Three segments, two stored: the third keeps its starting value.
    const QString two = QStringLiteral(
        "<ptsBoundary><elem><BoundSeg x1='1' y1='1' x2='2' y2='1' open='0' visited='0'/></elem>"
        "<elem><BoundSeg x1='2' y1='1' x2='2' y2='2' open='0' visited='0'/></elem></ptsBoundary>");
    // Three elements change together here, more than readEdited can do, so the document is built
    // and edited by hand.
    QDomDocument xml = buildLayerXml(*doc->layers[1]);
    QDomElement root = xml.documentElement();
    QDomDocument part;
    ASSERT_TRUE(part.setContent(two));
    root.replaceChild(xml.importNode(part.documentElement(), true), root.firstChildElement(QStringLiteral("ptsBoundary")));
    // The number is the text node inside the element, hence the step to firstChild. The count now
    // says 3 while the list holds two segments.
    root.firstChildElement(QStringLiteral("numBoundSeg")).firstChild().setNodeValue(QStringLiteral("3"));
    // Without a count of its own the transformed outline takes numBoundSeg, which is why 3 is
    // expected for it below.
    root.removeChild(root.firstChildElement(QStringLiteral("numTransBoundSeg")));
    fresh = std::make_unique<Layer>(nullptr, doc.get(), MainLayer, Layer::RectangleG, 1.0, 1.0);
    fresh->imageBuf = doc->layers[1]->imageBuf;
    fresh->mask = doc->layers[1]->mask;
    ASSERT_TRUE(readLayerXml(xml, *fresh));
    ASSERT_EQ(fresh->numBoundSeg, 3);
    EXPECT_EQ(fresh->ptsBoundary[1].x1, 2);
    // A slot with no stored item keeps a new segment's values: coordinate 0, with open and visited
    // both set.
    EXPECT_EQ(fresh->ptsBoundary[2].x1, 0);
    EXPECT_TRUE(fresh->ptsBoundary[2].open && fresh->ptsBoundary[2].visited);
    EXPECT_EQ(fresh->numTransBoundSeg, 3);

    // The transformed outline is written with its own length.
    Layer &src = *doc->layers[1];
    // Lowers only the transformed count, so the two list lengths below can't come from the same
    // number. The change is made in the fixture's own layer and also holds for the reads that
    // follow.
    src.numTransBoundSeg = 1;
    QDomDocument d = buildLayerXml(src);
    EXPECT_EQ(xmlListLength(d.documentElement(), QStringLiteral("transPtsBoundary")), 1);
    EXPECT_EQ(xmlListLength(d.documentElement(), QStringLiteral("ptsBoundary")), src.numBoundSeg);

    // A masked layer whose mask does not cover its image.
    ASSERT_TRUE(readEdited(1, QString(), QString(), &l));
    // The same layer was just read successfully with the source's mask, so the 3 x 3 mask is what
    // makes the next read fail.
    fresh->mask = QImage(3, 3, QImage::Format_MonoLSB);
    QDomDocument again;
    ASSERT_TRUE(again.setContent(layerXmlText(src)));
    EXPECT_FALSE(readLayerXml(again, *fresh));
}

TEST_F(LayerXmlDocument, RootNameMustMatch)
{
    const QString text = layerXmlText(*doc->layers[0]);
    struct Case {
        QString text;
        bool ok;
    };
    QString noDoctype = text;
    noDoctype.remove(QStringLiteral("<!DOCTYPE dessinova-layer>"));
    QString capital = text;
    // Both tags are changed, or the text would no longer parse. The doctype keeps its lower-case
    // name, as it has no "<" right before that name, so the result depends on the root element
    // alone.
    capital.replace(QStringLiteral("<dessinova-layer>"), QStringLiteral("<Dessinova-layer>"))
        .replace(QStringLiteral("</dessinova-layer>"), QStringLiteral("</Dessinova-layer>"));
    const Case cases[] = {{noDoctype, true}, {capital, false}, {QStringLiteral("<pos top='0'/>"), false}};
    for (const Case &c : cases) {
        QDomDocument d;
        ASSERT_TRUE(d.setContent(c.text));
        // The layer gets an image but no mask, which is enough for layer 0.
        Layer l(nullptr, doc.get(), MainLayer, Layer::RectangleG, 1.0, 1.0);
        l.imageBuf = doc->layers[0]->imageBuf;
        EXPECT_EQ(readLayerXml(d, l), c.ok) << c.text.left(80).toStdString();
    }
}

} // namespace

namespace {

// Writes the fuzz target's seeds: layers on the 8 x 6 four-colour image the
// target reads into. Run with --gtest_also_run_disabled_tests and
// LAYER_XML_CORPUS set to the corpus folder.
TEST(LayerXmlCorpus, DISABLED_WriteSeeds)
{
    const QByteArray dir = qgetenv("LAYER_XML_CORPUS");
    // qgetenv gives an empty array for an unset variable. Without this stop the files would go to
    // the root folder, as "/plain" and so on.
    ASSERT_FALSE(dir.isEmpty());
    statetest::ensureApp();
    statetest::FakeWindow window;
    KanvoxDoc doc(&window);
    // Size and colours have to stay the same as in SeedsRead, which reads the seeds into a layer
    // on such an image.
    doc.newDoc(8, 6, 8, qRgb(200, 10, 10), 4);
    auto write = [&](const Layer &l, const char *name) {
        QFile f(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name));
        // An ASSERT inside the lambda leaves only the lambda; the test marks the failure and goes
        // on to the next seed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(layerXmlText(l).toUtf8());
    };
    Layer &main = *doc.mainLayer;
    write(main, "plain");
    // The same layer is changed only after "plain" is written, so the two seeds show it before and
    // after.
    main.setTiles(2, 3, Fraction{1, 2}, Fraction{-1, 3}, 0, 0);
    main.setUseTiles(true);
    main.tileList[1].mirrorVert = true;
    // With four colours the valid indexes are 0 to 3, so entries 2 and 3 and foreground 3 all stay
    // inside the colour map.
    main.transColors[2] = 1;
    main.protectedColors[3] = 1;
    main.fgNum = 3;
    write(main, "tiled");

    KanvoxImage img = main.imageBuf.clone();
    doc.createNewLayer(img, nullptr, 1, 1);
    Layer &sel = *doc.layers[1];
    QRegion region(QRect(1, 1, 8, 6));
    // The 8 x 6 region starts at (1, 1) and loses the 2 x 2 block at (3, 2), so the mask has a
    // hole and with it an inner outline besides the outer one.
    region -= QRegion(QRect(3, 2, 2, 2));
    sel.setMaskFromRegion(region);
    sel.computeConnectedBoundaryCache();
    sel.computeTransformedConnectedBoundaryCache(2.0, 2.0);
    // The writer takes the length of transPtsBoundary from this count, so count and array have to
    // change together: one and one.
    sel.numTransBoundSeg = 1;
    sel.transPtsBoundary.reset(new BoundSeg[1]);
    sel.freehandBorder = QPolygon(QVector<QPoint>{QPoint(1, 1), QPoint(8, 1), QPoint(4, 6)});
    sel.transMatrix = QTransform(0.5, 0.25, -0.25, 0.5, 3, 4);
    write(sel, "masked");
}

} // namespace

namespace {

// The seeds read in the fuzz target's setting, so it starts past the checks.
TEST(LayerXmlCorpus, SeedsRead)
{
    statetest::ensureApp();
    statetest::FakeWindow window;
    KanvoxDoc doc(&window);
    doc.newDoc(8, 6, 8, qRgb(200, 10, 10), 4);
    const QDir dir(QString::fromStdString(testsupport::sourceDir()) + "/fuzz/document/corpus_layer_xml");
    const QStringList seeds = dir.entryList(QDir::Files);
    // One file for each of plain, tiled and masked. A seed added to the folder needs this number
    // raised, and an empty or missing folder can't pass unnoticed.
    ASSERT_EQ(seeds.size(), 3);
    for (const QString &name : seeds) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QDomDocument xml;
        ASSERT_TRUE(xml.setContent(&f));
        Layer layer(nullptr, &doc, MainLayer, Layer::RectangleG, 1.0, 1.0);
        layer.imageBuf = doc.mainLayer->imageBuf.clone();
        layer.origBuf = layer.imageBuf.clone();
        // Covers the whole 8 x 6 image, as the masked seed would otherwise be refused for its mask
        // size.
        layer.mask = QImage(8, 6, QImage::Format_MonoLSB);
        EXPECT_TRUE(readLayerXml(xml, layer)) << name.toStdString();
    }
}

} // namespace
