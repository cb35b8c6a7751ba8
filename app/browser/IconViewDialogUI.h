// The image browser's form: the tool row with the path box, the icon grid
// and the detail table in one cell, the filter box with the small preview,
// and the row of display switches.
#pragma once

#include "browser/DetailFileTable.h"
#include "browser/IconListView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

namespace Ui {

// Creates the browser window's widgets and arranges them in an outer grid of three rows: path
// tools, views, then filter box and switches. setupUi has to run before a member is read, since
// the pointers have no initial value. The widgets are children of the dialog or of gbFilter, so Qt
// deletes them with the dialog. Icons and captions are left to IconViewDlg, which looks controls
// up by the object names given here; a name changed here without its entry in controlTexts leaves
// that control bare.
class IconViewDialogUI {
public:
    QGridLayout *gridLayout;
    QPushButton *btnDirUp, *btnReload, *btnHome, *btnChView, *btnRename, *btnCompress, *btnDelete,
        *btnOpenWithPaint;
    QComboBox *comboBoxPath;
    QPushButton *btnSubDir;
    DetailFileTable *detailTable;
    IconListView *listView;
    QGridLayout *gridLayout2;
    QGroupBox *gbFilter;
    QGridLayout *gridLayout1;
    QLabel *lbFileName;
    QLineEdit *edFilter;
    // The digit in these names is the filter row plus one: cbFilter1, cbComp1 and sbFilter1
    // together form row 0 of the dialog's arrays.
    QComboBox *cbFilter1, *cbFilter2, *cbFilter3, *cbFilter4;
    QComboBox *cbComp1, *cbComp2, *cbComp3, *cbComp4;
    QSpinBox *sbFilter1, *sbFilter2, *sbFilter3, *sbFilter4;
    QComboBox *cbFilterDepth, *cbFilterFormat;
    QLabel *previewImage;
    QHBoxLayout *hboxLayout;
    QPushButton *btnOk;
    QCheckBox *cbFilter;
    QLabel *lbSort;
    QComboBox *cbSort;
    QCheckBox *cbSortDescending, *cbRaport, *cbName, *cbSuffix, *cbSize, *cbFileSize, *cbDate, *cbVectorPreview,
        *cbDirInfo, *cbDirectory;
    QPushButton *btnClose;

    void setupUi(QDialog *dialog)
    {
        // IconViewDlg sets its object name before it calls setupUi, so a name passed to its
        // constructor is kept and this default serves only for a null or empty one.
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("IconViewDialogUI"));
        // Only a first size: IconViewDlg's constructor sets the geometry again after setupUi
        // returns.
        dialog->resize(950, 650);
        gridLayout = new QGridLayout(dialog);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(1);
        gridLayout->setContentsMargins(1, 1, 1, 1);

        // TabFocus lets the button be reached by Tab but not take focus on a click, so a click
        // leaves the keyboard with the widget that had it, such as the grid.
        auto toolButton = [dialog](const char *name) {
            auto *b = new QPushButton(dialog);
            b->setObjectName(QLatin1String(name));
            b->setFocusPolicy(Qt::TabFocus);
            return b;
        };
        auto *row = new QHBoxLayout();
        row->setSpacing(1);
        btnDirUp = toolButton("btnDirUp");
        btnReload = toolButton("btnReload");
        btnHome = toolButton("btnHome");
        btnChView = toolButton("btnChView");
        btnRename = toolButton("btnRename");
        btnCompress = toolButton("btnCompress");
        btnDelete = toolButton("btnDelete");
        btnOpenWithPaint = toolButton("btnOpenWithPaint");
        for (QPushButton *b :
             {btnDirUp, btnReload, btnHome, btnChView, btnRename, btnCompress, btnDelete, btnOpenWithPaint})
            row->addWidget(b);
        comboBoxPath = new QComboBox(dialog);
        comboBoxPath->setObjectName(QStringLiteral("comboBoxPath"));
        // The box has a line edit only when it is editable, and IconViewDlg connects to that line
        // edit's returnPressed.
        comboBoxPath->setEditable(true);
        comboBoxPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(comboBoxPath);
        // Built without toolButton, so this button keeps the default focus policy.
        btnSubDir = new QPushButton(dialog);
        btnSubDir->setObjectName(QStringLiteral("btnSubDir"));
        row->addWidget(btnSubDir);
        gridLayout->addLayout(row, 0, 0);

