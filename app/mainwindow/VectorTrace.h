// Tracing an indexed image into a vector file with an outside program.
#pragma once

#include "image/KanvoxImage.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vectortrace {

// Each wait for the tracing program: its start, then its end.
constexpr int kWaitMs = 30000;

// What autotrace is given: the output format and file, despeckling, the
// colour count and the bitmap to trace.
QStringList autotraceArguments(bool pdf, const QString& result, int colours, const QString& bitmap);

// Runs autotrace with those arguments through the platform's process
// runner, waiting kWaitMs at most. True when it ran and exited with 0;
// otherwise *error says why.
bool runAutotrace(const QString& autotrace, const QStringList& arguments, QString* error);

// Traces every colour the image uses with potrace (one bilevel bitmap per
// colour, written in folder) and stacks the colours' shapes into one SVG at
// svgPath, in colour-table order, each filled with its colour. progress gets
// the colours done and their number; false from it cancels. On failure
// *error says why.
bool traceWithPotrace(const QString& potrace, const KanvoxImage& image, const QString& folder,
                      const QString& svgPath, QString* error,
                      const std::function<bool(int done, int total)>& progress = nullptr);

// The SVG drawn as a one-page PDF of width x height points (vector paths).
bool svgToPdf(const QString& svgPath, const QString& pdfPath, int width, int height);

} // namespace vectortrace
