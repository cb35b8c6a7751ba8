// A window double for the pen and option panels, a tool with switchable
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

namespace pentest {

class FakeWindow : public QObject, public PanelWindow, public DocumentWindow {
public:
    ToolBase *current = nullptr;
    KanvoxDoc *doc = nullptr;
    CommonProp *common = nullptr;
    bool library = false;
    bool available = false;
    KanvoxImage brush;
    bool cloneStyle = false;
    bool textAntialias = false;
    KanvoxIO *renderer = nullptr;
    std::map<PanelTool, ToolBase *> tools;

    ToolBase *panelCurrentTool() override { return current; }
    KanvoxDoc *panelDocument() override { return doc; }
    CommonProp *panelCommonProp() override { return common; }
    bool panelHasBrushLibrary() override { return library; }
    bool panelBrushesAvailable() override { return available; }
    KanvoxImage panelCurrentBrushImage() override { return brush; }
    void panelSetCloneStyle(bool on) override { cloneStyle = on; }
    ToolBase *panelTool(PanelTool which) override
    {
        auto it = tools.find(which);
        return it == tools.end() ? nullptr : it->second;
    }
    bool panelTextToolAntialias() override { return textAntialias; }
    KanvoxIO *panelRenderer() override { return renderer; }
    KanvoxAppBase *panelAppBase() override { return nullptr; }

    KanvoxApp *imageOwner() override { return nullptr; }
    QObject *windowObject() override { return nullptr; }
    QRgb bgColorRgb() const override { return 0xffffffff; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override { return current; }
    bool currentToolNeedsPixelImage() override { return false; }
    bool currentToolNeedsSpansImageSet() override { return true; }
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
