// The text tool's modeless font panel: the text to insert, family, style,
// size, writing system, effects, spacing, background, antialiasing and
// alignment; it builds the font, splits and measures the text lines.
#pragma once

#include <QDialog>
#include <QFont>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>

class KanvoxDoc;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextEdit;
class QToolButton;

// Row of the best match of text in names: the longest case-insensitive
// common beginning, then the shorter name, then the earlier one; -1 for an
// empty list.
int fontBestMatch(const QStringList &names, const QString &text);
// Row for size n in an ascending size list: the first row but the last
// whose size is at least n, else the last row; -1 for an empty list.
int fontResnapRow(const QVector<int> &sizes, int n);

// Draws a sample of each family in its own font after the family name.
class FontItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FontItemDelegate(QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QString sample = QStringLiteral("ABCDabcd1234");
    mutable QSet<int> paintedRows;
};

class TextFontSelect : public QDialog {
    Q_OBJECT

public:
    struct Controls;

    TextFontSelect(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags, KanvoxDoc *doc);
    ~TextFontSelect() override;

    QFont currentFont() const;
    // Each editor line with a space before and after; never empty.
    QStringList textLines() const;
    // (0, 0) to (maxW - 1, sum of heights - 1); entries (width + 2, height + descent).
    QRect textBoundingRect(bool collect, QVector<QSize> *out) const;
    int alignment() const { return alignmentValue; }
    bool transparentBackground() const { return transparentBg; }
    bool useAntiAlias() const { return antiAlias; }
    int familyIndex() const { return familyRow; }
    void showPanel();
    void setDocument(KanvoxDoc *d) { doc = d; }

    // The current choice.
    QString family() const;
    QString writingSystem() const;
    QString style() const;
    QString sizeText() const;
    const QStringList &familyNames() const;
    const QStringList &writingSystemNames() const;

    // The controls, for the window and the tests.
    QLineEdit *familyEdit() const;
    QListWidget *familyList() const;
    QLineEdit *styleEdit() const;
    QListWidget *styleList() const;
    QSpinBox *sizeSpin() const;
    QListWidget *sizeList() const;
    QCheckBox *strikeOutBox() const;
    QCheckBox *underlineBox() const;
    QCheckBox *antiAliasBox() const;
    QCheckBox *sizeInPixelsBox() const;
    QSpinBox *percentageSpacing() const;
    QSpinBox *absoluteSpacing() const;
    QRadioButton *transparentOption() const;
    QRadioButton *bgColorOption() const;
    QTextEdit *textEditor() const;
    QComboBox *scriptCombo() const;
    // Left, right, centre, fill.
    QToolButton *alignButton(int i) const;
    QPushButton *insertButton() const;
    QPushButton *closeButton() const;
    FontItemDelegate *familyDelegate() const;

    virtual void updateFamilies();
    virtual void updateStyles();
    virtual void updateSizes();
    virtual void updateScripts();
    virtual void adjustFamilyListWidth();

    bool eventFilter(QObject *o, QEvent *e) override;

signals:
    void fontSelected(const QFont &font);
    void fontHighlighted(const QFont &font);
    void insertBtnClicked();
    void useAntiAliasChanged(bool on);
    void closeSig();

public slots:
    void sizeChanged(const QString &text);
    void updatePercentageSpacing(int v);
    void updateAbsoluteSpacing(int v);
    void bgColorClicked(int id);
    void antiAliasClicked();
    void familyHighlighted(const QString &name);
    void familyHighlighted(int row);
    void familyHighlighted(QListWidgetItem *item);
    void scriptHighlighted(const QString &name);
    void scriptHighlighted(int index);
    void styleHighlighted(const QString &name);
    void styleHighlighted(QListWidgetItem *item);
    void sizeHighlighted(const QString &text);
    void updateSample();
    void setSizeLabel() {}
    void leftPressed();
    void rightPressed();
    void centerPressed();
    void fillPressed();
    void familyEditChanged(const QString &text);
    void styleEditChanged(const QString &text);
    void familySliderValueChanged(int value);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void alignmentPressed(int value);
    void resnapSize();
    static bool selectAllHint();

    Controls *c;
    bool transparentBg = true;
    bool antiAlias = false;
    int familyRow = 0;
    int alignmentValue = 0;
    KanvoxDoc *doc = nullptr;
    bool listsFilled = false;
};
