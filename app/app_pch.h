// What most of the program's folders read first, compiled once for them all
// (dessinova_subsystem in cmake/Dessinova.cmake). Qt's and the standard
// library's headers only: the program's own headers keep saying what they
// need, and each folder's includes keep naming the folders it links.
// Not <iostream>: every object that reads it constructs the streams' guard.
#ifndef DESSINOVA_APP_PCH_H
#define DESSINOVA_APP_PCH_H

#ifdef __cplusplus
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QSpacerItem>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVBoxLayout>
#include <QVector>
#include <QWidget>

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
