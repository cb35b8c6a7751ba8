// Texts shown in full with the shipped messages.
#include "WindowTestUtil.h"

#include "core/MessageCatalog.h"
#include "dialogs/HistogramDlg.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/BrushListWidget.h"
#include "tools/DrawToolBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace wintest;

namespace {

// Narrower than its text on one line or, for what wraps its text, narrower
// than its longest word or shorter than its wrapped lines.
bool isCut(QWidget* w)
{
    if (w->hasHeightForWidth())
        return w->width() < w->minimumSizeHint().width() || w->height() < w->heightForWidth(w->width());
    return w->width() < w->sizeHint().width();
}

// What a shown widget tree cuts: a check box, radio button or label
// smaller than its text, or a tab bar that hides tabs behind its scroll
// arrows. Each entry names the window and the text.
QStringList cutTexts(QWidget* top)
{
    QStringList cut;
    const QString where = top->objectName() + ": ";
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->textFormat() != Qt::RichText)
            text = l->text();
        else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                text += t->tabText(i) + QLatin1Char('|');
        }
        if (!text.isEmpty() && isCut(w))
            cut << where + text;
    }
    return cut;
}

// The named widgets of TOP that are not shown.
QStringList hidden(QWidget* top, const QStringList& names)
{
    QStringList missing;
    for (const QString& name : names) {
        auto* w = top->findChild<QWidget*>(name);
        if (!w || !w->isVisible())
            missing << name;
    }
    return missing;
}

bool loadShippedMessages()
{
    MessageCatalog::clear();
    return MessageCatalog::loadFile(qEnvironmentVariable("DESSINOVA_SOURCE_DIR") + "/msg/kanvox.eng.msg");
}

} // namespace

// The histogram's three tabs in full, never behind scroll arrows, however
// narrow the dialog is made.
TEST(Labels, HistogramTabsShownInFull)
{
    ASSERT_TRUE(loadShippedMessages());
    {
        std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
        w->document()->newDoc(60, 40, 8, qRgb(255, 255, 255), 16);
        HistogramDlg* histogram = w->histogramDialog();
        histogram->showForCurrentLayer();
        histogram->resize(120, 200);
        settle();
        ASSERT_TRUE(histogram->isVisible());
        EXPECT_EQ(cutTexts(histogram), QStringList());
    }
    loadTestMessages();
}

// The options of the fixed-width tool panel in full, each tool's panel and
// the brush list's tab in turn.
TEST(Labels, ToolPanelOptionsShownInFull)
{
    ASSERT_TRUE(loadShippedMessages());
    {
        std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
        w->show();
        w->document()->newDoc(60, 40, 24, qRgb(255, 255, 255), 0);
        settle();
        const struct {
            const char* tool;
            QStringList shown;
        } cases[] = {
            {"straightLineTool", {"cbThickLines", "cbAntialiased"}},
            {"rectTool", {"fullXBox", "fullYBox"}},
            {"magicWandTool", {"indexBorderBox"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.tool);
            w->toolBar()->selectTool(w->namedTool(c.tool), true);
            settle();
            EXPECT_EQ(hidden(w->toolPanelWidget(), c.shown), QStringList());
            EXPECT_EQ(cutTexts(w->toolPanelWidget()), QStringList());
        }
        w->toolTabWidget()->setCurrentWidget(w->brushListPanel());
        settle();
        EXPECT_EQ(hidden(w->toolPanelWidget(), {"cbKeep", "cbAbs"}), QStringList());
        EXPECT_EQ(cutTexts(w->toolPanelWidget()), QStringList());
    }
    loadTestMessages();
}

// The repeat layer dialog as big as its labels need.
TEST(Labels, RepeatLayerDialogShownInFull)
{
    ASSERT_TRUE(loadShippedMessages());
    {
        std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
        w->show();
        w->document()->newDoc(60, 40, 24, qRgb(255, 255, 255), 0);
        settle();
        w->slotEditRepeatLayerOneDirection();
        settle();
        auto* dialog = w->findChild<QDialog*>(QStringLiteral("repeat layer one direction dlg"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(hidden(dialog, {"lbTimes", "cbResize"}), QStringList());
        EXPECT_EQ(cutTexts(dialog), QStringList());
    }
    loadTestMessages();
}
