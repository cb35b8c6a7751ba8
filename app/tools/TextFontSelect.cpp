/*
 * Implements a font dialog whose choices cascade: a family fills the style list, a style fills the
 * size list, and the resulting font is applied to the sample editor and announced by a signal.
 * Each of the three choices pairs an edit box with a list, and a change in one is carried over to
 * the other. Because setting a widget can fire the slot of its partner, the slots compare against
 * the stored choice or rely on signals that only user clicks emit. showPanel fills the lists on
 * first use and must run before there is a family to choose from. The delegate at the top draws
 * each family's sample in its own font.
 */
#include "tools/TextFontSelect.h"

#include "tools/TextLayout.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Returns the index of the name that shares the longest prefix with the text, ignoring case. Ties
// go to the shorter name, then to the earlier one: for "ari", "Arial" beats "Arial Black" because
// both match three letters. Text that matches nothing still picks the shortest name; -1 comes back
// only for an empty list.
int fontBestMatch(const QStringList &names, const QString &text)
{
    const QString t = text.toUpper();
    int best = -1, bestLen = -1;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        int l = 0;
        const int n = std::min(name.size(), t.size());
        while (l < n && name[l].toUpper() == t[l])
            ++l;
        if (best < 0 || l > bestLen || (l == bestLen && name.size() < names[best].size())) {
            best = i;
            bestLen = l;
        }
    }
    return best;
}

// Picks the first size that is at least n, or the last row when none is, and expects ascending
// sizes. With 8, 10, 12, 14, a wanted 11 gives row 2 and a wanted 20 gives row 3. The loop leaves
// out the last row because it is the fallback anyway.
int fontResnapRow(const QVector<int> &sizes, int n)
{
    if (sizes.isEmpty())
        return -1;
    for (int i = 0; i < sizes.size() - 1; ++i)
        if (sizes[i] >= n)
            return i;
    return sizes.size() - 1;
}

// ---- FontItemDelegate ----------------------------------------------------

FontItemDelegate::FontItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void FontItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    const QString name = index.data(Qt::DisplayRole).toString();
    const QPalette::ColorRole role =
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->setPen(option.palette.brush(option.palette.currentColorGroup(), role).color());
    // The origin moves to the bottom left corner of the row, so y below is negative going up.
    // QRect::bottom() is the last row inside the rectangle, hence the + 1.
    painter->translate(option.rect.left(), option.rect.bottom() + 1);
    QFont g(name, option.font.pointSize(), -1, false);
    painter->setFont(g);
    const QFontMetrics gm(g);
    const QSize s = gm.size(0, sample);
    const int nameWidth = option.fontMetrics.size(0, name).width();
    const int rectHeight = option.rect.bottom() - option.rect.top() + 1;
    // Centres the sample vertically and lifts the baseline by the descent. In a row 20 high, a
    // sample 16 high with descent 4 gets y = -(2 + 4) = -6.
    const int y = -((rectHeight - s.height()) / 2 + gm.descent());
    int x = 0;
    if (!isRightToLeft()) {
        // The sample is right-aligned but starts at least 8 pixels after the name. In a row 200
        // wide with a sample of 60, a name of 100 gives x = 140, while a name of 150 pushes it to
        // 158.
        const int a = option.rect.width() - s.width();
        x = a >= nameWidth + 8 ? a : nameWidth + 8;
    }
    painter->drawText(QPointF(x, y), sample);
    // From now on sizeHint measures this row with its own font.
    paintedRows.insert(index.row());
    painter->restore();
}

// Rows not painted yet get the standard hint, which avoids loading the font of every family just
// to lay out the list. A painted row is wide enough for name, sample and 16 pixels, which covers
// the 8 pixel gap used in paint.
QSize FontItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!paintedRows.contains(index.row()))
        return QStyledItemDelegate::sizeHint(option, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QFontMetrics gm(QFont(name, option.font.pointSize(), -1, false));
    const QSize s = gm.size(0, sample);
    const QSize nameSize = option.fontMetrics.size(0, name);
    return QSize(std::max(option.rect.width(), nameSize.width() + s.width() + 16),
                 std::max(s.height(), nameSize.height()));
}

// ---- TextFontSelect ------------------------------------------------------

