/*
 * Checks the main window's named actions, menus and shortcuts against fixed counts, texts and
 * enabled states. A test builds a window from the current settings and message catalogue, then
 * reads its action table, walks its menus or sends it keys. With the M-numbered catalogue, a text
 * shows which messages it was made from. Settings and messages are shared by the whole process, so
 * a test that changes them puts them back at its end.
 */
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "mainwindow/ActionWithID.h"
#include "mainwindow/KanvoxApp.h"
#include "view/Ruler.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

// The window is built but not shown; tests that send keys or look at visibility show it
// themselves.
WindowPtr makeWindow()
{
    return WindowPtr(new KanvoxApp(nullptr, 1));
}

// Every entry of a menu and its submenus.
void collect(QMenu* menu, QList<QAction*>& out)
{
    for (QAction* a : menu->actions()) {
        // A submenu's own action goes in before its entries, which makes the list depth first.
        out << a;
        if (a->menu())
            collect(a->menu(), out);
    }
}

// Gathers the entries of the whole menu bar, the top-level menu actions included. Bar items
// without a menu, such as separators, are passed over.
QList<QAction*> menuEntries(KanvoxApp* w)
{
    QList<QAction*> all;
    for (QAction* top : w->windowMenuBar()->actions())
        if (top->menu()) {
            all << top;
            collect(top->menu(), all);
        }
    return all;
}

QStringList names(KanvoxApp* w, const QList<QAction*>& actions)
{
    QStringList list;
    const QList<QAction*> named = w->namedActions();
    // The macro turns the action list into member names. They are looked up by the position of an
    // action in namedActions(), so both must keep the same order and length: index 5 takes the
    // sixth name.
    static const char* const all[] = {
#define DSN_NAME(member) #member,
        DSN_WINDOW_ACTIONS(DSN_NAME)
#undef DSN_NAME
    };
    for (QAction* a : actions) {
        const int i = named.indexOf(a);
        // An action outside the table is dropped, so positions in the result match those in the
        // input only when all the actions given are named ones.
        if (i >= 0)
            list << all[i];
    }
    return list;
}

// The window shown and active, so that window shortcuts reach its actions.
void showActive(KanvoxApp* w)
{
    w->show();
    QApplication::setActiveWindow(w);
    // A fatal assertion needs a function returning void and leaves just this one, so the calling
    // test goes on after a failed wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 120000));
}

} // namespace

TEST(Actions, TableCounts)
{
    auto w = makeWindow();
    const QList<QAction*> actions = w->namedActions();
    ASSERT_EQ(actions.size(), 169);
    // A set drops duplicates, so an equal size proves that no action is listed twice.
    EXPECT_EQ(QSet<QAction*>(actions.begin(), actions.end()).size(), 169);

    int withShortcut = 0, sequences = 0, withIcon = 0, checkable = 0;
    std::map<QString, QString> owner; // key sequence -> action
    const QStringList actionNames = names(w.get(), actions);
    for (int i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        const QList<QKeySequence> keys = a->shortcuts();
        if (!keys.isEmpty())
            ++withShortcut;
        for (const QKeySequence& k : keys) {
            ++sequences;
            EXPECT_FALSE(k.isEmpty()) << actionNames[i].toStdString();
            const QString text = k.toString(QKeySequence::PortableText);
            // Qt treats a key sequence shared by two enabled actions of one window as ambiguous
            // and triggers neither, so each sequence may have one owner. The message names both
            // actions on a clash.
            const auto found = owner.find(text);
            EXPECT_TRUE(found == owner.end()) << text.toStdString() << " on " << actionNames[i].toStdString() << " and "
                                              << (found == owner.end() ? "" : found->second.toStdString());
            owner[text] = actionNames[i];
        }
        if (!a->icon().isNull())
            ++withIcon;
        if (a->isCheckable())
            ++checkable;
        EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut);
    }
    EXPECT_EQ(withShortcut, 124);
    // 131 sequences on 124 actions means that seven are alternatives beyond the first shortcut of
    // their action.
    EXPECT_EQ(sequences, 131);
    EXPECT_EQ(withIcon, 93);
    EXPECT_EQ(checkable, 14);

    // Disabled after construction: three by the table, sixteen by the menus
    // (nothing to cut, copy, duplicate, delete or save as a layer without a
    // document), and revert, which the first title update turns off.
    QStringList disabled;
    for (int i = 0; i < actions.size(); ++i)
        if (!actions[i]->isEnabled())
            disabled << actionNames[i];
    // Both lists are sorted, so the order of the table does not matter to the comparison.
    disabled.sort();
    QStringList expected = {"layerLoadAction", "fileSaveAction", "fileSaveAsAction", "layerBrowseAction",
                            "editUndoAction", "editRedoAction", "editPasteAction", "editSelectAllAction",
                            "invertLayerAction", "editClearAction", "toolsFlattenAction", "brushToLayerAction",
                            "imageToVectorSvgAction", "imageToVectorPdfAction", "revertToSavedAction",
                            "editCutAction",       "editCopyAction",     "editDuplicateAction",
                            "editDeleteAction",    "layerSaveAction"};
    expected.sort();
    EXPECT_EQ(disabled, expected);
}

