// Texts shown in full with the shipped messages.
#include "WindowTestUtil.h"

#include "core/MessageCatalog.h"
#include "dialogs/HistogramDlg.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace wintest;

namespace {

// What a shown widget tree cuts: a check box, radio button or one-line
// label narrower than its text, or a tab bar that hides tabs behind its
// scroll arrows. Each entry names the window and the text.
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
        else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->textFormat() != Qt::RichText)
            text = l->text();
        else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                text += t->tabText(i) + QLatin1Char('|');
        }
        if (!text.isEmpty() && w->width() < w->sizeHint().width())
            cut << where + text;
    }
    return cut;
}

} // namespace

// The histogram's three tabs in full, never behind scroll arrows, however
// narrow the dialog is made.
TEST(Labels, HistogramTabsShownInFull)
{
    MessageCatalog::clear();
    ASSERT_TRUE(MessageCatalog::loadFile(qEnvironmentVariable("DESSINOVA_SOURCE_DIR") + "/msg/kanvox.eng.msg"));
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
