// What most of the program's folders read first, compiled once for them all
// (dessinova_subsystem in cmake/Dessinova.cmake). Qt's and the standard
// library's headers only, Qt's widgets only where a folder links them: the program's own headers keep saying what they
// need, and each folder's includes keep naming the folders it links.
// Not <iostream>: every object that reads it constructs the streams' guard.
#ifndef DESSINOVA_APP_PCH_H
#define DESSINOVA_APP_PCH_H

#ifdef __cplusplus
#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>
// Only for the folders that link Qt's widgets: the others must not see them.
#ifdef QT_WIDGETS_LIB
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#else
// C files choose the C library's features before their first include:
// nothing here may read them.
#include <stddef.h>
#endif

#endif