TEST(Actions, ShortcutDetails)
{
    auto w = makeWindow();
    QAction* dup = w->action("duplicateX1Action");
    ASSERT_EQ(dup->shortcuts().size(), 2);
    // shortcut() returns the first of the list, so these two lines fix which key is the primary
    // one and which the alternative.
    EXPECT_EQ(dup->shortcut(), QKeySequence("("));
    EXPECT_EQ(dup->shortcuts()[1], QKeySequence("Shift+("));
    EXPECT_TRUE(w->action("multiplyX10Action")->shortcuts().isEmpty());
    EXPECT_EQ(w->action("multiplyY10Action")->shortcut(), QKeySequence("Alt+0"));
    EXPECT_EQ(w->action("fitToWindowAction")->shortcut(), QKeySequence("Ctrl+0"));
    EXPECT_EQ(w->action("colorInvertAllAction")->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(w->action("invertLayerAction")->shortcut(), QKeySequence("Ctrl+Shift+I"));
    EXPECT_EQ(w->action("selectColorAction")->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(w->action("colorEditAction")->shortcut(), QKeySequence("Shift+Space"));
}

// Compares texts made of messages and literal pieces, first with the full catalogue, then with one
// in which message 798 is the only text. Each window lives in its own block because its texts are
// checked against the catalogue loaded before it was built.
TEST(Actions, ComposedTexts)
{
    {
        auto w = makeWindow();
        struct Case {
            const char* action;
            const char* text;
        } cases[] = {
            {"colorSwapRgbGbrAction", "M69->M70->M71->M69"},
            {"colorSwapRgbBrgAction", "M69->M71->M70->M69"},
            {"duplicateY7Action", "M798 M797 X"},
            {"fileNewAction", "M10..."},
            {"viewGrid2Action", "M603 2"},
            {"mirrorDiagonalSUpAction", "S M776"},
            {"toRgbaAction", "-> M848"},
            {"colorTrueToCmapAction", "->8"},
            {"viewToolBarAction", "Toolbar"},
            {"multiplyX10Action", "X 10"},
            {"fileBrowseAction", "M657..."},
            {"layerBrowseAction", "M764..."},
            {"selectColorAction", ""},
        };
        for (const Case& c : cases)
            EXPECT_EQ(w->action(c.action)->text(), c.text) << c.action;
        EXPECT_EQ(w->menu("duplicateXMenu")->title(), "M738 X");
    }
    // A message without text keeps the literal pieces.
    const QString path = tempFolder() + "/no797.msg";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#0\n0\n#798\nM798\n");
    f.close();
    // The earlier M texts must go first; otherwise message 797 would not be missing for the next
    // window.
    MessageCatalog::clear();
    MessageCatalog::loadFile(path);
    {
        auto w = makeWindow();
        EXPECT_EQ(w->action("duplicateX2Action")->text(), " X");
        // The pattern seen above as "M798 M797 X" loses its middle piece, which leaves two blanks
        // between M798 and X.
        EXPECT_EQ(w->action("duplicateX7Action")->text(), "M798  X");
    }
    // Brings the full M-numbered catalogue back for the tests that run later in this process.
    loadTestMessages();
}

TEST(Actions, ShippedMessagesAndIconsExist)
{
    // Which messages the window uses: built with "M" + n texts, every "M<n>"
    // in a text or title names one.
    std::set<int> used;
    std::string missingIcons;
    {
        // The capture starts before the window is built, so that anything the constructor prints
        // falls inside it.
        testing::internal::CaptureStdout();
        auto w = makeWindow();
        fflush(stdout);
        // Nothing is printed: a missing icon would be.
        missingIcons = testing::internal::GetCapturedStdout();
        QStringList texts;
        for (QAction* a : w->namedActions())
            texts << a->text();
        for (QAction* a : menuEntries(w.get()))
            texts << a->text();
        for (QMenu* m : w->namedMenus())
            texts << m->title();
        const QRegularExpression number("M(\\d+)");
        // One text can name several messages: "M69->M70->M71->M69" adds 69, 70 and 71, and the set
        // swallows the repeated 69.
        for (const QString& t : texts)
            for (auto it = number.globalMatch(t); it.hasNext();)
                used.insert(it.next().captured(1).toInt());
    }
    EXPECT_EQ(missingIcons, "");
    // Guards the loop over the shipped messages below, which would pass without checking anything
    // if the set were empty.
    EXPECT_GT(used.size(), 150u);

    MessageCatalog::clear();
    // Needs DESSINOVA_SOURCE_DIR in the environment to name the source tree; unset, it leaves a
    // path that starts at /msg.
    ASSERT_TRUE(MessageCatalog::loadFile(qEnvironmentVariable("DESSINOVA_SOURCE_DIR") + "/msg/kanvox.eng.msg"));
    for (int n : used)
        EXPECT_FALSE(getMessage(n).trimmed().isEmpty()) << "message " << n;
    loadTestMessages();

    // The icons themselves load.
    auto w = makeWindow();
    for (QAction* a : menuEntries(w.get())) {
        auto* item = dynamic_cast<ActionWithID*>(a);
        // The cast gives null for plain actions, so numbered items alone are checked, and an item
        // without an icon is allowed.
        if (item && !item->icon().isNull()) {
            EXPECT_FALSE(item->icon().pixmap(22, 22).isNull()) << item->id;
        }
    }
}

TEST(Menus, StateAfterConstruction)
{
    auto w = makeWindow();
    QMenuBar* bar = w->windowMenuBar();
    QStringList titles, enabled;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        titles << a->text();
        // The bar action and the menu itself carry separate enabled flags, and a title counts when
        // both are set.
        if (a->isEnabled() && a->menu()->isEnabled())
            enabled << a->text();
    }
    EXPECT_EQ(titles, QStringList({"M7", "M25", "M610", "M812", "M35", "M755", "M52", "M48"}));
    EXPECT_EQ(enabled, QStringList({"M7", "M25", "M48"}));
    // The title list skips separators, so its indexes and those of the bar part here: M48 is title
    // 7 but stands after the bar's separator at 7.
    ASSERT_TRUE(bar->actions()[7]->isSeparator());

    QStringList editEnabled;
    for (QAction* a : w->menu("editMenu")->actions())
        if (!a->isSeparator() && a->isEnabled())
            editEnabled << a->text();
    // Nothing to cut, copy, duplicate, delete or save as a layer yet.
    EXPECT_EQ(editEnabled, QStringList());
    EXPECT_FALSE(w->action("layerSaveAction")->isEnabled());

    EXPECT_TRUE(w->menu("recentFilesMenu")->actions().isEmpty());
    EXPECT_TRUE(w->menu("recentLayersMenu")->actions().isEmpty());
    EXPECT_FALSE(w->menu("recentLayersMenu")->isEnabled());
    EXPECT_TRUE(w->menu("recentFilesMenu")->property("recentFileItem").toBool());
    EXPECT_EQ(w->menu("recentFilesMenu")->parent(), w->menu("fileMenu"));
    EXPECT_EQ(w->menu("imageMenu")->parent(), nullptr);

    // 103 numbered items, each id once, all under the five command menus.
    QList<int> ids;
    for (QAction* a : menuEntries(w.get()))
        if (auto* item = dynamic_cast<ActionWithID*>(a))
            ids << item->id;
    EXPECT_EQ(ids.size(), 103);
    // Equal sizes of list and set show that no id is used twice.
    EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 103);
    QList<QAction*> fileAndEdit;
    collect(w->menu("fileMenu"), fileAndEdit);
    collect(w->menu("editMenu"), fileAndEdit);
    // A null cast means a plain action, so the numbered items counted above must all come from the
    // other menus.
    for (QAction* a : fileAndEdit)
        EXPECT_EQ(dynamic_cast<ActionWithID*>(a), nullptr);

    // The placement menus hold icon-only items with the separator after the cross.
    const QList<QAction*> space = w->menu("spacePlacementMenu")->actions();
    // Fatal, because the lines below index into the list. With the separator at index 9, nine
    // items stand before it and seven after.
    ASSERT_EQ(space.size(), 17);
    EXPECT_TRUE(space[9]->isSeparator());
    EXPECT_TRUE(space[0]->text().isEmpty());
    EXPECT_EQ(w->menu("selfAvoidingPlacementMenu")->actions().size(), 14);
    // The sixteenth entry is a literal language name, not an M text, so it does not come from the
    // message catalogue.
    EXPECT_EQ(w->menu("languageMenu")->actions()[15]->text(), "Turkish");
}

