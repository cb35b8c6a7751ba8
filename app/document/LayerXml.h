// The layer.xml document of a layer-state folder: one element per stored
// layer field under the root "dessinova-layer", and the element form of each
// kind of value.
#pragma once

#include "core/Geometry.h"
#include "document/Layer.h"
#include "raster/Tile.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QTransform>
#include <QtGui/qrgb.h>

#include <cstdint>
#include <vector>

// ---- writers: a new element, not attached -------------------------------
QDomElement xmlWriteValue(QDomDocument &d, const QRect &v, const QString &name);
// Affine: m11, m12, m21, m22, dx, dy (a projective part as m13, m23, m33).
QDomElement xmlWriteAffine(QDomDocument &d, const QTransform &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const QTransform &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const QPoint &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const QPolygon &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const BoundSeg &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const Tile &v, const QString &name);
QDomElement xmlWriteColour(QDomDocument &d, QRgb v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const QString &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, int32_t v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, bool v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, double v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const Fraction &v, const QString &name);
// Element name + "-ptr"; null writes nullptr="true".
QDomElement xmlWriteIntPtr(QDomDocument &d, const int32_t *v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const std::vector<Tile> &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const std::vector<QPolygon> &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const BSPR &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const std::vector<BSPR> &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const std::vector<std::vector<BSPR>> &v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, const BoundSeg *first, int64_t count, const QString &name);
QDomElement xmlWriteBools(QDomDocument &d, const uint8_t *first, int count, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, Layer::GeometryType v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, LayerType v, const QString &name);
QDomElement xmlWriteValue(QDomDocument &d, Layer::ViewMode v, const QString &name);

// ---- readers: the first child element of parent with that name ----------
// After false the target's content is unspecified.
bool xmlReadValue(QRect &v, const QDomElement &parent, const QString &name);
bool xmlReadAffine(QTransform &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(QTransform &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(QPoint &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(QPolygon &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(BoundSeg &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(Tile &v, const QDomElement &parent, const QString &name);
bool xmlReadColour(QRgb &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(QString &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(int32_t &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(bool &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(double &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(Fraction &v, const QDomElement &parent, const QString &name);
// present: whether the pointer holds a value; value: that value.
bool xmlReadIntPtr(bool &present, int32_t &value, const QDomElement &parent, const QString &name);
bool xmlReadValue(std::vector<Tile> &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(std::vector<QPolygon> &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(BSPR &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(std::vector<BSPR> &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(std::vector<std::vector<BSPR>> &v, const QDomElement &parent, const QString &name);
// At most count items; slots without an item keep their content.
bool xmlReadValue(BoundSeg *first, int64_t count, const QDomElement &parent, const QString &name);
bool xmlReadBools(uint8_t *first, int count, const QDomElement &parent, const QString &name);
bool xmlReadValue(Layer::GeometryType &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(LayerType &v, const QDomElement &parent, const QString &name);
bool xmlReadValue(Layer::ViewMode &v, const QDomElement &parent, const QString &name);

// Number of child elements of the list element of that (dotted) name.
int64_t xmlListLength(const QDomElement &parent, const QString &name);

// Name of an enumeration value ("" when it has none) and value of a name.
QString enumName(Layer::GeometryType v);
QString enumName(LayerType v);
QString enumName(Layer::ViewMode v);
QString enumName(Layer::PointId v);
bool enumValue(const QString &name, Layer::GeometryType &v);
bool enumValue(const QString &name, LayerType &v);
bool enumValue(const QString &name, Layer::ViewMode &v);
bool enumValue(const QString &name, Layer::PointId &v);

// ---- the whole document --------------------------------------------------
// Doctype and root "dessinova-layer", one element per stored field.
QDomDocument buildLayerXml(const Layer &layer);
QString layerXmlText(const Layer &layer);
// Into a layer fresh from initCommon whose images are already set (sizes
// are checked against them); false when a required value is missing or bad.
bool readLayerXml(const QDomDocument &doc, Layer &layer);
