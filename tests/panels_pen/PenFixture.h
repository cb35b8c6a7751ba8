// The window double for the pen and option panels, a tool with switchable
// answers, and a log that records signal sequences across objects.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"
#include "panels/PanelHost.h"
#include "tools/ToolBase.h"
#include "window_double.h"

namespace pentest {

// The window double as the panel tests use it: the canvas wants spans.
struct FakeWindow : testsupport::TestWindow {
    FakeWindow() { needsSpans = true; }
};

class TestTool : public ToolBase {
public:
    bool aa = true;
    bool itself = false;
    bool spans = true;
    TestTool() : ToolBase(nullptr, PaintingTool, nullptr) {}
    bool supportsAntialiasing() override { return aa; }
    bool antialiasesItself() override { return itself; }
    bool usesSpansImageSet() override { return spans; }
};

// Entries "name:value" in emission order.
struct SignalLog {
    QStringList entries;
    template <class Sender, class Arg>
    void watch(Sender *s, void (Sender::*sig)(Arg), const QString &name)
    {
        QObject::connect(s, sig, [this, name](Arg v) { entries << name + ":" + text(v); });
    }
    template <class Sender>
    void watch(Sender *s, void (Sender::*sig)(), const QString &name)
    {
        QObject::connect(s, sig, [this, name] { entries << name; });
    }
    template <class T>
    static QString text(T v)
    {
        if constexpr (std::is_same_v<T, bool>)
            return v ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<T, QSize>)
            return QStringLiteral("%1x%2").arg(v.width()).arg(v.height());
        else if constexpr (std::is_floating_point_v<T>)
            return QString::number(v);
        else
            return QString::number(qlonglong(v));
    }
    QString last(const QString &name) const
    {
        for (int i = entries.size() - 1; i >= 0; --i)
            if (entries[i].startsWith(name + ":"))
                return entries[i].mid(name.size() + 1);
        return QString();
    }
    QStringList named(const QString &name) const
    {
        QStringList out;
        for (const QString &e : entries)
            if (e.startsWith(name + ":") || e == name)
                out << e;
        return out;
    }
    void clear() { entries.clear(); }
};

} // namespace pentest