struct TextFontSelect::Controls {
    QLineEdit *familyEdit = nullptr;
    QListWidget *familyList = nullptr;
    QLineEdit *styleEdit = nullptr;
    QListWidget *styleList = nullptr;
    QSpinBox *sizeSpin = nullptr;
    QListWidget *sizeList = nullptr;
    QCheckBox *strikeOut = nullptr;
    QCheckBox *underline = nullptr;
    QCheckBox *antiAlias = nullptr;
    QSpinBox *percentSpacing = nullptr;
    QSpinBox *absSpacing = nullptr;
    QButtonGroup *bgGroup = nullptr;
    QRadioButton *transparent = nullptr;
    QRadioButton *bgColor = nullptr;
    QTextEdit *editor = nullptr;
    QComboBox *scripts = nullptr;
    QCheckBox *sizeInPixels = nullptr;
    QToolButton *align[4] = {};
    QPushButton *insert = nullptr;
    QPushButton *close = nullptr;
    FontItemDelegate *delegate = nullptr;

    QFontDatabase fontDatabase;
    QString family, writingSystem, style, size;
    QStringList familyNames;
    QStringList writingSystemNames;
};

// The buddy makes an accelerator key in the label's text move the focus to that widget.
static QLabel *accelLabel(const char *name, int msg, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(getMessage(msg), parent);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    l->setIndent(2);
    return l;
}

static QVBoxLayout *tightColumn(QWidget *w)
{
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    return v;
}