        detailTable = new DetailFileTable(dialog);
        detailTable->setObjectName(QStringLiteral("detailTable"));
        detailTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        detailTable->setAlternatingRowColors(false);
        detailTable->setSelectionMode(QAbstractItemView::SingleSelection);
        detailTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        detailTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        detailTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        detailTable->setWordWrap(false);
        detailTable->horizontalHeader()->setSortIndicatorShown(true);
        detailTable->horizontalHeader()->setHighlightSections(false);
        detailTable->horizontalHeader()->setStretchLastSection(true);
        detailTable->verticalHeader()->setVisible(false);
        // The table and the grid share cell (1, 0). The layout does not choose between them, so
        // the dialog must keep exactly one visible or they would overlap.
        gridLayout->addWidget(detailTable, 1, 0);
        listView = new IconListView(dialog, "listView");
        // font() gives a read-only reference, hence the copy that is changed and set back. The
        // dialog also takes the text height for a folder load from this font.
        QFont listFont = listView->font();
        listFont.setPointSize(10);
        listView->setFont(listFont);
        gridLayout->addWidget(listView, 1, 0);

        gridLayout2 = new QGridLayout();
        gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
        gridLayout2->setSpacing(6);
        gbFilter = new QGroupBox(dialog);
        gbFilter->setObjectName(QStringLiteral("gbFilter"));
        // The filter controls are laid out inside gbFilter, so hiding that one box hides the whole
        // filter.
        gridLayout1 = new QGridLayout(gbFilter);
        gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
        gridLayout1->setSpacing(1);
        gridLayout1->setContentsMargins(1, 1, 1, 1);
        lbFileName = new QLabel(gbFilter);
        lbFileName->setObjectName(QStringLiteral("lbFileName"));
        gridLayout1->addWidget(lbFileName, 0, 0);
        // Fills column 1 beside the label; the text field in the next row spans columns 0 and 1.
        gridLayout1->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 1);
        edFilter = new QLineEdit(gbFilter);
        edFilter->setObjectName(QStringLiteral("edFilter"));
        gridLayout1->addWidget(edFilter, 1, 0, 1, 2);

        // Pointers to the members themselves, so that the loop can both create the widgets and
        // store them in the named fields.
        QComboBox **kinds[] = {&cbFilter1, &cbFilter2, &cbFilter3, &cbFilter4};
        QComboBox **comps[] = {&cbComp1, &cbComp2, &cbComp3, &cbComp4};
        QSpinBox **values[] = {&sbFilter1, &sbFilter2, &sbFilter3, &sbFilter4};
        for (int i = 0; i < 4; ++i) {
            // Rows fill downwards, then to the right in blocks of three columns: i = 0 gives (0,
            // 2), 1 gives (1, 2), 2 gives (0, 5) and 3 gives (1, 5). The last block ends at column
            // 7.
            const int gridRow = i % 2, column = 2 + 3 * (i / 2);
            const QString n = QString::number(i + 1);
            *kinds[i] = new QComboBox(gbFilter);
            (*kinds[i])->setObjectName(QStringLiteral("cbFilter") + n);
            *comps[i] = new QComboBox(gbFilter);
            (*comps[i])->setObjectName(QStringLiteral("cbComp") + n);
            (*comps[i])->addItems({QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("=")});
            *values[i] = new QSpinBox(gbFilter);
            (*values[i])->setObjectName(QStringLiteral("sbFilter") + n);
            (*values[i])->setValue(10);
            gridLayout1->addWidget(*kinds[i], gridRow, column);
            gridLayout1->addWidget(*comps[i], gridRow, column + 1);
            gridLayout1->addWidget(*values[i], gridRow, column + 2);
        }
        cbFilterDepth = new QComboBox(gbFilter);
        cbFilterDepth->setObjectName(QStringLiteral("cbFilterDepth"));
        // Column 8 is the first one free after the numeric filter blocks.
        gridLayout1->addWidget(cbFilterDepth, 0, 8);
        cbFilterFormat = new QComboBox(gbFilter);
        cbFilterFormat->setObjectName(QStringLiteral("cbFilterFormat"));
        gridLayout1->addWidget(cbFilterFormat, 1, 8);
        gridLayout2->addWidget(gbFilter, 0, 0);
        previewImage = new QLabel(dialog);
        previewImage->setObjectName(QStringLiteral("previewImage"));
        // A provisional minimum, replaced by the dialog with the cell size that follows from the
        // icon size setting.
        previewImage->setMinimumSize(128, 128);
        gridLayout2->addWidget(previewImage, 0, 1);

