// Element forms of the layer.xml values: attribute records, text values and
// lists of "elem" wrappers.
#include "document/LayerXml.h"

#include <QLocale>
#include <QTextStream>

#include <cmath>
#include <map>
#include <mutex>

namespace {

// Shortest text that reads back to the same double.
QString doubleText(double v)
{
    // QString::number ignores the user's locale, so the decimal separator is a dot on every
    // system. The shortest form writes 0.1 as "0.1", not as a string of 17 digits, and loses
    // nothing when read back.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The wide parameter lets coordinates, colour channels and flags given as 0 or 1 share one text
// form, the decimal one attrInt expects.
void setInt(QDomElement &e, const char *attr, qlonglong v)
{
    e.setAttribute(QLatin1String(attr), QString::number(v));
}

// A missing attribute reads as empty text, which does not convert, so absent and malformed both
// give false and leave out untouched. The base is fixed at 10 and the whole text must be a number:
// "0x10" and "12abc" fail here, though streamInt accepts them.
bool attrInt(const QDomElement &e, const char *attr, int32_t &out)
{
    bool ok = false;
    const int v = e.attribute(QLatin1String(attr)).toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

// Any integer other than 0 counts as true; the words "true" and "false" are refused because
// attrInt cannot convert them.
bool attrBool(const QDomElement &e, const char *attr, bool &out)
{
    int32_t v = 0;
    if (!attrInt(e, attr, v))
        return false;
    out = v != 0;
    return true;
}

// Like attrInt, writes out only on success, so a missing attribute cannot pass for 0.
bool attrDouble(const QDomElement &e, const char *attr, double &out)
{
    bool ok = false;
    const double v = e.attribute(QLatin1String(attr)).toDouble(&ok);
    if (ok)
        out = v;
    return ok;
}

// Common form of all single values: an element whose only child is a text node. The caller has to
// append the returned element somewhere.
QDomElement textElement(QDomDocument &d, const QString &name, const QString &text)
{
    QDomElement e = d.createElement(name);
    e.appendChild(d.createTextNode(text));
    return e;
}

// Splits at the first dot only, which is what lets one name describe nested lists.
// "connectedBoundaryCache.polygon.pointRef" becomes the list "connectedBoundaryCache" and the item
// "polygon.pointRef"; if the item is a list itself, its own writer splits again into "polygon" and
// "pointRef". Without a dot the item is empty and itemNameOr supplies the default.
void splitName(const QString &name, QString &list, QString &item)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        list = name;
        item.clear();
    } else {
        list = name.left(dot);
        item = name.mid(dot + 1);
    }
}

QString itemNameOr(const QString &item, const char *fallback)
{
    return item.isEmpty() ? QString::fromLatin1(fallback) : item;
}

// Builds a list element holding one "elem" wrapper per item, with the item's own element inside.
// The name "tileList" with the default "Tile" gives tileList, then elem, then Tile. An empty
// container still yields the list element, just without children. readList undoes this and must be
// given the same name and default.
template <class Items, class WriteItem>
QDomElement writeList(QDomDocument &d, const QString &name, const char *defaultItem, const Items &items,
                      WriteItem writeItem)
{
    QString listName, item;
    splitName(name, listName, item);
    const QString itemName = itemNameOr(item, defaultItem);
    QDomElement list = d.createElement(listName);
    for (const auto &v : items) {
        QDomElement elem = d.createElement(QStringLiteral("elem"));
        elem.appendChild(writeItem(v, itemName));
        list.appendChild(elem);
    }
    return list;
}

// Reads every child element of the list element with readItem(child,
// itemName); a missing list element is an empty list.
template <class ReadItem>
bool readList(const QDomElement &parent, const QString &name, const char *defaultItem, ReadItem readItem)
{
    // The name is split as in writeList, so passing the same string to reader and writer is enough
    // to find the items again.
    QString listName, item;
    splitName(name, listName, item);
    const QString itemName = itemNameOr(item, defaultItem);
    const QDomElement list = parent.firstChildElement(listName);
    if (list.isNull())
        return true;
    bool ok = true;
    // The loop goes on after an item fails, so the good items around it still reach the target
    // while the result turns false. The wrapper's tag is not compared with "elem"; any child
    // element is handed to readItem as the parent to search in.
    for (QDomElement c = list.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        if (!readItem(c, itemName))
            ok = false;
    return ok;
}

// Decimal, octal ("0") and hexadecimal ("0x") like a text stream, with the
// 32-bit range; characters after the number are ignored.
bool streamInt(const QString &text, int32_t &out)
{
    // The stream needs a modifiable string, hence the copy.
    QString t = text;
    QTextStream ts(&t, QIODevice::ReadOnly);
    // Read into 64 bits so that a number too large for int32_t can be recognised: 3000000000 is
    // read in full and then refused instead of wrapping. The base comes from the prefix, so "010"
    // gives 8 and "0x1F" gives 31, while "12abc" gives 12.
    qint64 v = 0;
    ts >> v;
    if (ts.status() != QTextStream::Ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int32_t(v);
    return true;
}

// Two-way lookup between the numbers of an enumeration and the names used in the file. Both maps
// are filled once in the constructor from the same pairs and do not change afterwards. Numbers and
// names must each be unique, because emplace keeps the first entry and ignores a later one with
// the same key.
template <class E>
class EnumNameTable {
public:
    explicit EnumNameTable(std::initializer_list<std::pair<int, const char *>> pairs)
    {
        for (const auto &p : pairs) {
            const QString n = QString::fromLatin1(p.second);
            toName.emplace(p.first, n);
            toValue.emplace(n, p.first);
        }
    }
    // A number that is not in the table gives a null string; the writers then store empty text for
    // it.
    QString name(E v) const
    {
        auto it = toName.find(int(v));
        return it == toName.end() ? QString() : it->second;
    }
    // The match is exact, including upper and lower case. v is left as it was when the name is
    // unknown.
    bool value(const QString &n, E &v) const
    {
        auto it = toValue.find(n);
        if (it == toValue.end())
            return false;
        v = E(it->second);
        return true;
    }

private:
    std::map<int, QString> toName;
    std::map<QString, int> toValue;
};

// Built on the first call and then shared; C++ guarantees that a local static is initialised once,
// even with several threads. The names are what files contain, so a renamed entry makes existing
// files unreadable, and each number must equal its enumerator's value because it is cast straight
// to the enumeration.
const EnumNameTable<Layer::GeometryType> &geometryTable()
{
    static const EnumNameTable<Layer::GeometryType> t{
        {0, "RectangleG"}, {1, "CircleG"}, {2, "Freehand"}, {3, "FreehandSegment"}};
    return t;
}
const EnumNameTable<LayerType> &layerTypeTable()
{
    static const EnumNameTable<LayerType> t{{0, "MainLayer"}, {1, "SelectionLayer"}, {2, "ImageLayer"}};
    return t;
}
const EnumNameTable<Layer::ViewMode> &viewModeTable()
{
    // These names carry the "Layer::" prefix, as do the point names below, while the geometry and
    // layer type names do not. The prefix is part of the stored text and must match.
    static const EnumNameTable<Layer::ViewMode> t{{0, "Layer::TransformView"}, {1, "Layer::NormalView"}};
    return t;
}
const EnumNameTable<Layer::PointId> &pointIdTable()
{
    static const EnumNameTable<Layer::PointId> t{{0, "Layer::POINT1"}, {1, "Layer::POINT2"}};
    return t;
}

// Two kinds of failure differ in their effect: a missing element leaves v alone, an unknown name
// sets it to the enumerator with value 0. Both return false.
template <class E>
bool readEnum(const EnumNameTable<E> &table, E &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        return false;
    if (table.value(e.text(), v))
        return true;
    v = E(0);
    return false;
}

} // namespace

// The overloads choose the table by argument type, so generic calls work for each enumeration
// without naming a table.
QString enumName(Layer::GeometryType v) { return geometryTable().name(v); }
QString enumName(LayerType v) { return layerTypeTable().name(v); }
QString enumName(Layer::ViewMode v) { return viewModeTable().name(v); }
QString enumName(Layer::PointId v) { return pointIdTable().name(v); }
bool enumValue(const QString &n, Layer::GeometryType &v) { return geometryTable().value(n, v); }
bool enumValue(const QString &n, LayerType &v) { return layerTypeTable().value(n, v); }
bool enumValue(const QString &n, Layer::ViewMode &v) { return viewModeTable().value(n, v); }
bool enumValue(const QString &n, Layer::PointId &v) { return pointIdTable().value(n, v); }

// ---- attribute records ----------------------------------------------------

QDomElement xmlWriteValue(QDomDocument &d, const QRect &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    setInt(e, "top", v.top());
    setInt(e, "bottom", v.bottom());
    setInt(e, "left", v.left());
    setInt(e, "right", v.right());
    return e;
}

bool xmlReadValue(QRect &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    int32_t t, b, l, r;
    if (e.isNull() || !attrInt(e, "top", t) || !attrInt(e, "bottom", b) || !attrInt(e, "left", l) ||
        !attrInt(e, "right", r))
        return false;
    // The constructor from two corners takes the same inclusive edges, so they come back
    // unchanged, also for an empty rectangle such as left 0, right -1. The target is written only
    // after all four attributes have parsed.
    v = QRect(QPoint(l, t), QPoint(r, b));
    return true;
}

QDomElement xmlWriteAffine(QDomDocument &d, const QTransform &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    e.setAttribute(QStringLiteral("m11"), doubleText(v.m11()));
    e.setAttribute(QStringLiteral("m12"), doubleText(v.m12()));
    e.setAttribute(QStringLiteral("m21"), doubleText(v.m21()));
    e.setAttribute(QStringLiteral("m22"), doubleText(v.m22()));
    e.setAttribute(QStringLiteral("dx"), doubleText(v.dx()));
    e.setAttribute(QStringLiteral("dy"), doubleText(v.dy()));
    // The projective column is written only when it matters; ordinary transforms keep to six
    // attributes, and the reader fills in 0, 0 and 1.
    if (!v.isAffine()) {
        e.setAttribute(QStringLiteral("m13"), doubleText(v.m13()));
        e.setAttribute(QStringLiteral("m23"), doubleText(v.m23()));
        e.setAttribute(QStringLiteral("m33"), doubleText(v.m33()));
    }
    return e;
}

bool xmlReadAffine(QTransform &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    double m11, m12, m21, m22, dx, dy;
    if (e.isNull() || !attrDouble(e, "m11", m11) || !attrDouble(e, "m12", m12) || !attrDouble(e, "m21", m21) ||
        !attrDouble(e, "m22", m22) || !attrDouble(e, "dx", dx) || !attrDouble(e, "dy", dy))
        return false;
    // Defaults of an affine matrix. m13 decides for all three: if it is present, m23 and m33 must
    // be there and parse as well.
    double m13 = 0, m23 = 0, m33 = 1;
    if (e.hasAttribute(QStringLiteral("m13")) &&
        (!attrDouble(e, "m13", m13) || !attrDouble(e, "m23", m23) || !attrDouble(e, "m33", m33)))
        return false;
    // QTransform takes its elements row by row, so dx and dy go into places seven and eight, ahead
    // of m33.
    v = QTransform(m11, m12, m13, m21, m22, m23, dx, dy, m33);
    return true;
}

// The full form, unlike xmlWriteAffine: all nine elements are always written, and the translation
// appears as m31 and m32 instead of dx and dy. The two forms cannot be read by each other's
// reader.
QDomElement xmlWriteValue(QDomDocument &d, const QTransform &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    const double m[9] = {v.m11(), v.m12(), v.m13(), v.m21(), v.m22(), v.m23(), v.m31(), v.m32(), v.m33()};
    static const char *const names[9] = {"m11", "m12", "m13", "m21", "m22", "m23", "m31", "m32", "m33"};
    for (int i = 0; i < 9; ++i)
        e.setAttribute(QLatin1String(names[i]), doubleText(m[i]));
    return e;
}

bool xmlReadValue(QTransform &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        return false;
    // The order of the names must stay the row order of the constructor call below, because m[i]
    // is filled by position.
    static const char *const names[9] = {"m11", "m12", "m13", "m21", "m22", "m23", "m31", "m32", "m33"};
    double m[9];
    for (int i = 0; i < 9; ++i)
        if (!attrDouble(e, names[i], m[i]))
            return false;
    v = QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    return true;
}

QDomElement xmlWriteValue(QDomDocument &d, const QPoint &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    setInt(e, "x", v.x());
    setInt(e, "y", v.y());
    return e;
}

bool xmlReadValue(QPoint &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    int32_t x, y;
    if (e.isNull() || !attrInt(e, "x", x) || !attrInt(e, "y", y))
        return false;
    v = QPoint(x, y);
    return true;
}

QDomElement xmlWriteValue(QDomDocument &d, const BoundSeg &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    setInt(e, "x1", v.x1);
    setInt(e, "y1", v.y1);
    setInt(e, "x2", v.x2);
    setInt(e, "y2", v.y2);
    setInt(e, "open", v.open ? 1 : 0);
    setInt(e, "visited", v.visited ? 1 : 0);
    return e;
}

// Reads straight into v, so a failure halfway leaves the earlier members already changed. The
// array reader uses a temporary for this reason.
bool xmlReadValue(BoundSeg &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    return !e.isNull() && attrInt(e, "x1", v.x1) && attrInt(e, "y1", v.y1) && attrInt(e, "x2", v.x2) &&
           attrInt(e, "y2", v.y2) && attrBool(e, "open", v.open) && attrBool(e, "visited", v.visited);
}

// Mixed form: the flags are attributes with 0 or 1, the two rectangles are child elements.
QDomElement xmlWriteValue(QDomDocument &d, const Tile &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    setInt(e, "mirrorHor", v.mirrorHor ? 1 : 0);
    setInt(e, "mirrorVert", v.mirrorVert ? 1 : 0);
    setInt(e, "secondHor", v.secondHor ? 1 : 0);
    setInt(e, "visible", v.visible ? 1 : 0);
    e.appendChild(xmlWriteValue(d, v.posMain, QStringLiteral("posMain")));
    e.appendChild(xmlWriteValue(d, v.posSecond, QStringLiteral("posSecond")));
    return e;
}

bool xmlReadValue(Tile &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    // The rectangles are looked up below the tile's own element e, not below parent. Evaluation
    // stops at the first failure, so the remaining members keep their values.
    return !e.isNull() && attrBool(e, "mirrorHor", v.mirrorHor) && attrBool(e, "mirrorVert", v.mirrorVert) &&
           attrBool(e, "secondHor", v.secondHor) && attrBool(e, "visible", v.visible) &&
           xmlReadValue(v.posMain, e, QStringLiteral("posMain")) &&
           xmlReadValue(v.posSecond, e, QStringLiteral("posSecond"));
}

QDomElement xmlWriteColour(QDomDocument &d, QRgb v, const QString &name)
{
    QDomElement e = d.createElement(name);
    setInt(e, "red", qRed(v));
    setInt(e, "green", qGreen(v));
    setInt(e, "blue", qBlue(v));
    setInt(e, "alpha", qAlpha(v));
    return e;
}

bool xmlReadColour(QRgb &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    int32_t r, g, b, a;
    if (e.isNull() || !attrInt(e, "red", r) || !attrInt(e, "green", g) || !attrInt(e, "blue", b) ||
        !attrInt(e, "alpha", a))
        return false;
    // Each channel is cut to its low eight bits, so an out-of-range number wraps instead of
    // failing: 300 becomes 44 and -1 becomes 255.
    v = qRgba(r & 0xff, g & 0xff, b & 0xff, a & 0xff);
    return true;
}

// ---- text values ------------------------------------------------------------

QDomElement xmlWriteValue(QDomDocument &d, const QString &v, const QString &name)
{
    return textElement(d, name, v);
}

// An empty element is a valid empty string here, unlike for the numeric readers below, which
// refuse empty text. Only a missing element is a failure.
bool xmlReadValue(QString &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        return false;
    v = e.text();
    return true;
}

QDomElement xmlWriteValue(QDomDocument &d, int32_t v, const QString &name)
{
    return textElement(d, name, QString::number(v));
}

QDomElement xmlWriteValue(QDomDocument &d, bool v, const QString &name)
{
    // Stored as 1 or 0, since the reader parses a number and would refuse the words "true" and
    // "false".
    return textElement(d, name, QString::number(v ? 1 : 0));
}

QDomElement xmlWriteValue(QDomDocument &d, double v, const QString &name)
{
    return textElement(d, name, doubleText(v));
}

QDomElement xmlWriteValue(QDomDocument &d, const Fraction &v, const QString &name)
{
    // Written as numerator and denominator in brackets, for example "(1/2)", so the ratio is kept
    // exactly and not rounded to a decimal.
    return textElement(d, name,
                       QStringLiteral("(%1/%2)").arg(qlonglong(v.numerator)).arg(qulonglong(v.denominator)));
}

// Missing or empty elements leave v as it was; text that is no number or exceeds 32 bits sets it
// to 0. The result is false in each of these cases.
bool xmlReadValue(int32_t &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        return false;
    const QString t = e.text();
    if (t.isEmpty())
        return false;
    if (!streamInt(t, v)) {
        v = 0;
        return false;
    }
    return true;
}

bool xmlReadValue(bool &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull() || e.text().isEmpty())
        return false;
    int32_t i = 0;
    const bool ok = streamInt(e.text(), i);
    // Any number other than 0 is true. Text that cannot be parsed sets v to false as well as
    // returning false.
    v = ok && i != 0;
    return ok;
}

bool xmlReadValue(double &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull() || e.text().isEmpty())
        return false;
    QString t = e.text();
    QTextStream ts(&t, QIODevice::ReadOnly);
    double x = 0;
    ts >> x;
    // Infinity and NaN are refused, so a value accepted here can be compared and divided by the
    // usual rules. On refusal v becomes 0.
    if (ts.status() != QTextStream::Ok || !std::isfinite(x)) {
        v = 0;
        return false;
    }
    v = x;
    return true;
}

