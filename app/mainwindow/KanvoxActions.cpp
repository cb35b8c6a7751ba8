// The window's named actions, its menu bar and the shortcuts that work
// without the menus.
#include "mainwindow/ActionWithID.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/ShortcutList.h"

#include "core/ConfigFile.h"
#include "core/FileIcon.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "tools/ShiftImageTool.h"
#include "tools/SimpleTransformTool.h"
#include "tools/UnselectTool.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <cstring>
#include <vector>

namespace {

// Bits of KanvoxActionRow::flags, combined with |: fileSaveAction has StartsDisabled | SavesFile,
// that is 1 | 4 = 5. createActions() reads them, so a new flag needs a branch there, and the
// values have to stay separate powers of two.
enum ActionFlags {
    StartsDisabled = 1,
    // Needed by a row whose handler sits in the toggled column, because a QAction that is not
    // checkable emits no toggled signal when clicked. A row may leave it out when its menu entry
    // carries MakeCheckable instead.
    Checkable = 2,
    SavesFile = 4, // connected to slotFileSave, whose result is not needed
};

// Plain ASCII range test, independent of the locale and well defined for bytes above 127, which a
// signed char holds as negative numbers and std::isdigit() must not be given.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// "#N" is message N, anything else stands as written; a text starting with
// "@" is a literal that goes through the toolkit's translation.
QString composeActionText(const char* spec)
{
    if (!spec)
        return QString();
    // The marker counts in first place alone. "@->8" looks up "->8" in the KanvoxApp context, and
    // message numbers are not searched for in such a spec.
    if (spec[0] == '@')
        return QCoreApplication::translate("KanvoxApp", spec + 1);
    QString text;
    // Walks the spec as a mix of message numbers and literal runs. "#798 #797 X" becomes message
    // 798, a space, message 797 and " X"; "X 2" has no number and comes out unchanged. Both
    // branches move p forward, which is what ends the loop.
    for (const char* p = spec; *p;) {
        // A number sign needs a digit right behind it to start a reference, otherwise it is
        // ordinary text. Reading p[1] stays within the string, since p[0] is not the terminator
        // here.
        if (*p == '#' && isDigit(p[1])) {
            int n = 0;
            // Skips the sign, then takes as many digits as follow: "#859" runs through 8, 85 and
            // 859, and "#16..." stops at the first dot, which the next round copies as text. A
            // literal digit therefore cannot directly follow a number; "#603 2" keeps the two
            // apart with a space.
            for (++p; isDigit(*p); ++p)
                n = n * 10 + (*p - '0');
            text += getMessage(n);
        } else {
            const char* start = p;
            // Runs to the next reference or the end of the spec. The first character is always
            // taken, because the branch above has just rejected it as the start of a reference, so
            // the run is never empty.
            while (*p && !(*p == '#' && isDigit(p[1])))
                ++p;
            // The run ends at an ASCII sign or the terminator, so no multi-byte UTF-8 character is
            // cut in two.
            text += QString::fromUtf8(start, int(p - start));
        }
    }
    return text;
}

namespace {

// Turns a shortcut's table text into a key sequence. The text is translated first, so a
// translation may assign other keys, and then parsed in native form; text without a translation is
// parsed as written. createActions() and actionShortcuts() both go through here, which keeps the
// displayed keys in step with those set from the table.
QKeySequence shortcutOf(const char* text)
{
    return QKeySequence(QCoreApplication::translate("KanvoxApp", text), QKeySequence::NativeText);
}

} // namespace

// Resolves an icon name to a path and wraps it as an icon. createActions() and createMenus() test
// a table's optional icon column for null first, so a missing icon does not reach the path lookup.
QIcon KanvoxApp::iconNamed(const char* name)
{
    // Decoded when first drawn: most menus are never opened.
    return fileIcon(iconPathForName(name));
}

// Finds an action by the identifier of its member. DSN_WINDOW_ACTIONS expands to one string
// comparison per listed member, so an action missing from that list cannot be found here. The
// search is linear and case-sensitive and hands back the member's present value; an unknown name
// gives null.
QAction* KanvoxApp::action(const char* name) const
{
// The # operator makes the string from the member's identifier, so renaming a member also changes
// the name callers must pass.
#define DSN_FIND_ACTION(member)          \
    if (std::strcmp(name, #member) == 0) \
        return member;
    DSN_WINDOW_ACTIONS(DSN_FIND_ACTION)
#undef DSN_FIND_ACTION
    return nullptr;
}

// The same lookup for menus, over DSN_WINDOW_MENUS. createMenus() fills the members of the menus
// it builds, so looking one up before that does not give the finished menu.
QMenu* KanvoxApp::menu(const char* name) const
{
#define DSN_FIND_MENU(member)            \
    if (std::strcmp(name, #member) == 0) \
        return member;
    DSN_WINDOW_MENUS(DSN_FIND_MENU)
#undef DSN_FIND_MENU
    return nullptr;
}

// Collects the listed members in the order of DSN_WINDOW_ACTIONS, the same list that action()
// searches. They are added without a null test, so callers get whatever the members hold when they
// ask.
QList<QAction*> KanvoxApp::namedActions() const
{
    QList<QAction*> list;
#define DSN_LIST_ACTION(member) list << member;
    DSN_WINDOW_ACTIONS(DSN_LIST_ACTION)
#undef DSN_LIST_ACTION
    return list;
}

// The menu counterpart of namedActions(), in the order of DSN_WINDOW_MENUS. The list holds plain
// pointers and gives the caller no ownership.
QList<QMenu*> KanvoxApp::namedMenus() const
{
    QList<QMenu*> list;
#define DSN_LIST_MENU(member) list << member;
    DSN_WINDOW_MENUS(DSN_LIST_MENU)
#undef DSN_LIST_MENU
    return list;
}

// One row of the action table: where the action is stored, how it looks, which keys start it and
// what it calls. A null shortcut, icon or handler means that the action goes without that part.
// The same rows feed createActions(), which makes the actions, and actionShortcuts(), which lists
// their keys.
struct KanvoxActionRow {
    QAction* KanvoxApp::*member;
    const char* text;
    const char* textWithoutLoadMenu; // when HIDE_LOAD_MENU is set
    const char* shortcut;
    // Extra key for the same action, read when shortcut is set as well: duplicateX1Action has "("
    // and "Shift+(".
    const char* secondShortcut;
    const char* icon;
    // Slot for a plain command. It takes no argument, so the checked state that the signal carries
    // is dropped. It wins over toggled if a row fills both.
    void (KanvoxApp::*triggered)();
    void (KanvoxApp::*toggled)(bool);
    int flags;
};

namespace {

// Keys set outside the action table.
constexpr int kPickColourKey = Qt::Key_Space;
// Used by actionShortcuts() for the list and by addShortcutActions() for the key itself, so a
// change here reaches both. Modifier and key share one int, a form QKeySequence accepts.
constexpr int kUnselectKey = Qt::CTRL | Qt::Key_D;

} // namespace

// Hands out the action table and writes its length to count, which must not be null. The table has
// static storage, so the pointer stays valid after the return. The length is computed from the
// array itself, so a new row needs no number changed.
const KanvoxActionRow* kanvoxActionRows(int* count)
{
    using ActionRow = KanvoxActionRow;
    // The columns follow KanvoxActionRow: member, text, text without the load menu, two shortcuts,
    // icon, triggered, toggled, flags. A member belongs in one row: with two, the second action
    // would replace the first in the member while both lived on with their keys. fileSaveAction
    // has neither slot and is connected through SavesFile; selectColorAction is finished at the
    // end of createActions().
    static const ActionRow rows[] = {
        {&KanvoxApp::fileNewAction, "#10...", nullptr, "Ctrl+N", nullptr, "document-new", &KanvoxApp::slotFileNew, nullptr, 0},
        {&KanvoxApp::windowNewAction, "#859", nullptr, "Ctrl+Shift+N", nullptr, "window-new", &KanvoxApp::slotWindowNew, nullptr, 0},
        {&KanvoxApp::fileOpenAction, "#11...", nullptr, "Ctrl+O", nullptr, "document-open", &KanvoxApp::slotFileOpen, nullptr, 0},
        {&KanvoxApp::importAction, "#831...", nullptr, nullptr, nullptr, "pdf", &KanvoxApp::slotImport, nullptr, 0},
        {&KanvoxApp::fileBrowseAction, "#657...", "#11...", "Ctrl+Shift+O", nullptr, "document-browse", &KanvoxApp::slotFileBrowse, nullptr, 0},
        {&KanvoxApp::openAutosaveFileAction, "#869...", nullptr, nullptr, nullptr, "document-open", &KanvoxApp::slotOpenAutosaveFile, nullptr, 0},
        {&KanvoxApp::layerSaveAction, "#605...", nullptr, nullptr, nullptr, "document-save-as", &KanvoxApp::slotLayerSave, nullptr, 0},
        {&KanvoxApp::revertToSavedAction, "#758...", nullptr, "Ctrl+U", nullptr, "reload", &KanvoxApp::revertToSaved, nullptr, 0},
        {&KanvoxApp::layerLoadAction, "#604...", nullptr, "Ctrl+L", nullptr, "document-open", &KanvoxApp::slotLayerLoad, nullptr, StartsDisabled},
        {&KanvoxApp::fileSaveAction, "#12", nullptr, "Ctrl+S", nullptr, "document-save", nullptr, nullptr, StartsDisabled | SavesFile},
        {&KanvoxApp::fileSaveAsAction, "#13...", nullptr, "Ctrl+Shift+S", nullptr, "document-save-as", &KanvoxApp::slotFileSaveAs, nullptr, StartsDisabled},
        {&KanvoxApp::layerBrowseAction, "#764...", "#604...", "Ctrl+Shift+L", nullptr, "document-browse", &KanvoxApp::slotLayerBrowse, nullptr, 0},
        {&KanvoxApp::filePrintAction, "#16...", nullptr, "Ctrl+P", nullptr, "document-print", &KanvoxApp::slotFilePrint, nullptr, 0},
        {&KanvoxApp::fileQuitAction, "#15", nullptr, "Ctrl+Q", nullptr, "exit", &KanvoxApp::slotFileQuit, nullptr, 0},
        {&KanvoxApp::editUndoAction, "#26", nullptr, "Ctrl+Z", nullptr, "edit-undo", &KanvoxApp::slotEditUndo, nullptr, 0},
        {&KanvoxApp::editRedoAction, "#600", nullptr, "Ctrl+Y", nullptr, "edit-redo", &KanvoxApp::slotEditRedo, nullptr, 0},
        {&KanvoxApp::editCutAction, "#28", nullptr, "Ctrl+X", nullptr, "edit-cut", &KanvoxApp::slotEditCut, nullptr, 0},
        {&KanvoxApp::editCopyAction, "#29", nullptr, "Ctrl+C", nullptr, "edit-copy", &KanvoxApp::slotEditCopy, nullptr, 0},
        {&KanvoxApp::editPasteAction, "#30", nullptr, "Ctrl+V", nullptr, "edit-paste", &KanvoxApp::slotEditPaste, nullptr, 0},
        {&KanvoxApp::editDuplicateAction, "#738", nullptr, "Ctrl+W", nullptr, "edit-duplicate", &KanvoxApp::slotEditDuplicate, nullptr, 0},
        {&KanvoxApp::editSelectAllAction, "#27", nullptr, "Ctrl+A", nullptr, nullptr, &KanvoxApp::slotEditSelectAll, nullptr, 0},
        {&KanvoxApp::editClearAction, "#745", nullptr, "Ctrl+K", nullptr, "edit-clear", &KanvoxApp::slotEditClear, nullptr, 0},
        {&KanvoxApp::editScaleAction, "#34", nullptr, "C", nullptr, "crop", &KanvoxApp::slotEditScale, nullptr, 0},
        {&KanvoxApp::reduceSelBorderAction, "#45", nullptr, "Shift+Y", nullptr, nullptr, &KanvoxApp::slotReduceSelBorder, nullptr, 0},
        {&KanvoxApp::colNumDlgAction, "#19...", nullptr, "Alt+X", nullptr, nullptr, &KanvoxApp::showColNumDlg, nullptr, 0},
        {&KanvoxApp::reduceColDlgAction, "#176...", nullptr, "Alt+C", nullptr, nullptr, &KanvoxApp::showReduceColDlg, nullptr, 0},
        {&KanvoxApp::colorRemapDialogAction, "#194...", nullptr, "Shift+C", nullptr, "object-colorize", &KanvoxApp::showColorRemapDialog, nullptr, 0},
        {&KanvoxApp::viewRepeatAction, "#43...", nullptr, "Alt+D", nullptr, "repeat", &KanvoxApp::slotViewRepeat, nullptr, 0},
        {&KanvoxApp::editDeleteAction, "#650", nullptr, "Del", nullptr, "edit-delete", &KanvoxApp::slotEditDelete, nullptr, 0},
        {&KanvoxApp::editMultiplePasteAction, "#99...", nullptr, "Ctrl+Shift+V", nullptr, nullptr, &KanvoxApp::slotEditMultiplePaste, nullptr, 0},
        {&KanvoxApp::editRepeatLayerOneDirectionAction, "#260...", nullptr, "Ctrl+Shift+R", nullptr, nullptr, &KanvoxApp::slotEditRepeatLayerOneDirection, nullptr, 0},
        {&KanvoxApp::colorsPopularityAction, "#746", nullptr, "Alt+P", nullptr, "sort-popularity", &KanvoxApp::slotColorsPopylarity, nullptr, 0},
        {&KanvoxApp::colorsHueAction, "#72", nullptr, "Alt+O", nullptr, "color", &KanvoxApp::slotColorsHue, nullptr, 0},
        {&KanvoxApp::colorsSaturationAction, "#73", nullptr, "Alt+K", nullptr, "saturation", &KanvoxApp::slotColorsSaturation, nullptr, 0},
        {&KanvoxApp::colorsLightnessAction, "#74", nullptr, "Alt+M", nullptr, "gradient-linear", &KanvoxApp::slotColorsLightness, nullptr, 0},
        {&KanvoxApp::colorsSimilarityAction, "#747", nullptr, "Alt+N", nullptr, nullptr, &KanvoxApp::slotColorsSimilarity, nullptr, 0},
        {&KanvoxApp::colorCountHorizontalAction, "#46", nullptr, "Ctrl+H", nullptr, nullptr, &KanvoxApp::slotColorCountHorizontal, nullptr, 0},
        {&KanvoxApp::colorCountVerticalAction, "#47", nullptr, "Ctrl+Shift+H", nullptr, nullptr, &KanvoxApp::slotColorCountVertical, nullptr, 0},
        {&KanvoxApp::colorInvertProtectedAction, "#743", nullptr, "Ctrl+M", nullptr, "invert", &KanvoxApp::slotColorInvertProtected, nullptr, 0},
        {&KanvoxApp::colorClearProtectedAction, "#745", nullptr, "Shift+Ctrl+M", nullptr, "edit-clear", &KanvoxApp::slotColorClearProtected, nullptr, 0},
        {&KanvoxApp::colorInvertTransparentAction, "#743", nullptr, "Ctrl+B", nullptr, "invert", &KanvoxApp::slotColorInvertTransparent, nullptr, 0},
        {&KanvoxApp::colorClearTransparentAction, "#745", nullptr, "Ctrl+Shift+B", nullptr, "edit-clear", &KanvoxApp::slotColorClearTransparent, nullptr, 0},
        {&KanvoxApp::colorInvertAllAction, "#669", nullptr, "CTRL+I", nullptr, "circle-RGB", &KanvoxApp::slotColorInvertAll, nullptr, 0},
        {&KanvoxApp::colorInvertRedAction, "#69", nullptr, nullptr, nullptr, "circle-red", &KanvoxApp::slotColorInvertRed, nullptr, 0},
        {&KanvoxApp::colorInvertGreenAction, "#70", nullptr, nullptr, nullptr, "circle-green", &KanvoxApp::slotColorInvertGreen, nullptr, 0},
        {&KanvoxApp::colorInvertBlueAction, "#71", nullptr, nullptr, nullptr, "circle-blue", &KanvoxApp::slotColorInvertBlue, nullptr, 0},
        {&KanvoxApp::colorInvertCyanAction, "#800", nullptr, nullptr, nullptr, "circle-cyan", &KanvoxApp::slotColorInvertCyan, nullptr, 0},
        {&KanvoxApp::colorInvertYellowAction, "#802", nullptr, nullptr, nullptr, "circle-yellow", &KanvoxApp::slotColorInvertYellow, nullptr, 0},
        {&KanvoxApp::colorInvertMagentaAction, "#801", nullptr, nullptr, nullptr, "circle-magenta", &KanvoxApp::slotColorInvertMagenta, nullptr, 0},
        {&KanvoxApp::colorInvertGreyAction, "#198", nullptr, nullptr, nullptr, "circle-grey", &KanvoxApp::slotColorInvertGrey, nullptr, 0},
        {&KanvoxApp::colorInvertSaturationAction, "#73", nullptr, nullptr, nullptr, "color", &KanvoxApp::slotColorInvertSaturation, nullptr, 0},
        {&KanvoxApp::colorSwapPaletteAction, "#612", nullptr, "?", nullptr, "convert-indexed", &KanvoxApp::slotColorSwapPalette, nullptr, 0},
        {&KanvoxApp::colorSwapRgbGbrAction, "#69->#70->#71->#69", nullptr, nullptr, nullptr, "RGB2GBR", &KanvoxApp::slotColorSwapRGB_GBR, nullptr, 0},
        {&KanvoxApp::colorSwapRgbBrgAction, "#69->#71->#70->#69", nullptr, nullptr, nullptr, "RGB2BRG", &KanvoxApp::slotColorSwapRGB_BRG, nullptr, 0},
        {&KanvoxApp::colorSwapRgAction, "#69<->#70", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotColorSwapRG, nullptr, 0},
        {&KanvoxApp::colorSwapRbAction, "#69<->#71", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotColorSwapRB, nullptr, 0},
        {&KanvoxApp::colorSwapGbAction, "#70<->#71", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotColorSwapGB, nullptr, 0},
        {&KanvoxApp::colorSwapSlAction, "#73<->#74", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotColorSwapSL, nullptr, 0},
        {&KanvoxApp::colorHighlightAction, "#744", nullptr, "*", nullptr, nullptr, &KanvoxApp::slotColorHighlight, nullptr, 0},
        {&KanvoxApp::colorHighlightToggleAction, "#860", nullptr, "/", nullptr, nullptr, &KanvoxApp::slotColorHighlightToggle, nullptr, 0},
        {&KanvoxApp::colorBlinkAction, "#844", nullptr, "Enter", nullptr, nullptr, &KanvoxApp::slotColorBlink, nullptr, 0},
        {&KanvoxApp::colorBlinkScrollAction, "#845", nullptr, "Shift+Enter", nullptr, nullptr, &KanvoxApp::slotColorBlinkScroll, nullptr, 0},
        {&KanvoxApp::contrastStretchAction, "#796", nullptr, "Alt+E", nullptr, "brightness-contrast", &KanvoxApp::slotContrastStretch, nullptr, 0},
        {&KanvoxApp::findRepeatAction, "#44", nullptr, "Ctrl+Alt+F", nullptr, "find-repeat", &KanvoxApp::slotFindRepeat, nullptr, 0},
        {&KanvoxApp::findExactRepeatAction, "#838", nullptr, "Alt+F", nullptr, nullptr, &KanvoxApp::slotFindExactRepeat, nullptr, 0},
        {&KanvoxApp::imageToVectorSvgAction, "#855", nullptr, "Shift+G", nullptr, nullptr, &KanvoxApp::slotImageToVectorSVG, nullptr, 0},
        {&KanvoxApp::imageToVectorPdfAction, "#856", nullptr, "Shift+V", nullptr, nullptr, &KanvoxApp::slotImageToVectorPDF, nullptr, 0},
        {&KanvoxApp::duplicateX1Action, "#46", nullptr, "(", "Shift+(", "duplicate-horizontal", &KanvoxApp::slotDuplicateX1, nullptr, 0},
        {&KanvoxApp::duplicateX2Action, "#797 X", nullptr, "Alt+(", "Shift+Alt+(", "duplicate-horizontal-mirrorX", &KanvoxApp::slotDuplicateX2, nullptr, 0},
        {&KanvoxApp::duplicateX3Action, "#797 X - 1", nullptr, nullptr, nullptr, "duplicate-horizontal-mirrorX", &KanvoxApp::slotDuplicateX3, nullptr, 0},
        {&KanvoxApp::duplicateX4Action, "#797 Y", nullptr, nullptr, nullptr, "duplicate-horizontal-mirrorY", &KanvoxApp::slotDuplicateX4, nullptr, 0},
        {&KanvoxApp::duplicateX5Action, "#797 XY", nullptr, nullptr, nullptr, "duplicate-horizontal-mirrorXY", &KanvoxApp::slotDuplicateX5, nullptr, 0},
        {&KanvoxApp::duplicateX6Action, "#798", nullptr, "Ctrl+(", "Shift+Ctrl+(", "duplicate-horizontal-halfdrop", &KanvoxApp::slotDuplicateX6, nullptr, 0},
        {&KanvoxApp::duplicateX7Action, "#798 #797 X", nullptr, nullptr, nullptr, "duplicate-horizontal-halfdrop-mirrorX", &KanvoxApp::slotDuplicateX7, nullptr, 0},
        {&KanvoxApp::duplicateX8Action, "#798 #797 Y", nullptr, nullptr, nullptr, "duplicate-horizontal-halfdrop-mirrorY", &KanvoxApp::slotDuplicateX8, nullptr, 0},
        {&KanvoxApp::duplicateX9Action, "#798 #797 XY", nullptr, nullptr, nullptr, "duplicate-horizontal-halfdrop-mirrorXY", &KanvoxApp::slotDuplicateX9, nullptr, 0},
        {&KanvoxApp::duplicateX10Action, "#803", nullptr, nullptr, nullptr, "duplicate-horizontal-diamond", &KanvoxApp::slotDuplicateX10, nullptr, 0},
        {&KanvoxApp::duplicateY1Action, "#47", nullptr, ")", "Shift+)", "duplicate-vertical", &KanvoxApp::slotDuplicateY1, nullptr, 0},
        {&KanvoxApp::duplicateY2Action, "#797 X", nullptr, nullptr, nullptr, "duplicate-vertical-mirrorX", &KanvoxApp::slotDuplicateY2, nullptr, 0},
        {&KanvoxApp::duplicateY3Action, "#797 Y", nullptr, "Alt+)", "Shift+Alt+)", "duplicate-vertical-mirrorY", &KanvoxApp::slotDuplicateY3, nullptr, 0},
        {&KanvoxApp::duplicateY4Action, "#797 Y - 1", nullptr, nullptr, nullptr, "duplicate-vertical-mirrorY", &KanvoxApp::slotDuplicateY4, nullptr, 0},
        {&KanvoxApp::duplicateY5Action, "#797 XY", nullptr, nullptr, nullptr, "duplicate-vertical-mirrorXY", &KanvoxApp::slotDuplicateY5, nullptr, 0},
        {&KanvoxApp::duplicateY6Action, "#798", nullptr, "Ctrl+)", "Shift+Ctrl+)", "duplicate-vertical-halfdrop", &KanvoxApp::slotDuplicateY6, nullptr, 0},
        {&KanvoxApp::duplicateY7Action, "#798 #797 X", nullptr, nullptr, nullptr, "duplicate-vertical-halfdrop-mirrorX", &KanvoxApp::slotDuplicateY7, nullptr, 0},
        {&KanvoxApp::duplicateY8Action, "#798 #797 Y", nullptr, nullptr, nullptr, "duplicate-vertical-halfdrop-mirrorY", &KanvoxApp::slotDuplicateY8, nullptr, 0},
        {&KanvoxApp::duplicateY9Action, "#798 #797 XY", nullptr, nullptr, nullptr, "duplicate-vertical-halfdrop-mirrorXY", &KanvoxApp::slotDuplicateY9, nullptr, 0},
        {&KanvoxApp::duplicateY10Action, "#803", nullptr, nullptr, nullptr, "duplicate-vertical-diamond", &KanvoxApp::slotDuplicateY10, nullptr, 0},
        {&KanvoxApp::scale2XAction, "2X", nullptr, "Ctrl+Alt+2", nullptr, nullptr, &KanvoxApp::slotScale2X, nullptr, 0},
        {&KanvoxApp::scale3XAction, "3X", nullptr, "Ctrl+Alt+3", nullptr, nullptr, &KanvoxApp::slotScale3X, nullptr, 0},
        {&KanvoxApp::scale4XAction, "4X", nullptr, "Ctrl+Alt+4", nullptr, nullptr, &KanvoxApp::slotScale4X, nullptr, 0},
        {&KanvoxApp::shrink2XAction, "/2", nullptr, "Shift+F2", nullptr, nullptr, &KanvoxApp::slotShrink2X, nullptr, 0},
        {&KanvoxApp::shrink3XAction, "/3", nullptr, "Shift+F3", nullptr, nullptr, &KanvoxApp::slotShrink3X, nullptr, 0},
        {&KanvoxApp::shrink4XAction, "/4", nullptr, "Shift+F4", nullptr, nullptr, &KanvoxApp::slotShrink4X, nullptr, 0},
        {&KanvoxApp::halveXAction, "#804 X", nullptr, nullptr, nullptr, "cutY", &KanvoxApp::slotHalveX, nullptr, 0},
        {&KanvoxApp::halveYAction, "#804 Y", nullptr, nullptr, nullptr, "cutX", &KanvoxApp::slotHalveY, nullptr, 0},
        {&KanvoxApp::mirrorDiagonalSUpAction, "S #776", nullptr, nullptr, nullptr, "mirrorUpLeft", &KanvoxApp::slotMirrorDiagonalSUp, nullptr, 0},
        {&KanvoxApp::mirrorDiagonalSDownAction, "S #777", nullptr, nullptr, nullptr, "mirrorDownRight", &KanvoxApp::slotMirrorDiagonalSDown, nullptr, 0},
        {&KanvoxApp::mirrorDiagonalZUpAction, "Z #776", nullptr, nullptr, nullptr, "mirrorUpRight", &KanvoxApp::slotMirrorDiagonalZUp, nullptr, 0},
        {&KanvoxApp::mirrorDiagonalZDownAction, "Z #777", nullptr, nullptr, nullptr, "mirrorDownLeft", &KanvoxApp::slotMirrorDiagonalZDown, nullptr, 0},
        {&KanvoxApp::multiplyX2Action, "X 2", nullptr, "Ctrl+2", nullptr, nullptr, &KanvoxApp::slotMultiplyX2, nullptr, 0},
        {&KanvoxApp::multiplyX3Action, "X 3", nullptr, "Ctrl+3", nullptr, nullptr, &KanvoxApp::slotMultiplyX3, nullptr, 0},
        {&KanvoxApp::multiplyX4Action, "X 4", nullptr, "Ctrl+4", nullptr, nullptr, &KanvoxApp::slotMultiplyX4, nullptr, 0},
        {&KanvoxApp::multiplyX5Action, "X 5", nullptr, "Ctrl+5", nullptr, nullptr, &KanvoxApp::slotMultiplyX5, nullptr, 0},
        {&KanvoxApp::multiplyX6Action, "X 6", nullptr, "Ctrl+6", nullptr, nullptr, &KanvoxApp::slotMultiplyX6, nullptr, 0},
        {&KanvoxApp::multiplyX7Action, "X 7", nullptr, "Ctrl+7", nullptr, nullptr, &KanvoxApp::slotMultiplyX7, nullptr, 0},
        {&KanvoxApp::multiplyX8Action, "X 8", nullptr, "Ctrl+8", nullptr, nullptr, &KanvoxApp::slotMultiplyX8, nullptr, 0},
        {&KanvoxApp::multiplyX9Action, "X 9", nullptr, "Ctrl+9", nullptr, nullptr, &KanvoxApp::slotMultiplyX9, nullptr, 0},
        {&KanvoxApp::multiplyX10Action, "X 10", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotMultiplyX10, nullptr, 0},
        {&KanvoxApp::multiplyY2Action, "X 2", nullptr, "Alt+2", nullptr, nullptr, &KanvoxApp::slotMultiplyY2, nullptr, 0},
        {&KanvoxApp::multiplyY3Action, "X 3", nullptr, "Alt+3", nullptr, nullptr, &KanvoxApp::slotMultiplyY3, nullptr, 0},
        {&KanvoxApp::multiplyY4Action, "X 4", nullptr, "Alt+4", nullptr, nullptr, &KanvoxApp::slotMultiplyY4, nullptr, 0},
        {&KanvoxApp::multiplyY5Action, "X 5", nullptr, "Alt+5", nullptr, nullptr, &KanvoxApp::slotMultiplyY5, nullptr, 0},
        {&KanvoxApp::multiplyY6Action, "X 6", nullptr, "Alt+6", nullptr, nullptr, &KanvoxApp::slotMultiplyY6, nullptr, 0},
        {&KanvoxApp::multiplyY7Action, "X 7", nullptr, "Alt+7", nullptr, nullptr, &KanvoxApp::slotMultiplyY7, nullptr, 0},
        {&KanvoxApp::multiplyY8Action, "X 8", nullptr, "Alt+8", nullptr, nullptr, &KanvoxApp::slotMultiplyY8, nullptr, 0},
        {&KanvoxApp::multiplyY9Action, "X 9", nullptr, "Alt+9", nullptr, nullptr, &KanvoxApp::slotMultiplyY9, nullptr, 0},
        {&KanvoxApp::multiplyY10Action, "X 10", nullptr, "Alt+0", nullptr, nullptr, &KanvoxApp::slotMultiplyY10, nullptr, 0},
        {&KanvoxApp::shrinkXAction, "#813 X", nullptr, "Ctrl+1", nullptr, "shrink-horizontal", &KanvoxApp::slotShrinkX, nullptr, 0},
        {&KanvoxApp::shrinkYAction, "#813 Y", nullptr, "Alt+1", nullptr, "shrink-vertical", &KanvoxApp::slotShrinkY, nullptr, 0},
        {&KanvoxApp::addBorderLeftAction, "#774", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotAddBorderFromSelection_Left, nullptr, 0},
        {&KanvoxApp::addBorderRightAction, "#775", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotAddBorderFromSelection_Right, nullptr, 0},
        {&KanvoxApp::addBorderTopAction, "#257", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotAddBorderFromSelection_Top, nullptr, 0},
        {&KanvoxApp::addBorderBottomAction, "#258", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotAddBorderFromSelection_Bottom, nullptr, 0},
        {&KanvoxApp::addBorderAllAction, "#669", nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotAddBorderFromSelection_All, nullptr, 0},
        {&KanvoxApp::colorEditAction, "#25", nullptr, "Shift+Space", nullptr, "applications-graphics", &KanvoxApp::slotColorEdit, nullptr, 0},
        {&KanvoxApp::colorTrueToCmapAction, "@->8", nullptr, "Ctrl+J", nullptr, "convert-indexed", &KanvoxApp::slotColorTrueToCmap, nullptr, 0},
        {&KanvoxApp::colorCmapToTrueAction, "@->24", nullptr, "Alt+J", nullptr, "convert-rgb", &KanvoxApp::slotColorCmapToTrue, nullptr, 0},
        {&KanvoxApp::toRgbaAction, "-> #848", nullptr, "Ctrl+Alt+J", nullptr, "transparency", &KanvoxApp::slotToRGBA, nullptr, 0},
        {&KanvoxApp::colorGreyscaleAction, "#159", nullptr, "Shift+Ctrl+G", nullptr, "color-gradient", &KanvoxApp::slotColorGreyscale, nullptr, 0},
        {&KanvoxApp::loadColormapAction, "#828...", nullptr, "Ctrl+Alt+C", nullptr, "convert-indexed", &KanvoxApp::slotLoadColormap, nullptr, 0},
        {&KanvoxApp::loadColormapDitherAction, "#837...", nullptr, "Shift+Alt+C", nullptr, nullptr, &KanvoxApp::slotLoadColormapDither, nullptr, 0},
        {&KanvoxApp::toolsContourAction, "#36...", nullptr, "Alt+U", nullptr, nullptr, &KanvoxApp::slotToolsContour, nullptr, 0},
        {&KanvoxApp::contourRemoveAction, "#37", nullptr, "Ctrl+E", nullptr, nullptr, &KanvoxApp::slotContourRemove, nullptr, 0},
        {&KanvoxApp::contourThinAction, "#38", nullptr, "Alt+V", nullptr, nullptr, &KanvoxApp::slotContourThin, nullptr, 0},
        {&KanvoxApp::contourPruneAction, "#39", nullptr, "Alt+W", nullptr, nullptr, &KanvoxApp::slotContourPrune, nullptr, 0},
        {&KanvoxApp::invertLayerAction, "#735", nullptr, "CTRL+Shift+I", nullptr, "invert", &KanvoxApp::invertLayer, nullptr, 0},
        {&KanvoxApp::toolsFlattenAction, "#762", nullptr, "CTRL+Shift+E", nullptr, nullptr, &KanvoxApp::slotToolsFlatten, nullptr, 0},
        {&KanvoxApp::layerToBrushAction, "#724", nullptr, ">", "Shift+>", "1rightarrow", &KanvoxApp::layerToBrushSlot, nullptr, 0},
        {&KanvoxApp::brushToLayerAction, "#725", nullptr, "<", nullptr, "1leftarrow", &KanvoxApp::brushToLayerSlot, nullptr, 0},
        {&KanvoxApp::filtersRepeatLast1Action, "X 1", nullptr, "Ctrl+F", nullptr, nullptr, &KanvoxApp::slotFiltersRepeatLast1, nullptr, 0},
        {&KanvoxApp::filtersRepeatLast10Action, "X 10", nullptr, "Shift+Ctrl+F", nullptr, nullptr, &KanvoxApp::slotFiltersRepeatLast10, nullptr, 0},
        {&KanvoxApp::filtersContourAverageAction, "#41", nullptr, "Shift+M", nullptr, nullptr, &KanvoxApp::slotFiltersContourAverage, nullptr, 0},
        {&KanvoxApp::filtersContourDespeckleAllAction, "#669", nullptr, "Shift+A", nullptr, nullptr, &KanvoxApp::slotFiltersContourDespecleAll, nullptr, 0},
        {&KanvoxApp::filtersContourDespeckleSelectedAction, "#744", nullptr, "Shift+S", nullptr, nullptr, &KanvoxApp::slotFiltersContourDespecleSelected, nullptr, 0},
        {&KanvoxApp::zoomInAction, "#601", nullptr, "+", nullptr, "zoom-in", &KanvoxApp::zoomInBtnClicked, nullptr, 0},
        {&KanvoxApp::zoomOutAction, "#602", nullptr, "-", nullptr, "zoom-out", &KanvoxApp::zoomOutBtnClicked, nullptr, 0},
        {&KanvoxApp::fitToWindowAction, "#203", nullptr, "Ctrl+0", nullptr, "zoom-best-fit", &KanvoxApp::fitToWindowBtnClicked, nullptr, 0},
        {&KanvoxApp::removeGuidesAction, "#820", nullptr, "Alt+Z", nullptr, nullptr, &KanvoxApp::slotRemoveGuides, nullptr, 0},
        {&KanvoxApp::repeatModeAction, "#54", nullptr, "R", nullptr, nullptr, nullptr, &KanvoxApp::setRepeatMode, Checkable},
        {&KanvoxApp::viewToolBarAction, "@Toolbar", nullptr, nullptr, nullptr, nullptr, nullptr, &KanvoxApp::slotViewToolBar, Checkable},
        {&KanvoxApp::viewGridAction, "#603", nullptr, "Ctrl+G", nullptr, nullptr, nullptr, &KanvoxApp::showViewGrid, Checkable},
        {&KanvoxApp::viewGrid2Action, "#603 2", nullptr, "Shift+Alt+G", nullptr, nullptr, nullptr, &KanvoxApp::showViewGrid2, Checkable},
        {&KanvoxApp::rulerAction, "#656", nullptr, "Ctrl+R", nullptr, nullptr, nullptr, &KanvoxApp::showRuler, Checkable},
        {&KanvoxApp::metricUnitsAction, "#255", nullptr, "U", nullptr, nullptr, nullptr, &KanvoxApp::setMetricUnits, Checkable},
        {&KanvoxApp::penPreviewAction, "#857", nullptr, "Shift+X", nullptr, nullptr, nullptr, &KanvoxApp::penPreview, Checkable},
        {&KanvoxApp::helpAboutAction, "#56...", nullptr, nullptr, nullptr, "kicon", &KanvoxApp::slotHelpAbout, nullptr, 0},
        {&KanvoxApp::selectByColorAction, "#729", nullptr, "Shift+W", nullptr, "select-by-color", &KanvoxApp::selectByColorSlot, nullptr, 0},
        {&KanvoxApp::selectByProtectedColorAction, "#841", nullptr, "Ctrl+Shift+W", nullptr, nullptr, &KanvoxApp::selectByProtectedColorSlot, nullptr, 0},
        {&KanvoxApp::repeatDelimiterViewAction, "#181", nullptr, "Alt+G", nullptr, nullptr, nullptr, &KanvoxApp::setRepeatDelimiterView, Checkable},
        {&KanvoxApp::antialiasViewAction, "#786", nullptr, "Ctrl+Shift+A", nullptr, nullptr, nullptr, &KanvoxApp::setAntialiasView, Checkable},
        {&KanvoxApp::integerViewAction, "#733", nullptr, "A", nullptr, nullptr, nullptr, &KanvoxApp::setIntegerView, Checkable},
        {&KanvoxApp::crosshairViewAction, "#787", nullptr, "Ctrl+Shift+Z", nullptr, nullptr, nullptr, &KanvoxApp::setCrosshairView, Checkable},
        {&KanvoxApp::keepOriginalCmapAction, "#821", nullptr, "Ctrl+Shift+C", nullptr, nullptr, nullptr, &KanvoxApp::setKeepOriginalCmap, 0},
        {&KanvoxApp::firstPaletteColorAction, "#214", nullptr, "Alt+Shift+F", nullptr, nullptr, nullptr, &KanvoxApp::setFirstPalleteColor, 0},
        {&KanvoxApp::fileSaveContinuousAction, "#868", nullptr, "Alt+S", nullptr, "lightning", nullptr, &KanvoxApp::setFileSaveContinuous, 0},
        {&KanvoxApp::imgPropertiesAction, "#208...", nullptr, "Alt+I", nullptr, "emblem-photos", &KanvoxApp::slotImgProperties, nullptr, 0},
        {&KanvoxApp::imageRotateAction, "#85...", nullptr, "Shift+R", nullptr, "object-rotate-right", &KanvoxApp::imageRotate, nullptr, 0},
        {&KanvoxApp::imageResizeAction, "#606...", nullptr, "Shift+T", nullptr, "transform-scale", &KanvoxApp::imageResize, nullptr, 0},
        {&KanvoxApp::selectColorAction, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    *count = int(sizeof rows / sizeof *rows);
    return rows;
}

// Lists keys and texts for display, in table order, followed by the two keys kept outside the
// table. It reads the table and not live actions, so it needs no window, and a key changed on an
// action at run time does not show up here.
QList<ShortcutEntry> actionShortcuts()
{
    QList<ShortcutEntry> list;
    int count = 0;
    const KanvoxActionRow* rows = kanvoxActionRows(&count);
    for (int i = 0; i < count; ++i) {
        const KanvoxActionRow& r = rows[i];
        // Rows without a first key are left out; a second key alone would not bring a row into the
        // list, just as createActions() would not set it.
        if (!r.shortcut)
            continue;
        // Parsing the text and writing it out again gives one uniform spelling, whatever case or
        // modifier order the table uses, as in "CTRL+I" or "Shift+Ctrl+G".
        QString keys = shortcutOf(r.shortcut).toString(QKeySequence::NativeText);
        // Two keys share a single entry, parted by a comma, so an action is listed once however
        // many keys it has.
        if (r.secondShortcut)
            keys += QStringLiteral(", ") + shortcutOf(r.secondShortcut).toString(QKeySequence::NativeText);
        list.append({keys, composeActionText(r.text)});
    }
    // These two keys are missing from the shortcut column: selectColorAction has null there, so
    // the loop skipped it, and the unselect key has no row. A further key set outside the table
    // needs its own line here to be listed.
    list.append({QKeySequence(kPickColourKey).toString(QKeySequence::NativeText),
                 QStringLiteral("Pick the colour under the cursor")});
    list.append({QKeySequence(kUnselectKey).toString(QKeySequence::NativeText), QStringLiteral("Drop the selection")});
    return list;
}

// Makes one QAction per table row and stores it in the row's member. It has to run before
// createMenus() and addShortcutActions(), which use those members without testing them. The colour
// picking action gets its key and handler after the loop, when its member is set.
void KanvoxApp::createActions()
{
    int count = 0;
    const KanvoxActionRow* rows = kanvoxActionRows(&count);
    const bool hideLoadMenu = getHideLoadMenu();
    for (int i = 0; i < count; ++i) {
        const KanvoxActionRow& r = rows[i];
        // Picks the replacement text when the load entries are hidden and the row has one.
        // fileBrowseAction then reads "#11...", the text of the hidden fileOpenAction, instead of
        // "#657...", and layerBrowseAction takes over "#604..." from layerLoadAction. Rows with
        // null there keep their text.
        const char* spec = hideLoadMenu && r.textWithoutLoadMenu ? r.textWithoutLoadMenu : r.text;
        // The window is the parent and deletes the action; menus and widgets that show it later do
        // not own it.
        QAction* a = new QAction(composeActionText(spec), this);
        this->*r.member = a;
        // setShortcuts() takes both keys in one call, since a second setShortcut() would replace
        // the first key and not add to it. A row without keys, such as importAction, fails both
        // tests and keeps an empty shortcut.
        if (r.shortcut && r.secondShortcut)
            a->setShortcuts({shortcutOf(r.shortcut), shortcutOf(r.secondShortcut)});
        else if (r.shortcut)
            a->setShortcut(shortcutOf(r.shortcut));
        // The keys act while the window that holds the action is active, whichever child has the
        // focus. For this the action must sit on a widget of that window; addShortcutActions()
        // sees to that for the actions it lists.
        a->setShortcutContext(Qt::WindowShortcut);
        if (r.icon)
            a->setIcon(iconNamed(r.icon));
        if (r.flags & Checkable)
            a->setCheckable(true);
        // A disabled action ignores its keys too, so fileSaveAction and layerLoadAction do not
        // react to theirs until they are enabled.
        if (r.flags & StartsDisabled)
            a->setEnabled(false);
        // Makes at most one connection per row, tried in this order. The save slot does not fit
        // the column's type, so a flag selects a lambda that calls it and drops the result.
        // selectColorAction matches none of the three and is connected below the loop.
        if (r.triggered)
            connect(a, &QAction::triggered, this, r.triggered);
        else if (r.toggled)
            connect(a, &QAction::toggled, this, r.toggled);
        else if (r.flags & SavesFile)
            connect(a, &QAction::triggered, this, [this] { slotFileSave(); });
    }
    // The Space key picks the colour under the cursor.
    selectColorAction->setShortcut(QKeySequence(kPickColourKey));
    // A direct connection runs the handler inside the trigger itself, so no queued event can come
    // between the key and the picking. The action is the context object, so the connection ends
    // with the action, which the window owns.
    connect(
        selectColorAction, &QAction::triggered, selectColorAction, [this] { pickColorUnderCursor(); },
        Qt::DirectConnection);
}

// Builds the menus from one table and hangs them in the menu bar. For each spec it creates the
// menu, stores it in its member, sets icon and title, adds the icon-only rows of a placement menu,
// and then walks the entries. createActions() has to have run, because action entries are read
// from the window's members. The bar and the recent-file connections come last, when the menus
// they name exist.
void KanvoxApp::createMenus()
{
    // What an entry adds: an existing QAction of the window, a new ActionWithID with a command id,
    // a dividing line, or a menu built earlier. The kind decides which fields of Entry the loop
    // reads.
    enum EntryKind { Action, Item, Separator, Submenu };
    // Action entries honour all four flags, submenu entries honour Disable, and items and
    // separators none. The flags act on top of the state set in createActions() and can disable an
    // action or make it checkable, not the reverse.
    enum EntryFlags { HideWithLoadMenu = 1, HideWithSaveMenu = 2, Disable = 4, MakeCheckable = 8 };
    // One line of a menu. It carries the fields of the four kinds side by side, with those a kind
    // does not use left null or 0; the lambdas below fill them consistently.
    struct Entry {
        EntryKind kind;
        QAction* KanvoxApp::*action;
        // Command id of an Item entry. It has to be unique across the menus, because the item is
        // filed in commandItems under it.
        int id;
        const char* text;
        const char* icon;
        QMenu* KanvoxApp::*submenu;
        int flags;
    };
    // Takes no text or icon, because those belong to the action and come from createActions().
    auto act = [](QAction* KanvoxApp::*a, int flags = 0) {
        return Entry{Action, a, 0, nullptr, nullptr, nullptr, flags};
    };
    auto item = [](int id, const char* text, const char* icon = nullptr) {
        return Entry{Item, nullptr, id, text, icon, nullptr, 0};
    };
    auto sep = [] { return Entry{Separator, nullptr, 0, nullptr, nullptr, nullptr, 0}; };
    auto sub = [](QMenu* KanvoxApp::*m, int flags = 0) {
        return Entry{Submenu, nullptr, 0, nullptr, nullptr, m, flags};
    };
    using K = KanvoxApp;

    // A menu to build, with its entries in display order. The entries may be empty: the three
    // placement menus are listed with none and get their content from the placements table.
    struct MenuSpec {
        // Also serves as the menu's identity: the loop compares it with &K::fileMenu and with
        // placementMenus to find the menus that need extra work.
        QMenu* KanvoxApp::*member;
        // Spec for composeActionText(), so "#738 X" shows message 738 followed by " X".
        const char* title;
        const char* icon;
        std::vector<Entry> entries;
    };
    // Submenus come before the menus that show them.
    const std::vector<MenuSpec> menus = {
        {&K::duplicateXMenu, "#738 X", "duplicate-horizontal",
         {act(&K::duplicateX1Action), act(&K::duplicateX2Action), act(&K::duplicateX3Action),
          act(&K::duplicateX4Action), act(&K::duplicateX5Action), act(&K::duplicateX6Action),
          act(&K::duplicateX7Action), act(&K::duplicateX8Action), act(&K::duplicateX9Action),
          act(&K::duplicateX10Action)}},
        {&K::duplicateYMenu, "#738 Y", "duplicate-vertical",
         {act(&K::duplicateY1Action), act(&K::duplicateY3Action), act(&K::duplicateY4Action),
          act(&K::duplicateY2Action), act(&K::duplicateY5Action), act(&K::duplicateY7Action),
          act(&K::duplicateY6Action), act(&K::duplicateY8Action), act(&K::duplicateY9Action),
          act(&K::duplicateY10Action)}},
        {&K::multiplyXMenu, "#814 X", "object-flip-horizontal",
         {act(&K::multiplyX2Action), act(&K::multiplyX3Action), act(&K::multiplyX4Action), act(&K::multiplyX5Action),
          act(&K::multiplyX6Action), act(&K::multiplyX7Action), act(&K::multiplyX8Action), act(&K::multiplyX9Action),
          act(&K::multiplyX10Action)}},
        {&K::multiplyYMenu, "#814 Y", "object-flip-vertical",
         {act(&K::multiplyY2Action), act(&K::multiplyY3Action), act(&K::multiplyY4Action), act(&K::multiplyY5Action),
          act(&K::multiplyY6Action), act(&K::multiplyY7Action), act(&K::multiplyY8Action), act(&K::multiplyY9Action),
          act(&K::multiplyY10Action)}},
        {&K::scaleMenu, "#815", "transform-scale",
         {act(&K::scale2XAction), act(&K::scale3XAction), act(&K::scale4XAction)}},
        {&K::shrinkMenu, "#816", "transform-reduce",
         {act(&K::shrink2XAction), act(&K::shrink3XAction), act(&K::shrink4XAction)}},
        {&K::mirrorDiagonalMenu, "#256", nullptr,
         {act(&K::mirrorDiagonalSUpAction), act(&K::mirrorDiagonalSDownAction), act(&K::mirrorDiagonalZUpAction),
          act(&K::mirrorDiagonalZDownAction)}},
        {&K::addBorderMenu, "#259", nullptr,
         {act(&K::addBorderLeftAction), act(&K::addBorderRightAction), act(&K::addBorderTopAction),
          act(&K::addBorderBottomAction), act(&K::addBorderAllAction)}},
        {&K::colorSortMenu, "#67", "view-sort-descending",
         {act(&K::colorsPopularityAction), act(&K::colorsHueAction), act(&K::colorsSaturationAction),
          act(&K::colorsLightnessAction), act(&K::colorsSimilarityAction)}},
        {&K::colorCountMenu, "#741", nullptr,
         {act(&K::colorCountHorizontalAction), act(&K::colorCountVerticalAction)}},
        {&K::protectedColorsMenu, "#90", "lock",
         {act(&K::colorInvertProtectedAction), act(&K::colorClearProtectedAction)}},
        {&K::transparentColorsMenu, "#89", "transparency",
         {act(&K::colorInvertTransparentAction), act(&K::colorClearTransparentAction)}},
        {&K::colorInvertMenu, "#743", "invert",
         {act(&K::colorInvertAllAction), act(&K::colorInvertRedAction), act(&K::colorInvertGreenAction),
          act(&K::colorInvertBlueAction), act(&K::colorInvertCyanAction), act(&K::colorInvertYellowAction),
          act(&K::colorInvertMagentaAction), act(&K::colorInvertGreyAction), act(&K::colorInvertSaturationAction)}},
        {&K::colorSwapMenu, "#799", "exchange",
         {act(&K::colorSwapPaletteAction), act(&K::colorSwapRgbGbrAction), act(&K::colorSwapRgbBrgAction),
          act(&K::colorSwapRgAction), act(&K::colorSwapRbAction), act(&K::colorSwapGbAction),
          act(&K::colorSwapSlAction)}},
        {&K::colorHighlightMenu, "#843", "dialog-information",
         {act(&K::colorHighlightAction), act(&K::colorHighlightToggleAction), act(&K::colorBlinkAction),
          act(&K::colorBlinkScrollAction)}},
        {&K::colorConvertMenu, "#609", nullptr,
         {act(&K::colorTrueToCmapAction), act(&K::colorCmapToTrueAction), act(&K::toRgbaAction),
          act(&K::colorGreyscaleAction)}},
        {&K::contourMenu, "#850", nullptr,
         {act(&K::contourRemoveAction), act(&K::contourThinAction), act(&K::contourPruneAction)}},
        {&K::filtersRepeatMenu, "#789", nullptr,
         {act(&K::filtersRepeatLast1Action), act(&K::filtersRepeatLast10Action)}},
        {&K::despeckleMenu, "#42", nullptr,
         {act(&K::filtersContourDespeckleAllAction), act(&K::filtersContourDespeckleSelectedAction)}},
        {&K::noiseMenu, "#607", "noise",
         {item(20, "#768", "noise"), item(21, "#46", "noise2"), item(22, "#47", "noise3")}},
        {&K::selfAvoidingPlacementMenu, "#795", "self-avoiding-placement", {}},
        {&K::randomPlacementMenu, "#808", "random-placement", {}},
        {&K::spacePlacementMenu, "#818", "space-placement", {}},
        {&K::ikatMenu, "#756", "ikat", {item(14, "#46", "ikat"), item(15, "#47", "ikat2"), item(16, "#768")}},
        {&K::marbleMenu, "#819", "marble",
         {item(150, "#46", "marble"), item(151, "#47", "marble2"), item(152, "#768")}},
        {&K::zigzagMenu, "#782", "zigzag", {item(35, "#46", "zigzag"), item(36, "#47", "zigzag2"), item(37, "#768")}},
        {&K::waveMenu, "#783", "wave", {item(38, "#46", "wave"), item(39, "#47", "wave2"), item(40, "#768")}},
        {&K::mirrorSegmentMenu, "#805", "mirror-segment",
         {item(115, "#46", "mirror-segment"), item(114, "#47", "mirror-segment2")}},
        {&K::colorGradientMenu, "#793", "color-gradient", {item(158, "#46"), item(159, "#47")}},
        {&K::coralMenu, "#807", "coral1",
         {item(66, "1", "coral1"), item(67, "2", "coral2"), item(68, "3", "coral3"), sep(), item(69, "4", "coral4"),
          item(70, "5", "coral5"), item(71, "6", "coral6")}},
        {&K::filterPair765Menu, "#765", nullptr, {item(10, "#46"), item(11, "#47")}},
        {&K::filterPair766Menu, "#766", nullptr, {item(12, "#46"), item(13, "#47")}},
        {&K::airbrushFilterMenu, "#698", "draw-airbrush", {item(19, "#768"), item(17, "#46"), item(18, "#47")}},
        {&K::languageMenu, "#206", "language",
         {item(200, "Chinese (simplified)", "China"), item(201, "Chinese (traditional)", "Taiwan"),
          item(202, "Dutch", "Netherlands"), item(203, "English", "English"), item(204, "Finnish", "Finland"),
          item(205, "French", "France"), item(206, "German", "German"), item(207, "Italian", "Italy"),
          item(208, "Persian", "Iran"), item(209, "Polish", "Poland"), item(210, "Portuguese", "Portugal"),
          item(211, "Russian", "Russia"), item(212, "Slovenian", "Slovenia"), item(213, "Spanish", "Spain"),
          item(214, "Thai", "Thailand"), item(215, "Turkish", "Turkey")}},
        {&K::fileMenu, "#7", nullptr,
         {act(&K::fileNewAction), act(&K::windowNewAction), act(&K::fileOpenAction, HideWithLoadMenu),
          act(&K::fileBrowseAction), sub(&K::recentFilesMenu), act(&K::openAutosaveFileAction), sep(),
          act(&K::fileSaveAction, HideWithSaveMenu), act(&K::fileSaveAsAction), sep(), act(&K::revertToSavedAction),
          act(&K::fileSaveContinuousAction, MakeCheckable), sep(), act(&K::importAction), sep(),
          act(&K::layerLoadAction, HideWithLoadMenu), act(&K::layerBrowseAction, Disable),
          sub(&K::recentLayersMenu, Disable), act(&K::layerSaveAction, Disable), sep(), act(&K::fileQuitAction)}},
        {&K::editMenu, "#25", nullptr,
         {act(&K::editUndoAction, Disable), act(&K::editRedoAction, Disable), sep(), act(&K::editCutAction, Disable),
          act(&K::editCopyAction, Disable), act(&K::editPasteAction, Disable), sep(),
          act(&K::editDuplicateAction, Disable),
          act(&K::editSelectAllAction, Disable), act(&K::invertLayerAction, Disable),
          act(&K::editClearAction, Disable), act(&K::editDeleteAction, Disable)}},
        {&K::imageMenu, "#812", nullptr,
         {act(&K::viewRepeatAction), sep(), sub(&K::duplicateXMenu), sub(&K::duplicateYMenu), sub(&K::multiplyXMenu),
          sub(&K::multiplyYMenu), sub(&K::scaleMenu), sep(), act(&K::shrinkXAction), act(&K::shrinkYAction),
          sub(&K::shrinkMenu), act(&K::halveXAction), act(&K::halveYAction), sub(&K::mirrorDiagonalMenu), sep(),
          act(&K::editScaleAction), act(&K::reduceSelBorderAction), sub(&K::addBorderMenu), sep(),
          act(&K::imgPropertiesAction), act(&K::imageResizeAction), act(&K::imageRotateAction)}},
        {&K::viewMenu, "#52", nullptr,
         {act(&K::zoomInAction), act(&K::zoomOutAction), act(&K::fitToWindowAction),
          item(1, "#608...", "form-table-control"), act(&K::removeGuidesAction), sep(), act(&K::viewGridAction),
          act(&K::viewGrid2Action), act(&K::penPreviewAction), act(&K::rulerAction), act(&K::metricUnitsAction),
          act(&K::repeatModeAction), act(&K::repeatDelimiterViewAction), sep(), act(&K::antialiasViewAction),
          act(&K::integerViewAction), act(&K::crosshairViewAction)}},
        {&K::colorsMenu, "#610", nullptr,
         {act(&K::colNumDlgAction), act(&K::reduceColDlgAction), act(&K::loadColormapAction),
          act(&K::loadColormapDitherAction), act(&K::colorRemapDialogAction), sub(&K::colorSortMenu),
          item(2, "#647...", "histogram"), sub(&K::colorCountMenu), item(9, "#160"), item(220, "#251"),
          item(221, "#253"), sub(&K::protectedColorsMenu), sub(&K::transparentColorsMenu), sub(&K::colorInvertMenu),
          sub(&K::colorSwapMenu), sub(&K::colorHighlightMenu), act(&K::contrastStretchAction),
          act(&K::colorEditAction), sub(&K::colorConvertMenu)}},
        {&K::toolsMenu, "#35", nullptr,
         {act(&K::toolsContourAction), sub(&K::contourMenu), sep(), act(&K::selectByColorAction),
          act(&K::selectByProtectedColorAction), act(&K::toolsFlattenAction, Disable), sep(),
          act(&K::layerToBrushAction), act(&K::brushToLayerAction, Disable), sep(), act(&K::findRepeatAction),
          act(&K::findExactRepeatAction), act(&K::editMultiplePasteAction), act(&K::editRepeatLayerOneDirectionAction),
          item(3, "#195..."), act(&K::imageToVectorSvgAction, Disable), act(&K::imageToVectorPdfAction, Disable)}},
        {&K::filtersMenu, "#755", nullptr,
         {sub(&K::filtersRepeatMenu), act(&K::filtersContourAverageAction), sub(&K::despeckleMenu), sep(),
          sub(&K::noiseMenu), sub(&K::selfAvoidingPlacementMenu), sub(&K::randomPlacementMenu),
          sub(&K::spacePlacementMenu), sub(&K::ikatMenu), sub(&K::marbleMenu), sub(&K::zigzagMenu),
          sub(&K::waveMenu), sub(&K::mirrorSegmentMenu), sub(&K::colorGradientMenu), item(153, "#36", "contour"),
          sub(&K::coralMenu), sub(&K::filterPair765Menu), sub(&K::filterPair766Menu), sub(&K::airbrushFilterMenu)}},
        {&K::helpMenu, "#48", nullptr,
         {sub(&K::languageMenu), item(199, "#822", "preferences-system"),
          act(&K::keepOriginalCmapAction, MakeCheckable), act(&K::firstPaletteColorAction, MakeCheckable),
          item(154, "#250...", "manual"), item(155, "#824...", "shortcuts"), item(156, "#826...", "pdf"),
          item(118, "#829...", "paragraph"), item(157, "Selvik...", "emblem-web"), act(&K::helpAboutAction)}},
    };

    // Icon-only placement entries: the icon, then the ids in the
    // self-avoiding, random and space menus (0: not in that menu). A
    // separator follows "draw-cross".
    struct PlacementRow {
        // Doubles as a key: the loop looks for "draw-cross" by name to place the separator, so
        // renaming that icon means changing the test as well.
        const char* icon;
        // Indexed by the position in placementMenus, so both orders have to agree.
        int ids[3];
    };
    // The first row puts command 120 in the self-avoiding menu, 160 in the random one and 180 in
    // the space one. The "object-flip-horizontal" row has 0, 0, 192 and so appears in the space
    // menu alone. Of the 16 rows, 13 reach each of the first two menus and 16 the third. The ids
    // run from 120 to 132, 160 to 172 and 180 to 195 and are clear of those given to item().
    static const PlacementRow placements[] = {
        {"draw-square-filled", {120, 160, 180}},
        {"draw-diamond-filled", {121, 161, 181}},
        {"draw-circle-filled", {122, 162, 182}},
        {"draw-triangle-equilateral", {123, 163, 183}},
        {"draw-triangle-square", {124, 164, 184}},
        {"draw-line", {125, 165, 185}},
        {"draw-line-back", {126, 166, 186}},
        {"draw-X", {127, 167, 187}},
        {"draw-cross", {128, 168, 188}},
        {"flipX", {129, 169, 189}},
        {"flipY", {130, 170, 190}},
        {"flipXY", {131, 171, 191}},
        {"object-flip-horizontal", {0, 0, 192}},
        {"object-flip-vertical", {0, 0, 193}},
        {"transform-move", {0, 0, 194}},
        {"draw-clone", {132, 172, 195}},
    };
    // Column p of PlacementRow::ids belongs to menu p here. The entries are pointers to members,
    // not menus, so the array can be written before the menus exist.
    QMenu* KanvoxApp::*const placementMenus[3] = {&K::selfAvoidingPlacementMenu, &K::randomPlacementMenu,
                                                   &K::spacePlacementMenu};

    const bool hideLoad = getHideLoadMenu(), hideSave = getHideSaveMenu();
    for (const MenuSpec& spec : menus) {
        auto* m = new QMenu; // no parent: the window deletes it
        this->*spec.member = m;
        if (spec.member == &K::fileMenu) {
            // The recent-file submenus belong to the file menu; they are
            // placed with the other entries below.
            recentFilesMenu = m->addMenu(iconNamed("document-open-recent"), getMessage(757));
            recentLayersMenu = m->addMenu(iconNamed("document-open-recent"), getMessage(213));
            // addMenu() created both menus as children of the file menu and also appended them.
            // Taking out their menu actions removes the lines, not the menus; the two sub()
            // entries of the file menu then put each one behind its browse action.
            m->removeAction(recentFilesMenu->menuAction());
            m->removeAction(recentLayersMenu->menuAction());
            recentFilesMenu->setProperty("recentFileItem", true);
            recentLayersMenu->setProperty("recentFileItem", true);
        }
        if (spec.icon)
            m->setIcon(iconNamed(spec.icon));
        m->setTitle(composeActionText(spec.title));
        // Finds the column of a placement menu: p = 0 matches for selfAvoidingPlacementMenu and p
        // = 2 for spacePlacementMenu. Other menus fail the three comparisons and get no placement
        // items.
        for (int p = 0; p < 3; ++p) {
            if (spec.member != placementMenus[p])
                continue;
            for (const PlacementRow& row : placements) {
                // An id of 0 means the row is not offered in this menu, which is why 0 cannot
                // serve as a command id in this table.
                if (row.ids[p]) {
                    // The empty text leaves the icon as the item's whole label. The window is the
                    // parent, so clearing the menu would not delete the item.
                    auto* a = new ActionWithID(iconNamed(row.icon), QString(), row.ids[p], this);
                    // Files the item under its command id, so it can be reached by number; no
                    // named member of the window is set for it.
                    commandItems.insert(row.ids[p], a);
                    m->addAction(a);
                }
                // The test stands outside the id check, so the separator does not depend on the
                // row having an item in this menu. It comes after the ninth row, ahead of the
                // flip, move and clone items.
                if (std::strcmp(row.icon, "draw-cross") == 0)
                    m->addSeparator();
            }
        }
        for (const Entry& e : spec.entries) {
            switch (e.kind) {
            case Action: {
                // A hidden entry is left out of the menu, but its action still exists:
                // fileOpenAction, for one, is handed to the central widget by addShortcutActions()
                // either way. The break also skips the flags below, so a hidden entry changes
                // nothing about its action. fileOpenAction and layerLoadAction depend on hideLoad,
                // fileSaveAction on hideSave.
                if (((e.flags & HideWithLoadMenu) && hideLoad) || ((e.flags & HideWithSaveMenu) && hideSave))
                    break;
                QAction* a = this->*e.action;
                // fileSaveContinuousAction, keepOriginalCmapAction and firstPaletteColorAction
                // have flags 0 in the action table and become checkable here. Their toggled slots
                // are already connected; without this line a click would not emit the signal.
                if (e.flags & MakeCheckable)
                    a->setCheckable(true);
                // Works one way: leaving Disable out does not enable the action. fileSaveAction
                // has no Disable here and stays disabled through StartsDisabled, while
                // editUndoAction is enabled by its row and disabled by this line.
                if (e.flags & Disable)
                    a->setEnabled(false);
                // The menu shows the window's own QAction, not a copy, so a later change of its
                // text or state appears here too.
                m->addAction(a);
                break;
            }
            case Item: {
                // ActionWithID has one constructor with an icon and one without, so a null icon
                // name does not reach iconNamed(). Item 1 with "form-table-control" takes the
                // first, item 9 with no icon the second.
                auto* a = e.icon ? new ActionWithID(iconNamed(e.icon), composeActionText(e.text), e.id, this)
                                 : new ActionWithID(composeActionText(e.text), e.id, this);
                // The same register as for the placement items. This function connects no signal
                // to the item; its id is what ties it to a command.
                commandItems.insert(e.id, a);
                m->addAction(a);
                break;
            }
            case Separator:
                m->addSeparator();
                break;
            case Submenu: {
                // Read from the member at this moment, so the submenu's own spec must stand
                // earlier in the table; moved below its parent, it would be added before it
                // exists. The two recent menus have no spec and are created at the start of the
                // file menu's round, just in time for their entries.
                QMenu* s = this->*e.submenu;
                // Disabling a QMenu also greys its line in the parent menu. recentLayersMenu is
                // the one submenu marked so in the table.
                if (e.flags & Disable)
                    s->setEnabled(false);
                m->addMenu(s);
                break;
            }
            }
        }
    }

    menuBar = new QMenuBar(this);
    // Horizontally the size hint is the least width, so a layout does not squeeze the bar below
    // it; vertically the hint is the exact height.
    menuBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The order on the bar is set here and differs from the table: colours stand before image, and
    // view comes last of this group. The help menu follows behind a separator.
    for (QMenu* m : {fileMenu, editMenu, colorsMenu, imageMenu, toolsMenu, filtersMenu, viewMenu})
        menuBar->addMenu(m);
    menuBar->addSeparator();
    menuBar->addMenu(helpMenu);
    // Five menus start greyed. File, edit and help stay open to use, though the entries of the
    // edit menu were each disabled above. Disabling a menu does not disable the actions in it, so
    // their enabled state remains their own.
    for (QMenu* m : {imageMenu, viewMenu, colorsMenu, toolsMenu, filtersMenu})
        m->setEnabled(false);

    // Both menus call the same slot right before they are shown, so their content can be brought
    // up to date then. They exist by now because the file menu's round created them.
    connect(recentFilesMenu, &QMenu::aboutToShow, this, &KanvoxApp::slotRecent);
    connect(recentLayersMenu, &QMenu::aboutToShow, this, &KanvoxApp::slotRecent);
    // The menu itself emits triggered with the chosen QAction, so one connection per menu also
    // serves entries added later.
    connect(recentFilesMenu, &QMenu::triggered, this, &KanvoxApp::slotRecentFile);
    connect(recentLayersMenu, &QMenu::triggered, this, &KanvoxApp::slotRecentLayer);
}

// Puts actions on the central widget so that their keys work whether or not a menu shows them. It
// has to run after createActions() has filled the members and once centralWidget exists, as both
// are used without a test.
void KanvoxApp::addShortcutActions()
{
    using K = KanvoxApp;
    // Pointers to members, so the static list is built once and serves any window. The order has
    // no effect on the keys. filePrintAction and selectColorAction appear in no menu table above,
    // so this list is what gives their keys a widget to work from.
    static QAction* KanvoxApp::*const list[] = {
        &K::toolsContourAction, &K::fileNewAction, &K::windowNewAction, &K::fileOpenAction, &K::fileBrowseAction,
        &K::revertToSavedAction, &K::layerLoadAction, &K::fileSaveAction, &K::fileSaveAsAction,
        &K::layerBrowseAction, &K::filePrintAction, &K::fileQuitAction, &K::editUndoAction, &K::editRedoAction,
        &K::editCutAction, &K::editCopyAction, &K::editPasteAction, &K::editDuplicateAction,
        &K::editSelectAllAction, &K::editClearAction, &K::editScaleAction, &K::reduceSelBorderAction,
        &K::colNumDlgAction, &K::reduceColDlgAction, &K::colorRemapDialogAction, &K::viewRepeatAction,
        &K::editDeleteAction, &K::editMultiplePasteAction, &K::colorCountHorizontalAction,
        &K::colorCountVerticalAction, &K::colorInvertProtectedAction, &K::colorClearProtectedAction,
        &K::colorInvertTransparentAction, &K::colorClearTransparentAction, &K::colorInvertAllAction,
        &K::colorSwapPaletteAction, &K::colorHighlightAction, &K::colorHighlightToggleAction, &K::colorBlinkAction,
        &K::contrastStretchAction, &K::findRepeatAction, &K::findExactRepeatAction, &K::imageToVectorSvgAction,
        &K::imageToVectorPdfAction, &K::duplicateX1Action, &K::duplicateX2Action, &K::duplicateX6Action,
        &K::duplicateY1Action, &K::duplicateY3Action, &K::duplicateY6Action, &K::scale2XAction, &K::scale3XAction,
        &K::scale4XAction, &K::shrink2XAction, &K::shrink3XAction, &K::shrink4XAction, &K::multiplyX2Action,
        &K::multiplyX3Action, &K::multiplyX4Action, &K::multiplyX5Action, &K::multiplyX6Action,
        &K::multiplyX7Action, &K::multiplyX8Action, &K::multiplyX9Action, &K::multiplyY2Action,
        &K::multiplyY3Action, &K::multiplyY4Action, &K::multiplyY5Action, &K::multiplyY6Action,
        &K::multiplyY7Action, &K::multiplyY8Action, &K::multiplyY9Action, &K::multiplyY10Action,
        &K::shrinkXAction, &K::shrinkYAction, &K::colorEditAction, &K::colorTrueToCmapAction,
        &K::colorCmapToTrueAction, &K::toRgbaAction, &K::colorGreyscaleAction, &K::loadColormapAction,
        &K::loadColormapDitherAction, &K::contourRemoveAction, &K::contourThinAction, &K::contourPruneAction,
        &K::invertLayerAction, &K::toolsFlattenAction, &K::layerToBrushAction, &K::brushToLayerAction,
        &K::filtersRepeatLast1Action, &K::filtersRepeatLast10Action, &K::filtersContourAverageAction,
        &K::filtersContourDespeckleAllAction, &K::filtersContourDespeckleSelectedAction, &K::zoomInAction,
        &K::zoomOutAction, &K::fitToWindowAction, &K::repeatModeAction, &K::viewGridAction, &K::viewGrid2Action,
        &K::rulerAction, &K::metricUnitsAction, &K::penPreviewAction, &K::selectByColorAction,
        &K::selectByProtectedColorAction, &K::repeatDelimiterViewAction, &K::antialiasViewAction,
        &K::integerViewAction, &K::crosshairViewAction, &K::keepOriginalCmapAction, &K::fileSaveContinuousAction,
        &K::imageRotateAction, &K::imageResizeAction, &K::selectColorAction,
    };
    // addAction() does not take ownership and leaves the window as parent. An action that is also
    // in a menu is then held by several widgets but is still one object, so its key does not
    // become ambiguous.
    for (QAction* KanvoxApp::*member : list)
        centralWidget->addAction(this->*member);
    // The key the unselect tool's tip names: choosing the tool drops the
    // selection, as its button does.
    auto* unselectKey = new QAction(centralWidget);
    // The name makes the action findable with findChild(), since no member keeps a pointer to it.
    unselectKey->setObjectName(QStringLiteral("unselectShortcut"));
    // Given as a fixed key code and not through shortcutOf(), so a translation does not change it.
    unselectKey->setShortcut(QKeySequence(kUnselectKey));
    // Emits the tool's own signal, so whatever listens for the tool being chosen also reacts to
    // the key. The window is the context object, and the connection goes when either side does.
    connect(unselectKey, &QAction::triggered, this, [this] {
        // Tested at each press, so a tool created after this function ran still answers to the
        // key, and without a tool the key does nothing.
        if (unselectTool)
            emit unselectTool->activated(unselectTool);
    });
    // Being a child of centralWidget is not enough: a shortcut works through the widgets its
    // action has been added to.
    centralWidget->addAction(unselectKey);
}