        hboxLayout = new QHBoxLayout();
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);
        btnOk = new QPushButton(dialog);
        btnOk->setObjectName(QStringLiteral("btnOk"));
        hboxLayout->addWidget(btnOk);
        // Only creates and names the box. Its place in the row comes from the later addWidget
        // calls, so a new box must be added to the list below as well.
        auto check = [dialog](const char *name) {
            auto *c = new QCheckBox(dialog);
            c->setObjectName(QLatin1String(name));
            return c;
        };
        cbFilter = check("cbFilter");
        hboxLayout->addWidget(cbFilter);
        lbSort = new QLabel(dialog);
        lbSort->setObjectName(QStringLiteral("lbSort"));
        lbSort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lbSort->setWordWrap(false);
        hboxLayout->addWidget(lbSort);
        cbSort = new QComboBox(dialog);
        cbSort->setObjectName(QStringLiteral("cbSort"));
        hboxLayout->addWidget(cbSort);
        cbSortDescending = check("cbSortDescending");
        cbRaport = check("cbRaport");
        cbName = check("cbName");
        cbSuffix = check("cbSuffix");
        cbSize = check("cbSize");
        cbFileSize = check("cbFileSize");
        cbDate = check("cbDate");
        cbVectorPreview = check("cbVectorPreview");
        cbDirInfo = check("cbDirInfo");
        cbDirectory = check("cbDirectory");
        for (QCheckBox *c : {cbSortDescending, cbRaport, cbName, cbSuffix, cbSize, cbFileSize, cbDate, cbVectorPreview,
                             cbDirInfo, cbDirectory})
            hboxLayout->addWidget(c);
        btnClose = new QPushButton(dialog);
        btnClose->setObjectName(QStringLiteral("btnClose"));
        hboxLayout->addWidget(btnClose);
        // The one item here with an expanding width policy; it takes the spare width at the end
        // and keeps the controls to the left.
        hboxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        gridLayout2->addLayout(hboxLayout, 1, 0, 1, 2);
        gridLayout->addLayout(gridLayout2, 2, 0);

        // The keyboard order, which differs from the order on screen: btnClose comes before the
        // numeric filter rows. The widgets must exist by now.
        QWidget *order[] = {edFilter, btnOk,  cbFilter,  cbSort,    cbRaport,  cbName,   cbSuffix,
                            cbSize,   cbFileSize, cbDate, btnClose, cbFilter1, cbComp1,  sbFilter1,
                            cbFilter2, cbComp2, sbFilter2, cbFilter3, cbComp3, sbFilter3, cbFilter4,
                            cbComp4,  sbFilter4};
        // setTabOrder links two widgets at a time, so the chain is built from neighbouring pairs,
        // 22 calls for the 23 entries, and starts at 1.
        for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
        dialog->setWindowTitle(QCoreApplication::translate("IconViewDialogUI", "Image browser"));
    }
};

} // namespace Ui
