// The font panel with its family samples, and an antialiased text layer in
// a view at zoom 2, as the X server shows them.
#include "../tools/ToolsFixture.h"
#include "TextFixture.h"

#include "core/MessageCatalog.h"
#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "tools/WriteTool.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTextEdit>

#include <gtest/gtest.h>

TEST(Screenshot, FontPanelAndAntialiasedText)
{
    // QApplication takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    // Loaded before the panel is built, so the panel can take its texts from the catalogue.
    MessageCatalog::loadFile(qEnvironmentVariable("DESSINOVA_SOURCE_DIR") + "/msg/kanvox.eng.msg");
    {
        TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
        panel.resize(760, 520);
        panel.showPanel();
        ASSERT_TRUE(testsupport::showOnScreen(&panel, 10, 10));
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(
            testsupport::saveScreenshot(screen.copy(QRect(panel.mapToGlobal(QPoint(0, 0)), panel.size())),
                                        "text_panel")
                .isEmpty());
        // The second family row (not selected) shows ink past its name: the sample.
        QListWidget *list = panel.familyList();
        const QRect row = list->visualItemRect(list->item(1));
        // The sample is looked for only to the right of the name: its advance plus 12 pixels of
        // slack, so the last letter of the name cannot count as ink.
        const int nameEnd = list->fontMetrics().horizontalAdvance(list->item(1)->text()) + 12;
        // Item rectangles are relative to the viewport, not to the list, so the viewport does the
        // mapping. The result indexes the grabbed screen directly.
        const QPoint o = list->viewport()->mapToGlobal(row.topLeft());
        int ink = 0;
        for (int y = 0; y < row.height(); ++y)
            for (int x = nameEnd; x < row.width(); ++x)
                ink += qGray(screen.pixel(o.x() + x, o.y() + y)) < 100;
        EXPECT_GT(ink, 10);
    }
    {
        toolstest::Rig rig;
        rig.doc.newDoc(200, 100, 24, 0xffffffff, 0);
        rig.view.documentChangedSlot();
        texttest::FakePen pen;
        pen.draw = &rig.draw;
        pen.fg = 0xff000000;
        pen.bg = 0xffffffff;
        WriteTool tool(&rig.win, nullptr, 1, &rig.ops, &rig.doc, &rig.view, &pen, nullptr);
        rig.ctrl.setCurrentTool(&tool, false);
        TextFontSelect &panel = *tool.panel();
        panel.familyHighlighted(QString(texttest::kFamily));
        panel.sizeChanged("28");
        panel.antiAliasBox()->click();
        panel.bgColorOption()->click();
        panel.textEditor()->setPlainText("Ag");
        tool.insertSlot();
        // The main layer and the new text layer. The current layer measured below is the text only
        // if the insert succeeded.
        ASSERT_EQ(rig.doc.count, 2);
        panel.hide();
        rig.view.resize(420, 220);
        rig.view.scale(2, 2, false, 0, 0);
        ASSERT_TRUE(testsupport::showOnScreen(&rig.view, 20, 20));
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(screen, "text_zoom2").isEmpty());
        const QRect pos = rig.doc.currentLayer()->pos;
        // At zoom 2 a document pixel covers 2 by 2 view pixels, so a layer at (3, 4) starts at (6,
        // 8) in the inner widget.
        const QPoint o = rig.view.inner()->mapToGlobal(QPoint(pos.left() * 2, pos.top() * 2));
        int dark = 0, grey = 0;
        for (int y = 0; y < pos.height() * 2; ++y)
            for (int x = 0; x < pos.width() * 2; ++x) {
                // Black on white: below 40 counts as the body of a stroke, 60 to 200 as a blended
                // edge. Values between the two ranges count as neither, so an almost solid stroke
                // cannot pass for antialiasing.
                const int g = qGray(screen.pixel(o.x() + x, o.y() + y));
                dark += g < 40;
                grey += g >= 60 && g <= 200;
            }
        EXPECT_GT(dark, 50);
        EXPECT_GT(grey, 20); // the edges are antialiased
    }
    MessageCatalog::clear();
}