TextFontSelect::TextFontSelect(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags, KanvoxDoc *d)
    : QDialog(parent, flags), c(new Controls), doc(d)
{
    setObjectName(name ? QString::fromLatin1(name) : QString());
    setModal(modal);
    setWindowTitle(getMessage(170));
    setSizeGripEnabled(true);

    c->familyEdit = new QLineEdit(this);
    c->familyEdit->setObjectName("font family I");
    c->familyEdit->setFocusPolicy(Qt::StrongFocus);
    c->familyList = new QListWidget(this);
    c->familyList->setObjectName("font family II");
    c->familyList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Focus aimed at the list goes to the edit box, so typing continues there after a click in the
    // list. The style and size lists do the same.
    c->familyList->viewport()->setFocusProxy(c->familyEdit);
    QLabel *familyLabel = accelLabel("family accelerator", 169, c->familyEdit, this);

    c->styleEdit = new QLineEdit(this);
    c->styleEdit->setObjectName("font style I");
    c->styleEdit->setFocusPolicy(Qt::StrongFocus);
    c->styleList = new QListWidget(this);
    c->styleList->setObjectName("font style II");
    c->styleList->viewport()->setFocusProxy(c->styleEdit);
    QLabel *styleLabel = accelLabel("style accelerator", 168, c->styleEdit, this);

    c->sizeSpin = new QSpinBox(this);
    c->sizeSpin->setObjectName("font size I");
    c->sizeSpin->setFocusPolicy(Qt::StrongFocus);
    c->sizeList = new QListWidget(this);
    c->sizeList->setObjectName("font size II");
    c->sizeList->viewport()->setFocusProxy(c->sizeSpin);
    QLabel *sizeLabel = accelLabel("size accelerator", 167, c->sizeSpin, this);

    auto *effects = new QGroupBox(getMessage(633), this);
    effects->setObjectName("font effects");
    QVBoxLayout *ev = tightColumn(effects);
    c->strikeOut = new QCheckBox(getMessage(634), effects);
    c->strikeOut->setObjectName("strikeout on/off");
    c->underline = new QCheckBox(getMessage(635), effects);
    c->antiAlias = new QCheckBox(getMessage(786), effects);
    ev->addWidget(c->strikeOut);
    ev->addWidget(c->underline);
    ev->addWidget(c->antiAlias);

    auto *spacing = new QGroupBox(getMessage(207), this);
    spacing->setObjectName("font spacing");
    QVBoxLayout *sv = tightColumn(spacing);
    c->percentSpacing = new QSpinBox(spacing);
    c->percentSpacing->setSuffix(" %");
    c->percentSpacing->setRange(50, 150);
    c->percentSpacing->setValue(100);
    c->absSpacing = new QSpinBox(spacing);
    c->absSpacing->setSuffix(" " + getMessage(839));
    c->absSpacing->setRange(-100, 100);
    c->absSpacing->setValue(0);
    sv->addWidget(c->percentSpacing);
    sv->addWidget(c->absSpacing);

    auto *bgBox = new QGroupBox(getMessage(616), this);
    bgBox->setObjectName("bgColorBox");
    QVBoxLayout *bv = tightColumn(bgBox);
    c->bgGroup = new QButtonGroup(bgBox);
    c->transparent = new QRadioButton(getMessage(636), bgBox);
    c->bgColor = new QRadioButton(getMessage(178), bgBox);
    // The ids matter: bgColorClicked takes id 0 as transparent.
    c->bgGroup->addButton(c->transparent, 0);
    c->bgGroup->addButton(c->bgColor, 1);
    c->transparent->setChecked(true);
    bv->addWidget(c->transparent);
    bv->addWidget(c->bgColor);

    auto *sampleBox = new QGroupBox(getMessage(166), this);
    sampleBox->setObjectName("sample text");
    auto *sh = new QHBoxLayout(sampleBox);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    c->editor = new QTextEdit(sampleBox);
    c->editor->setObjectName("r/w sample text");
    c->editor->setPlainText(getMessage(637));
    c->editor->setAlignment(Qt::AlignLeft);
    c->editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    c->editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sh->addWidget(c->editor);

    c->scripts = new QComboBox(this);
    c->scripts->setObjectName("font encoding");
    c->scripts->setEditable(true);
    c->scripts->setFocusPolicy(Qt::StrongFocus);
    QLabel *scriptLabel = accelLabel("encoding label", 638, c->scripts, this);
    c->sizeInPixels = new QCheckBox(getMessage(861), this);

    static const char *const icons[4] = {"format-justify-left", "format-justify-right", "format-justify-center",
                                         "format-justify-fill"};
    auto *alignRow = new QHBoxLayout;
    alignRow->addStretch(1);
    for (int i = 0; i < 4; ++i) {
        c->align[i] = new QToolButton(this);
        c->align[i]->setIcon(QIcon(iconPathForName(icons[i])));
        c->align[i]->setCheckable(true);
        alignRow->addWidget(c->align[i]);
    }
    alignRow->addStretch(1);
    c->align[0]->setChecked(true);

    c->insert = new QPushButton(getMessage(639), this);
    c->insert->setObjectName("insert");
    c->close = new QPushButton(getMessage(modal ? 5 : 86), this);
    c->close->setObjectName("cancel/close");

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(0);
    grid->addWidget(familyLabel, 0, 0, 1, 2);
    grid->addWidget(c->familyEdit, 1, 0, 1, 2);
    grid->addWidget(c->familyList, 2, 0, 1, 2);
    grid->addWidget(styleLabel, 0, 2);
    grid->addWidget(c->styleEdit, 1, 2);
    grid->addWidget(c->styleList, 2, 2);
    grid->addWidget(sizeLabel, 0, 4);
    grid->addWidget(c->sizeSpin, 1, 4);
    grid->addWidget(c->sizeList, 2, 4);
    grid->setColumnStretch(0, 38);
    grid->setColumnStretch(2, 24);
    grid->setColumnStretch(4, 10);
    grid->setRowStretch(1, 10);
    grid->addWidget(effects, 4, 0, 3, 1);
    grid->addWidget(spacing, 4, 1, 3, 1);
    grid->addWidget(bgBox, 4, 2, 3, 1);
    grid->addWidget(c->sizeInPixels, 4, 4);
    grid->addWidget(scriptLabel, 5, 4);
    grid->addWidget(c->scripts, 6, 4);
    grid->addLayout(alignRow, 7, 4);
    grid->addWidget(sampleBox, 8, 0, 1, 5);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(c->insert);
    buttons->addSpacing(12);
    buttons->addWidget(c->close);
    grid->addLayout(buttons, 9, 0, 1, 5);

    connect(c->familyEdit, &QLineEdit::textChanged, this, &TextFontSelect::familyEditChanged);
    // itemClicked comes only from the user, so code that moves the current row of the family or
    // style list does not re-enter these slots. The casts choose among the overloads.
    connect(c->familyList, &QListWidget::itemClicked, this,
            static_cast<void (TextFontSelect::*)(QListWidgetItem *)>(&TextFontSelect::familyHighlighted));
    connect(c->styleEdit, &QLineEdit::textChanged, this, &TextFontSelect::styleEditChanged);
    connect(c->styleList, &QListWidget::itemClicked, this,
            static_cast<void (TextFontSelect::*)(QListWidgetItem *)>(&TextFontSelect::styleHighlighted));
    connect(c->sizeSpin, &QSpinBox::textChanged, this, &TextFontSelect::sizeChanged);
    // Unlike the other two lists, this one reacts to any change of the current row. resnapSize
    // depends on that: setting the row is what carries the new size to the spin box and the
    // sample.
    connect(c->sizeList, &QListWidget::currentTextChanged, this, &TextFontSelect::sizeHighlighted);
    connect(c->strikeOut, &QCheckBox::clicked, this, &TextFontSelect::updateSample);
    connect(c->underline, &QCheckBox::clicked, this, &TextFontSelect::updateSample);
    connect(c->antiAlias, &QCheckBox::clicked, this, &TextFontSelect::antiAliasClicked);
    connect(c->percentSpacing, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TextFontSelect::updatePercentageSpacing);
    connect(c->absSpacing, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &TextFontSelect::updateAbsoluteSpacing);
    connect(c->bgGroup, &QButtonGroup::idClicked, this, &TextFontSelect::bgColorClicked);
    connect(c->editor, &QTextEdit::textChanged, this, &TextFontSelect::setSizeLabel);
    connect(c->scripts, QOverload<int>::of(&QComboBox::activated), this,
            static_cast<void (TextFontSelect::*)(int)>(&TextFontSelect::scriptHighlighted));
    connect(c->sizeInPixels, &QCheckBox::clicked, this, &TextFontSelect::updateSample);
    // pressed arrives before Qt toggles the button. The slot unchecks all four, and the toggle on
    // release then leaves just the pressed one checked; with clicked, the slot would uncheck the
    // button that was just chosen.
    connect(c->align[0], &QToolButton::pressed, this, &TextFontSelect::leftPressed);
    connect(c->align[1], &QToolButton::pressed, this, &TextFontSelect::rightPressed);
    connect(c->align[2], &QToolButton::pressed, this, &TextFontSelect::centerPressed);
    connect(c->align[3], &QToolButton::pressed, this, &TextFontSelect::fillPressed);
    connect(c->insert, &QPushButton::clicked, this, &TextFontSelect::insertBtnClicked);
    connect(c->close, &QPushButton::clicked, this, &TextFontSelect::closeSig);

    // The filter watches the viewports, not the lists themselves, so a key that eventFilter
    // forwards to a list does not come back to it.
    c->familyEdit->installEventFilter(this);
    c->styleEdit->installEventFilter(this);
    c->sizeSpin->installEventFilter(this);
    c->familyList->viewport()->installEventFilter(this);
    c->styleList->viewport()->installEventFilter(this);
    c->sizeList->viewport()->installEventFilter(this);

    c->delegate = new FontItemDelegate(c->familyList);
    c->familyList->setItemDelegate(c->delegate);
    // Scrolling brings in rows that have not been measured yet, and they may need a wider list.
    connect(c->familyList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TextFontSelect::familySliderValueChanged);
    // Pressing Escape rejects a dialog, so this passes that on as closeSig too.
    connect(this, &QDialog::rejected, this, &TextFontSelect::closeSig);
}