// Reads the same actions in two states, first with a bare document and then with a selection in
// it. The two flags in a row are the enabled states expected in that order.
TEST(Menus, ADocumentEnablesCopyAndASelectionTheLayerCommands)
{
    auto w = makeWindow();
    w->document()->newDoc(40, 30, 8, qRgb(255, 255, 255), 16);
    settle();
    const struct {
        const char* action;
        bool withDocument, withSelection;
    } cases[] = {
        {"editCopyAction", true, true},      {"layerSaveAction", false, true},
        {"editCutAction", false, true},      {"editDeleteAction", false, true},
        {"editDuplicateAction", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w->action(c.action)->isEnabled(), c.withDocument) << c.action;
    // Fatal, since without a selection the second round would have nothing to show. The area
    // covers x 2 to 11 and y 2 to 9, well inside the 40 x 30 document.
    ASSERT_TRUE(w->document()->createLayerFromArea(2, 2, 10, 8, SelectionLayer, Layer::RectangleG, true));
    // Delivers posted events first, so that an update still in the queue counts before the states
    // are read again.
    settle();
    for (const auto& c : cases)
        EXPECT_EQ(w->action(c.action)->isEnabled(), c.withSelection) << c.action;
}

TEST(Menus, HiddenLoadAndSaveEntriesKeepTheirShortcuts)
{
    // The settings must be in place before makeWindow(), as the menus are checked right after
    // construction.
    configure({"#HIDE_LOAD_MENU=1"});
    {
        auto w = makeWindow();
        const QList<QAction*> file = w->menu("fileMenu")->actions();
        EXPECT_FALSE(file.contains(w->action("fileOpenAction")));
        EXPECT_FALSE(file.contains(w->action("layerLoadAction")));
        // The full file menu has 21 entries; without fileOpenAction and layerLoadAction it has 19.
        EXPECT_EQ(file.size(), 21 - 2);
        EXPECT_EQ(file[2], w->action("fileBrowseAction"));
        // The browse entries change their wording when the load entries are hidden: message 11 in
        // place of 657, and 604 in place of 764.
        EXPECT_EQ(w->action("fileBrowseAction")->text(), "M11...");
        EXPECT_EQ(w->action("layerBrowseAction")->text(), "M604...");

        showActive(w.get());
        QSignalSpy opened(w->action("fileOpenAction"), &QAction::triggered);
        // Must exist before the key is sent. The shortcut opens a modal dialog whose loop holds up
        // keyClick() until the handler rejects it.
        ModalAnswerer answerer([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        QTest::keyClick(w->centralArea(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(answerer.titles, QStringList({"M11"}));
    }
    // configure() starts from the defaults, so the load entries hidden in the first half are back
    // for this window.
    configure({"#HIDE_SAVE_MENU=1"});
    {
        auto w = makeWindow();
        const QList<QAction*> file = w->menu("fileMenu")->actions();
        EXPECT_FALSE(file.contains(w->action("fileSaveAction")));
        EXPECT_TRUE(file.contains(w->action("fileSaveAsAction")));
        EXPECT_TRUE(file.contains(w->action("fileOpenAction")));
        EXPECT_EQ(file.size(), 21 - 1);

        showActive(w.get());
        QAction* save = w->action("fileSaveAction");
        QSignalSpy saved(save, &QAction::triggered);
        QTest::keyClick(w->centralArea(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(saved.count(), 0); // disabled until a document is shown
        // Enabled by hand in place of a document, to show that the shortcut still reaches an
        // action the menu no longer holds.
        save->setEnabled(true);
        QTest::keyClick(w->centralArea(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(saved.count(), 1);
    }
    // With an empty list configure() stops after the defaults and the test messages, without
    // reading a file.
    configure({});
}

TEST(Menus, ShortcutsWithoutMenusRunOnce)
{
    auto w = makeWindow();
    w->action("editCopyAction")->setEnabled(true); // as a document has it
    showActive(w.get());
    struct Case {
        const char* action;
        int key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"filePrintAction", Qt::Key_P, Qt::ControlModifier},
        {"selectColorAction", Qt::Key_Space, Qt::NoModifier},
        {"colorEditAction", Qt::Key_Space, Qt::ShiftModifier},
        {"fitToWindowAction", Qt::Key_0, Qt::ControlModifier},
        {"zoomInAction", Qt::Key_Plus, Qt::NoModifier},
        {"editCopyAction", Qt::Key_C, Qt::ControlModifier},
    };
    for (const Case& c : cases) {
        std::map<QAction*, int> counts;
        std::vector<QMetaObject::Connection> links;
        // All named actions are watched, not just the expected one, so a key that also sets off
        // another action shows up as a second entry in counts.
        for (QAction* a : w->namedActions())
            links.push_back(QObject::connect(a, &QAction::triggered, [&counts, a] { ++counts[a]; }));
        QTest::keyClick(w->centralArea(), Qt::Key(c.key), c.modifiers);
        // The lambdas hold a reference to counts, which ends with this round, so they must be
        // disconnected before it goes.
        for (auto& l : links)
            QObject::disconnect(l);
        // operator[] adds a missing action with a count of 0. If nothing fired, this check fails
        // while the size below is still 1; a size of 2 means that another action ran.
        EXPECT_EQ(counts[w->action(c.action)], 1) << c.action;
        EXPECT_EQ(counts.size(), 1u) << c.action;
    }
}

TEST(Menus, RulerAndToolBarToggles)
{
    configure({"#RULER_ON=0"});
    auto w = makeWindow();
    // isVisible() is false for any child of a window that is not shown, so the rulers could not be
    // seen to appear without this.
    w->show();
    Ruler* h = w->horizontalRulerWidget();
    Ruler* v = w->verticalRulerWidget();
    EXPECT_FALSE(h->isVisible());
    w->action("rulerAction")->toggle();
    EXPECT_TRUE(h->isVisible());
    EXPECT_TRUE(v->isVisible());
    w->action("rulerAction")->toggle();
    EXPECT_FALSE(h->isVisible());
    EXPECT_FALSE(v->isVisible());

    QAction* toolBar = w->action("viewToolBarAction");
    EXPECT_TRUE(toolBar->isChecked());
    toolBar->toggle();
    EXPECT_FALSE(toolBar->isChecked());
    // Switching the toolbar action off must leave the tool panel on screen.
    EXPECT_TRUE(w->toolPanelWidget()->isVisible());

    // The first window stays alive; the new settings are checked on a second one built after them.
    configure({"#RULER_ON=1", "#IMAGE_GRID_VIEW=1"});
    auto on = makeWindow();
    on->show();
    EXPECT_TRUE(on->action("rulerAction")->isChecked());
    EXPECT_TRUE(on->horizontalRulerWidget()->isVisible());
    EXPECT_TRUE(on->verticalRulerWidget()->isVisible());
    EXPECT_TRUE(on->action("viewGridAction")->isChecked());
    EXPECT_TRUE(on->action("viewGrid2Action")->isChecked());
    EXPECT_TRUE(on->action("viewGrid2Action")->isEnabled());

    configure({"#IMAGE_GRID_VIEW=0"});
    auto off = makeWindow();
    // Check marks are set during construction, so this window need not be shown.
    EXPECT_FALSE(off->action("viewGridAction")->isChecked());
    EXPECT_FALSE(off->action("viewGrid2Action")->isChecked());
    configure({});
}