bool xmlReadValue(Fraction &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull() || e.text().isEmpty())
        return false;
    QString t = e.text();
    QTextStream ts(&t, QIODevice::ReadOnly);
    // A zero or negative denominator is refused.
    return readFraction(ts, v) && ts.status() == QTextStream::Ok;
}

// Keeps "no value" apart from the value 0. For "srcZoomX" the outer element is "srcZoomX-ptr" with
// an attribute nullptr; if that is "false", a child "srcZoomX" holds the number. An empty name
// gives "ptr" and "int" instead.
QDomElement xmlWriteIntPtr(QDomDocument &d, const int32_t *v, const QString &name)
{
    QDomElement e = d.createElement(name.isEmpty() ? QStringLiteral("ptr") : name + QStringLiteral("-ptr"));
    if (v) {
        e.appendChild(xmlWriteValue(d, *v, name.isEmpty() ? QStringLiteral("int") : name));
        e.setAttribute(QStringLiteral("nullptr"), QStringLiteral("false"));
    } else {
        e.setAttribute(QStringLiteral("nullptr"), QStringLiteral("true"));
    }
    return e;
}

bool xmlReadIntPtr(bool &present, int32_t &value, const QDomElement &parent, const QString &name)
{
    const QDomElement e =
        parent.firstChildElement(name.isEmpty() ? QStringLiteral("ptr") : name + QStringLiteral("-ptr"));
    if (e.isNull())
        return false;
    // The attribute must be exactly "true" or "false"; anything else, including a missing
    // attribute, is a failure. For "true" value keeps its content, so callers must look at present
    // first.
    const QString flag = e.attribute(QStringLiteral("nullptr"));
    if (flag == QLatin1String("true")) {
        present = false;
        return true;
    }
    if (flag != QLatin1String("false"))
        return false;
    present = true;
    value = 0;
    // The number is searched inside the pointer element, and when the flag promises a value its
    // absence is a failure.
    return xmlReadValue(value, e, name.isEmpty() ? QStringLiteral("int") : name);
}

