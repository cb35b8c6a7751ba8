// What most benchmark programs read first, compiled once for them all
// (bench/CMakeLists.txt). System headers only: a benchmark's own headers
// keep saying what they need.
#ifndef DESSINOVA_BENCH_PCH_H
#define DESSINOVA_BENCH_PCH_H

#ifdef __cplusplus
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#else
// C files choose the C library's features before their first include:
// nothing here may read them.
#include <stddef.h>
#endif

#endif
