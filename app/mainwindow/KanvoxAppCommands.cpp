// The window's commands. Those whose work lands with later code start
// empty; those that only name a command pass its id to the command switch.
#include "mainwindow/ActionWithID.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxAppManager.h"

#include "browser/IconViewDlg.h"
#include "dialogs/ImageOperationDialogs.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "tools/DrawToolBar.h"
#include "tools/LineTool.h"
#include "tools/MeasureToolProp.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QAction>

void KanvoxApp::pickColorUnderCursor()
{
    if (toolsCtrl)
        toolsCtrl->guiAction_selectColor();
}

void KanvoxApp::showRuler(bool on)
{
    verticalRuler->setVisible(on);
    horizontalRuler->setVisible(on);
}

void KanvoxApp::slotAddBorderFromSelection_All()
{
    menuActivated(314);
}

void KanvoxApp::slotAddBorderFromSelection_Bottom()
{
    menuActivated(313);
}

void KanvoxApp::slotAddBorderFromSelection_Left()
{
    menuActivated(310);
}

void KanvoxApp::slotAddBorderFromSelection_Right()
{
    menuActivated(311);
}

void KanvoxApp::slotAddBorderFromSelection_Top()
{
    menuActivated(312);
}

void KanvoxApp::slotContourPrune()
{
    menuActivated(43);
}

void KanvoxApp::slotContourRemove()
{
    menuActivated(41);
}

void KanvoxApp::slotContourThin()
{
    menuActivated(42);
}

void KanvoxApp::slotDuplicateX1()
{
    menuActivated(44);
}

void KanvoxApp::slotDuplicateX10()
{
    menuActivated(53);
}

void KanvoxApp::slotDuplicateX2()
{
    menuActivated(45);
}

void KanvoxApp::slotDuplicateX3()
{
    menuActivated(46);
}

void KanvoxApp::slotDuplicateX4()
{
    menuActivated(47);
}

void KanvoxApp::slotDuplicateX5()
{
    menuActivated(48);
}

void KanvoxApp::slotDuplicateX6()
{
    menuActivated(49);
}

void KanvoxApp::slotDuplicateX7()
{
    menuActivated(50);
}

void KanvoxApp::slotDuplicateX8()
{
    menuActivated(51);
}

void KanvoxApp::slotDuplicateX9()
{
    menuActivated(52);
}

void KanvoxApp::slotDuplicateY1()
{
    menuActivated(54);
}

void KanvoxApp::slotDuplicateY10()
{
    menuActivated(63);
}

void KanvoxApp::slotDuplicateY2()
{
    menuActivated(55);
}

void KanvoxApp::slotDuplicateY3()
{
    menuActivated(56);
}

void KanvoxApp::slotDuplicateY4()
{
    menuActivated(57);
}

void KanvoxApp::slotDuplicateY5()
{
    menuActivated(58);
}

void KanvoxApp::slotDuplicateY6()
{
    menuActivated(59);
}

void KanvoxApp::slotDuplicateY7()
{
    menuActivated(60);
}

void KanvoxApp::slotDuplicateY8()
{
    menuActivated(61);
}

void KanvoxApp::slotDuplicateY9()
{
    menuActivated(62);
}

void KanvoxApp::slotFindExactRepeat()
{
    menuActivated(119);
}

void KanvoxApp::slotFindRepeat()
{
    menuActivated(8);
}

void KanvoxApp::slotHalveX()
{
    menuActivated(112);
}

void KanvoxApp::slotHalveY()
{
    menuActivated(113);
}

void KanvoxApp::slotImageToVectorPDF()
{
    menuActivated(65);
}

void KanvoxApp::slotImageToVectorSVG()
{
    menuActivated(64);
}

void KanvoxApp::slotMirrorDiagonalSDown()
{
    menuActivated(301);
}

void KanvoxApp::slotMirrorDiagonalSUp()
{
    menuActivated(300);
}

void KanvoxApp::slotMirrorDiagonalZDown()
{
    menuActivated(303);
}

void KanvoxApp::slotMirrorDiagonalZUp()
{
    menuActivated(302);
}

void KanvoxApp::slotMultiplyX10()
{
    menuActivated(96);
}

void KanvoxApp::slotMultiplyX2()
{
    menuActivated(88);
}

void KanvoxApp::slotMultiplyX3()
{
    menuActivated(89);
}

void KanvoxApp::slotMultiplyX4()
{
    menuActivated(90);
}

void KanvoxApp::slotMultiplyX5()
{
    menuActivated(91);
}

void KanvoxApp::slotMultiplyX6()
{
    menuActivated(92);
}

void KanvoxApp::slotMultiplyX7()
{
    menuActivated(93);
}

void KanvoxApp::slotMultiplyX8()
{
    menuActivated(94);
}

void KanvoxApp::slotMultiplyX9()
{
    menuActivated(95);
}

void KanvoxApp::slotMultiplyY10()
{
    menuActivated(105);
}

void KanvoxApp::slotMultiplyY2()
{
    menuActivated(97);
}

void KanvoxApp::slotMultiplyY3()
{
    menuActivated(98);
}

void KanvoxApp::slotMultiplyY4()
{
    menuActivated(99);
}

void KanvoxApp::slotMultiplyY5()
{
    menuActivated(100);
}

void KanvoxApp::slotMultiplyY6()
{
    menuActivated(101);
}

void KanvoxApp::slotMultiplyY7()
{
    menuActivated(102);
}

void KanvoxApp::slotMultiplyY8()
{
    menuActivated(103);
}

void KanvoxApp::slotMultiplyY9()
{
    menuActivated(104);
}

void KanvoxApp::slotReduceSelBorder()
{
    menuActivated(4);
}

void KanvoxApp::slotScale2X()
{
    menuActivated(106);
}

void KanvoxApp::slotScale3X()
{
    menuActivated(107);
}

void KanvoxApp::slotScale4X()
{
    menuActivated(108);
}

void KanvoxApp::slotShrink2X()
{
    menuActivated(109);
}

void KanvoxApp::slotShrink3X()
{
    menuActivated(110);
}

void KanvoxApp::slotShrink4X()
{
    menuActivated(111);
}

void KanvoxApp::slotShrinkX()
{
    menuActivated(116);
}

void KanvoxApp::slotShrinkY()
{
    menuActivated(117);
}

void KanvoxApp::slotViewToolBar(bool)
{
}

void KanvoxApp::insertColor(QRgb, int index)
{
    view->setFocus(Qt::OtherFocusReason);
    // The reduction dialog shows it only while it is open for a layer; one
    // never opened has nothing to show and is not built for it.
    if (auto* d = reduceColorDlg.built())
        d->setColorIndxSlot(index);
    // The remap dialog takes it as a main colour while it is open for a layer.
    // A dialog not built yet is not open.
    if (ColorRemapDialog* remap = colorRemapDlg.built(); remap && remap->isActive())
        remap->insertMainColor(index);
}
