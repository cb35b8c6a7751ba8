// What nearly every test program reads first, compiled once for them all
// (tests/CMakeLists.txt). System headers only: a test's own headers keep
// saying what they need. Not <QTest>: its file-local key and mouse
// helpers are compiled into every unoptimised GCC object that reads it, and
// they call into Qt's widgets, which not every test program links.
#ifndef DESSINOVA_TEST_PCH_H
#define DESSINOVA_TEST_PCH_H

#ifdef __cplusplus
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#else
// C files choose the C library's features before their first include:
// nothing here may read them.
#include <stddef.h>
#endif

#endif