// ---- lists --------------------------------------------------------------------

int64_t xmlListLength(const QDomElement &parent, const QString &name)
{
    QString listName, item;
    splitName(name, listName, item);
    int64_t n = 0;
    const QDomElement list = parent.firstChildElement(listName);
    for (QDomElement c = list.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        ++n;
    return n;
}

QDomElement xmlWriteValue(QDomDocument &d, const QPolygon &v, const QString &name)
{
    // The item name is appended to the given name, so "pts" becomes "pts.QPoint": a list "pts"
    // whose wrappers hold QPoint elements. The reader has to append the same suffix.
    return writeList(d, name + QStringLiteral(".QPoint"), "QPoint", v,
                     [&](const QPoint &p, const QString &n) { return xmlWriteValue(d, p, n); });
}

bool xmlReadValue(QPolygon &v, const QDomElement &parent, const QString &name)
{
    // Cleared first, so a missing list yields an empty polygon and old points do not mix with new
    // ones. A malformed point is skipped, which moves the later ones up by one index, but the
    // result is then false.
    v.clear();
    return readList(parent, name + QStringLiteral(".QPoint"), "QPoint", [&](const QDomElement &c, const QString &n) {
        QPoint p;
        if (!xmlReadValue(p, c, n))
            return false;
        v.append(p);
        return true;
    });
}

QDomElement xmlWriteValue(QDomDocument &d, const std::vector<Tile> &v, const QString &name)
{
    return writeList(d, name, "Tile", v, [&](const Tile &t, const QString &n) { return xmlWriteValue(d, t, n); });
}

bool xmlReadValue(std::vector<Tile> &v, const QDomElement &parent, const QString &name)
{
    // The same scheme as for polygons: clear, then append the items that parse. A missing list
    // therefore returns true with an empty vector, which readLayerXml uses to create the default
    // tiles.
    v.clear();
    return readList(parent, name, "Tile", [&](const QDomElement &c, const QString &n) {
        Tile t;
        if (!xmlReadValue(t, c, n))
            return false;
        v.push_back(t);
        return true;
    });
}

QDomElement xmlWriteValue(QDomDocument &d, const std::vector<QPolygon> &v, const QString &name)
{
    // Each polygon is a list inside the outer wrapper: the item name, "QPolygon" unless the name
    // has a dotted part, becomes the name of the inner list.
    return writeList(d, name, "QPolygon", v,
                     [&](const QPolygon &p, const QString &n) { return xmlWriteValue(d, p, n); });
}

bool xmlReadValue(std::vector<QPolygon> &v, const QDomElement &parent, const QString &name)
{
    v.clear();
    return readList(parent, name, "QPolygon", [&](const QDomElement &c, const QString &n) {
        QPolygon p;
        if (!xmlReadValue(p, c, n))
            return false;
        v.push_back(p);
        return true;
    });
}

QDomElement xmlWriteValue(QDomDocument &d, const BSPR &v, const QString &name)
{
    QDomElement e = d.createElement(name);
    // Written as an unsigned 64-bit decimal number, the form toULongLong reads back.
    e.setAttribute(QStringLiteral("index"), QString::number(qulonglong(v.index)));
    e.setAttribute(QStringLiteral("which_point"), enumName(Layer::PointId(v.which_point)));
    return e;
}

bool xmlReadValue(BSPR &v, const QDomElement &parent, const QString &name)
{
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        return false;
    bool ok = false;
    const qulonglong index = e.attribute(QStringLiteral("index")).toULongLong(&ok, 10);
    v.index = ok ? index : 0;
    Layer::PointId p = Layer::POINT1;
    const bool found = enumValue(e.attribute(QStringLiteral("which_point")), p);
    // Only which_point decides the result: an unknown name stores 0 and returns false. An index
    // that does not parse is stored as 0 without a failure.
    v.which_point = found ? p : 0;
    return found;
}

QDomElement xmlWriteValue(QDomDocument &d, const std::vector<BSPR> &v, const QString &name)
{
    return writeList(d, name, "BSPR", v, [&](const BSPR &b, const QString &n) { return xmlWriteValue(d, b, n); });
}

bool xmlReadValue(std::vector<BSPR> &v, const QDomElement &parent, const QString &name)
{
    v.clear();
    return readList(parent, name, "BSPR", [&](const QDomElement &c, const QString &n) {
        BSPR b;
        if (!xmlReadValue(b, c, n))
            return false;
        v.push_back(b);
        return true;
    });
}

QDomElement xmlWriteValue(QDomDocument &d, const std::vector<std::vector<BSPR>> &v, const QString &name)
{
    // The part of the name after the first dot goes on to the inner list, which splits it again.
    // With "a.b.c" the outer list is a, the inner lists are b and the entries are c; with a plain
    // name the inner lists are called "vector" and the entries "BSPR".
    return writeList(d, name, "vector", v,
                     [&](const std::vector<BSPR> &l, const QString &n) { return xmlWriteValue(d, l, n); });
}

bool xmlReadValue(std::vector<std::vector<BSPR>> &v, const QDomElement &parent, const QString &name)
{
    v.clear();
    return readList(parent, name, "vector", [&](const QDomElement &c, const QString &n) {
        std::vector<BSPR> l;
        if (!xmlReadValue(l, c, n))
            return false;
        // The inner list is moved, not copied, since l is not used again.
        v.push_back(std::move(l));
        return true;
    });
}

// Array form of writeList for a pointer and a length. A null pointer or a count of 0 gives an
// empty list element.
QDomElement xmlWriteValue(QDomDocument &d, const BoundSeg *first, int64_t count, const QString &name)
{
    QString listName, item;
    splitName(name, listName, item);
    const QString itemName = itemNameOr(item, "BoundSeg");
    QDomElement list = d.createElement(listName);
    for (int64_t i = 0; first && i < count; ++i) {
        QDomElement elem = d.createElement(QStringLiteral("elem"));
        elem.appendChild(xmlWriteValue(d, first[i], itemName));
        list.appendChild(elem);
    }
    return list;
}

// Fills an array the caller has already allocated with at least count slots, and never writes past
// it.
bool xmlReadValue(BoundSeg *first, int64_t count, const QDomElement &parent, const QString &name)
{
    int64_t i = 0;
    return readList(parent, name, "BoundSeg", [&](const QDomElement &c, const QString &n) {
        // Surplus items are passed over without being parsed and do not count as errors. Too few
        // items are no error either.
        if (i >= count)
            return true;
        BoundSeg s;
        const bool ok = xmlReadValue(s, c, n);
        if (ok)
            first[i] = s;
        // The position advances even when an item fails, so the items after it still land in their
        // own slots. With a bad second item, the third still goes to first[2]. The vector readers
        // close such gaps instead.
        ++i;
        return ok;
    });
}

QDomElement xmlWriteBools(QDomDocument &d, const uint8_t *first, int count, const QString &name)
{
    QString listName, item;
    splitName(name, listName, item);
    const QString itemName = itemNameOr(item, "bool");
    QDomElement list = d.createElement(listName);
    for (int i = 0; i < count; ++i) {
        QDomElement elem = d.createElement(QStringLiteral("elem"));
        // The bytes are reduced to 1 or 0, so a stored 7 comes back as 1. The comparison also
        // selects the bool overload; the bare byte would not match it exactly.
        elem.appendChild(xmlWriteValue(d, first[i] != 0, itemName));
        list.appendChild(elem);
    }
    return list;
}

// Works like the segment array reader: at most count entries, with the position kept across bad
// ones. This matters for colour flags, where the index is the colour number. A missing list
// returns true and leaves the array as it was.
bool xmlReadBools(uint8_t *first, int count, const QDomElement &parent, const QString &name)
{
    int i = 0;
    return readList(parent, name, "bool", [&](const QDomElement &c, const QString &n) {
        if (i >= count)
            return true;
        bool b = false;
        const bool ok = xmlReadValue(b, c, n);
        if (ok)
            first[i] = b ? 1 : 0;
        ++i;
        return ok;
    });
}

// ---- enumerations -----------------------------------------------------------

QDomElement xmlWriteValue(QDomDocument &d, Layer::GeometryType v, const QString &name)
{
    // A value without a name in its table is written as empty text, which readEnum will not find
    // when the file is read back.
    return textElement(d, name, enumName(v));
}
QDomElement xmlWriteValue(QDomDocument &d, LayerType v, const QString &name)
{
    return textElement(d, name, enumName(v));
}
QDomElement xmlWriteValue(QDomDocument &d, Layer::ViewMode v, const QString &name)
{
    return textElement(d, name, enumName(v));
}
bool xmlReadValue(Layer::GeometryType &v, const QDomElement &parent, const QString &name)
{
    return readEnum(geometryTable(), v, parent, name);
}
bool xmlReadValue(LayerType &v, const QDomElement &parent, const QString &name)
{
    return readEnum(layerTypeTable(), v, parent, name);
}
bool xmlReadValue(Layer::ViewMode &v, const QDomElement &parent, const QString &name)
{
    return readEnum(viewModeTable(), v, parent, name);
}