TextFontSelect::~TextFontSelect()
{
    delete c;
}

QString TextFontSelect::family() const { return c->family; }
QString TextFontSelect::writingSystem() const { return c->writingSystem; }
QString TextFontSelect::style() const { return c->style; }
QString TextFontSelect::sizeText() const { return c->size; }
const QStringList &TextFontSelect::familyNames() const { return c->familyNames; }
const QStringList &TextFontSelect::writingSystemNames() const { return c->writingSystemNames; }
QLineEdit *TextFontSelect::familyEdit() const { return c->familyEdit; }
QListWidget *TextFontSelect::familyList() const { return c->familyList; }
QLineEdit *TextFontSelect::styleEdit() const { return c->styleEdit; }
QListWidget *TextFontSelect::styleList() const { return c->styleList; }
QSpinBox *TextFontSelect::sizeSpin() const { return c->sizeSpin; }
QListWidget *TextFontSelect::sizeList() const { return c->sizeList; }
QCheckBox *TextFontSelect::strikeOutBox() const { return c->strikeOut; }
QCheckBox *TextFontSelect::underlineBox() const { return c->underline; }
QCheckBox *TextFontSelect::antiAliasBox() const { return c->antiAlias; }
QCheckBox *TextFontSelect::sizeInPixelsBox() const { return c->sizeInPixels; }
QSpinBox *TextFontSelect::percentageSpacing() const { return c->percentSpacing; }
QSpinBox *TextFontSelect::absoluteSpacing() const { return c->absSpacing; }
QRadioButton *TextFontSelect::transparentOption() const { return c->transparent; }
QRadioButton *TextFontSelect::bgColorOption() const { return c->bgColor; }
QTextEdit *TextFontSelect::textEditor() const { return c->editor; }
QComboBox *TextFontSelect::scriptCombo() const { return c->scripts; }
QToolButton *TextFontSelect::alignButton(int i) const { return i >= 0 && i < 4 ? c->align[i] : nullptr; }
QPushButton *TextFontSelect::insertButton() const { return c->insert; }
QPushButton *TextFontSelect::closeButton() const { return c->close; }
FontItemDelegate *TextFontSelect::familyDelegate() const { return c->delegate; }

bool TextFontSelect::selectAllHint()
{
    return QApplication::style()->styleHint(QStyle::SH_FontDialog_SelectAssociatedText, nullptr, nullptr);
}

QFont TextFontSelect::currentFont() const
{
    bool ok = false;
    // An empty, non-numeric or zero size falls back to 12.
    int n = c->size.toInt(&ok, 10);
    if (!ok || n == 0)
        n = 12;
    const QFont d = c->fontDatabase.font(c->family, c->style, n);
    QFont f;
    const int s = d.stretch() ? d.stretch() : 100;
    double ax = doc ? doc->aspectX : 1.0, ay = doc ? doc->aspectY : 1.0;
    // Written as a negation so that NaN is caught as well as zero and negative values; each of
    // them falls back to a 1:1 aspect.
    if (!(ax > 0) || !(ay > 0))
        ax = ay = 1.0;
    // Offsets the document's pixel aspect by narrowing or widening the glyphs: with aspectX 2 and
    // aspectY 1, a stretch of 100 becomes 50. A font that reports stretch 0 has none set and
    // counts as 100.
    const int stretch = int(s * ay / ax);
    f.setStretch(stretch);
    // resolve fills in only the attributes not set on f, so the stretch set above survives.
    f = f.resolve(d);
    // A style name picks its face as it is and drops the stretch; the
    // weight and slant below still pick the face.
    if (stretch != s)
        f.setStyleName(QString());
    // 100 percent and 0 are the neutral values. A font holds one kind of letter spacing, and the
    // two spacing slots keep at least one box neutral, so these calls do not compete.
    if (c->percentSpacing->value() != 100)
        f.setLetterSpacing(QFont::PercentageSpacing, c->percentSpacing->value());
    if (c->absSpacing->value() != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, c->absSpacing->value());
    f.setFamily(d.family());
    f.setPointSizeF(d.pointSizeF());
    f.setStyleHint(d.styleHint(), QFont::PreferDefault);
    f.setWeight(d.weight());
    f.setStyle(d.style());
    f.setFixedPitch(d.fixedPitch());
    // Must follow setPointSizeF, because a QFont keeps whichever of point and pixel size was set
    // last.
    if (c->sizeInPixels->isChecked())
        f.setPixelSize(n);
    f.setStyleStrategy(antiAlias ? QFont::PreferAntialias
                                 : QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    f.setStrikeOut(c->strikeOut->isChecked());
    f.setUnderline(c->underline->isChecked());
    return f;
}

QStringList TextFontSelect::textLines() const
{
    return splitTextLines(c->editor->toPlainText());
}

QRect TextFontSelect::textBoundingRect(bool collect, QVector<QSize> *out) const
{
    const QFontMetrics m(currentFont());
    int w = 0;
    // Summed in 64 bits and capped on return, so very many lines cannot overflow the int height.
    qint64 h = 0;
    for (const QString &line : textLines()) {
        const QSize s = m.size(0, line);
        const QSize entry(s.width() + 2, s.height() + m.descent());
        if (collect && out)
            out->append(entry);
        w = std::max(w, entry.width());
        h += entry.height();
    }
    return QRect(0, 0, w, int(std::min<qint64>(h, INT_MAX)));
}

// The common last step of every change to the font: it shows the font in the editor and then
// announces it.
void TextFontSelect::updateSample()
{
    c->editor->setFont(currentFont());
    c->editor->setMinimumSize(200, 100);
    emit fontHighlighted(currentFont());
}

void TextFontSelect::antiAliasClicked()
{
    antiAlias = c->antiAlias->isChecked();
    emit useAntiAliasChanged(antiAlias);
    if (antiAlias) {
        // setChecked does not emit idClicked, so bgColorClicked will not run and the flag has to
        // be set by hand.
        c->transparent->setChecked(true);
        transparentBg = true;
    }
    updateSample();
}

void TextFontSelect::bgColorClicked(int id)
{
    transparentBg = id == 0;
}

void TextFontSelect::updatePercentageSpacing(int v)
{
    // The two spacings exclude each other. Going to 110 percent while the absolute box holds 5
    // sets that box to 0, which runs updateAbsoluteSpacing(0); a neutral value resets nothing, so
    // the exchange ends there.
    if (v != 100 && c->absSpacing->value() != 0)
        c->absSpacing->setValue(0);
    updateSample();
}

void TextFontSelect::updateAbsoluteSpacing(int v)
{
    if (v != 0 && c->percentSpacing->value() != 100)
        c->percentSpacing->setValue(100);
    updateSample();
}

void TextFontSelect::alignmentPressed(int value)
{
    for (QToolButton *b : c->align)
        if (b->isChecked())
            b->setChecked(false);
    // Stored before the signal, so a receiver that asks for the alignment gets the new one. The
    // signal is the same one the insert button sends.
    alignmentValue = value;
    emit insertBtnClicked();
}

void TextFontSelect::leftPressed() { alignmentPressed(Qt::AlignLeft); }
void TextFontSelect::rightPressed() { alignmentPressed(Qt::AlignRight); }
void TextFontSelect::centerPressed() { alignmentPressed(Qt::AlignCenter); }
void TextFontSelect::fillPressed() { alignmentPressed(Qt::AlignJustify); }

void TextFontSelect::showPanel()
{
    // The families are loaded once, on first show. updateFamilies appends without clearing, so a
    // second run would list every family twice.
    if (!listsFilled) {
        updateFamilies();
        if (c->familyList->count() > 0)
            c->familyList->setCurrentRow(0);
        listsFilled = true;
        adjustFamilyListWidth();
    }
    // Must come before familyHighlighted, which refreshes styles and sizes only when the script
    // box has entries. The combo box's activated signal answers only to the user, so refilling it
    // triggers nothing.
    updateScripts();
    c->familyEdit->setFocus(Qt::OtherFocusReason);
    familyHighlighted(familyRow);
    show();
}

void TextFontSelect::closeEvent(QCloseEvent *e)
{
    emit closeSig();
    QDialog::closeEvent(e);
}

// ---- lists ---------------------------------------------------------------

void TextFontSelect::updateFamilies()
{
    // The list gets its rows in the order of familyNames, and the row-based lookups rely on the
    // two staying parallel.
    c->familyNames = c->fontDatabase.families(QFontDatabase::Any);
    c->familyList->addItems(c->familyNames);
}

// Reads the stored family, so that has to be set before this is called.
void TextFontSelect::updateStyles()
{
    c->styleList->clear();
    c->styleList->addItems(c->fontDatabase.styles(c->family));
}

void TextFontSelect::updateSizes()
{
    c->sizeList->clear();
    const QList<int> p = c->fontDatabase.pointSizes(c->family, c->style);
    if (p.isEmpty())
        return;
    for (int s : p)
        c->sizeList->addItem(QString::number(s));
    // The limits assume the database lists sizes in ascending order. A scalable family may go up
    // to 999, others only to their largest listed size. Changing a limit can move the spin box's
    // value and so reach sizeChanged.
    c->sizeSpin->setMinimum(p.first());
    c->sizeSpin->setMaximum(c->fontDatabase.isScalable(c->family, QString()) ? 999 : p.last());
}

void TextFontSelect::updateScripts()
{
    c->scripts->clear();
    c->writingSystemNames.clear();
    const QFontDatabase db;
    for (QFontDatabase::WritingSystem ws : db.writingSystems()) {
        const QString name = QFontDatabase::writingSystemName(ws);
        // Unnamed writing systems are left out before the combo box is filled, so that a combo
        // index can be used directly as an index into this list.
        if (!name.isEmpty())
            c->writingSystemNames << name;
    }
    for (const QString &name : c->writingSystemNames)
        c->scripts->addItem(name);
}

void TextFontSelect::familyHighlighted(QListWidgetItem *item)
{
    if (item)
        familyHighlighted(c->familyList->row(item));
}

// Remembers the row for the next showPanel. A row outside the list is ignored and leaves the
// choice as it was.
void TextFontSelect::familyHighlighted(int row)
{
    if (row < 0 || row >= c->familyNames.size())
        return;
    familyHighlighted(c->familyNames[row]);
    familyRow = row;
}

void TextFontSelect::familyHighlighted(const QString &name)
{
    // A changed text runs familyEditChanged at once, which moves the list to the matching row.
    // After a click that row is already current, so the slot returns early; the stored family is
    // therefore set here as well.
    c->familyEdit->setText(name);
    if (c->familyEdit->hasFocus() && selectAllHint())
        c->familyEdit->selectAll();
    c->family = name;
    if (c->scripts->count() > 0)
        scriptHighlighted(c->scripts->currentIndex());
}

// Follows typing: the closest family becomes current in the list and in the stored choice, while
// the typed text stays untouched. Nothing happens when the current row already equals the text
// apart from case.
void TextFontSelect::familyEditChanged(const QString &text)
{
    const QString t = text.toUpper();
    const int r = c->familyList->currentRow();
    if (r >= 0 && r < c->familyNames.size() && c->familyNames[r].toUpper() == t)
        return;
    const int best = fontBestMatch(c->familyNames, text);
    if (best >= 0) {
        c->familyList->setCurrentRow(best);
        c->family = c->familyNames[best];
    }
    c->familyEdit->deselect();
    if (c->scripts->count() > 0)
        scriptHighlighted(c->scripts->currentIndex());
}

void TextFontSelect::scriptHighlighted(int index)
{
    // A name typed into the editable box has no entry here.
    if (index < 0 || index >= c->writingSystemNames.size())
        return;
    scriptHighlighted(c->writingSystemNames[index]);
}

// Records the script and refills the styles of the current family, keeping the former style if the
// new list has it and otherwise taking the first row. The script does not filter the styles. A
// family without styles ends the cascade here, leaving style and size unchanged.
void TextFontSelect::scriptHighlighted(const QString &name)
{
    c->writingSystem = name;
    QListWidgetItem *cur = c->styleList->currentItem();
    // Copied before updateStyles, which deletes the item it comes from.
    const QString old = cur ? cur->text() : QString();
    updateStyles();
    if (c->styleList->count() == 0)
        return;
    int row = 0;
    if (!old.isEmpty()) {
        for (int i = 0; i < c->styleList->count(); ++i)
            if (c->styleList->item(i)->text() == old) {
                row = i;
                break;
            }
    }
    const QString text = c->styleList->item(row)->text();
    c->styleEdit->setText(text);
    // Called directly because setText emits nothing when the text is unchanged, yet the refilled
    // list still needs a current row and its sizes.
    styleEditChanged(text);
}

void TextFontSelect::styleHighlighted(QListWidgetItem *item)
{
    if (item)
        styleHighlighted(item->text());
}

void TextFontSelect::styleHighlighted(const QString &name)
{
    c->styleEdit->setText(name);
    if (c->styleEdit->hasFocus() && selectAllHint())
        c->styleEdit->selectAll();
    c->style = name;
    resnapSize();
}

void TextFontSelect::styleEditChanged(const QString &text)
{
    const QString t = text.toUpper();
    QListWidgetItem *cur = c->styleList->currentItem();
    if (cur && cur->text() == t)
        return;
    QStringList rows;
    for (int i = 0; i < c->styleList->count(); ++i)
        rows << c->styleList->item(i)->text();
    // Compares with the rows now in the list, so partly typed text selects the nearest style of
    // this family.
    const int best = fontBestMatch(rows, text);
    if (best >= 0) {
        c->styleList->setCurrentRow(best);
        c->style = rows[best];
    }
    resnapSize();
}

// Refills the sizes for the current family and style and moves to the row nearest at or above the
// former size. A former 11 lands on 12 if the list has 10 and 12.
void TextFontSelect::resnapSize()
{
    // Read first, because emptying the list and moving the spin box's limits can both change the
    // stored size through the slots.
    const int n = c->size.toInt();
    updateSizes();
    QVector<int> sizes;
    for (int i = 0; i < c->sizeList->count(); ++i)
        sizes << c->sizeList->item(i)->text().toInt();
    const int row = fontResnapRow(sizes, n);
    if (row >= 0)
        c->sizeList->setCurrentRow(row);
}

void TextFontSelect::sizeHighlighted(const QString &text)
{
    c->sizeSpin->setValue(text.toInt());
    if (c->sizeSpin->hasFocus() && selectAllHint())
        c->sizeSpin->selectAll();
    c->size = text;
    updateSample();
}

// The comparison stops the echo when the box is set to the size already stored. Text that is not a
// number, such as an emptied box, is ignored and the last size stays in force.
void TextFontSelect::sizeChanged(const QString &text)
{
    if (text == c->size)
        return;
    bool ok = false;
    text.toInt(&ok, 10);
    if (ok) {
        c->size = text;
        updateSample();
    }
}

void TextFontSelect::familySliderValueChanged(int)
{
    adjustFamilyListWidth();
}

// Measures rows from the first visible one on and widens the list to fit them plus a scroll bar.
// Rows that already carry a size hint are skipped, so scrolling back costs little. The minimum
// width only grows, which keeps the list from shrinking and jumping while it scrolls.
void TextFontSelect::adjustFamilyListWidth()
{
    QListWidget *list = c->familyList;
    const int first = list->indexAt(QPoint(0, 0)).row();
    int width = 0;
    if (first >= 0) {
        const int stop = list->indexAt(QPoint(0, list->viewport()->height() - 1)).row();
        // indexAt finds no row when the list ends above the bottom of the viewport; the loop then
        // runs to the last item.
        const int end = stop >= 0 ? stop : list->count();
        QAbstractItemDelegate *delegate = list->itemDelegate();
        for (int i = first; i < end; ++i) {
            QListWidgetItem *item = list->item(i);
            if (!item || item->data(Qt::SizeHintRole).toSize().isValid())
                continue;
            const QSize hint = delegate->sizeHint(QStyleOptionViewItem(), list->model()->index(i, 0));
            if (hint.isValid())
                item->setSizeHint(hint);
            else
                item->setData(Qt::SizeHintRole, QVariant());
            width = std::max(width, hint.width());
        }
    }
    const int minW = width + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (list->minimumWidth() < minW)
        list->setMinimumWidth(minW);
    // The hints set above take effect only once the items are laid out again.
    list->doItemsLayout();
}

// Makes each edit box and its list act as one control: up, down and page keys typed in the box
// move the list, a click in the list gives the box the focus, and a box gaining focus selects its
// text where the style asks for that.
bool TextFontSelect::eventFilter(QObject *o, QEvent *e)
{
    // Both arrays use the same order, so an index found in one serves the other; index 2 is the
    // spin box, which is not a QLineEdit and needs its own branch.
    QWidget *editors[3] = {c->familyEdit, c->styleEdit, c->sizeSpin};
    QListWidget *lists[3] = {c->familyList, c->styleList, c->sizeList};
    int which = -1, viewport = -1;
    for (int i = 0; i < 3; ++i) {
        if (o == editors[i])
            which = i;
        if (o == lists[i]->viewport())
            viewport = i;
    }
    if (e->type() == QEvent::KeyPress) {
        if (viewport >= 0)
            return false;
        if (which >= 0) {
            auto *k = static_cast<QKeyEvent *>(e);
            const int key = k->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
                QListWidget *list = lists[which];
                QListWidgetItem *before = list->currentItem();
                QApplication::sendEvent(list, k);
                QListWidgetItem *after = list->currentItem();
                if (after != before && selectAllHint()) {
                    // The size list reports its new row by itself through currentTextChanged, so
                    // only the text is selected here. Family and style listen to clicks alone and
                    // must be told of a move made by key.
                    if (which == 2) {
                        c->sizeSpin->selectAll();
                    } else if (which == 0) {
                        c->familyEdit->selectAll();
                        familyHighlighted(list->row(after));
                    } else {
                        c->styleEdit->selectAll();
                        styleHighlighted(after);
                    }
                }
                // The key is consumed even if the row did not move; otherwise the spin box would
                // also step its value.
                return true;
            }
        }
    } else if (e->type() == QEvent::FocusIn) {
        if (which >= 0 && selectAllHint()) {
            if (which == 2)
                c->sizeSpin->selectAll();
            else
                static_cast<QLineEdit *>(editors[which])->selectAll();
        }
    } else if (e->type() == QEvent::MouseButtonPress) {
        // Only the focus moves here. The press still goes on to the list, which selects the item
        // under it.
        if (viewport >= 0)
            editors[viewport]->setFocus(Qt::OtherFocusReason);
    }
    return QDialog::eventFilter(o, e);
}
