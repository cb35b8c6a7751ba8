/*
 * Turns the page fields, printer choice and check boxes of the dialog into a list of band
 * producers, and sends that list to a printer or file or draws it into a preview image. Edits to
 * the fields run calcRepeatInfo, which shows how often the picture repeats on the page. doPrint
 * and doPreview both go through buildProducers, which checks the input and stacks title, picture
 * and used colours; computePrintSize does the geometry for it and for calcRepeatInfo. Lengths are
 * kept in millimetres, whatever unit the fields show, and become pixels only at the chosen
 * resolution. While a print command runs, CommandWatch keeps events flowing and can stop it.
 */
#include "files/ui/PrintDialog.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "core/Utilities.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "files/KanvoxImageUtil.h"
#include "files/PrintDataProducer.h"
#include "files/Printcap.h"
#include "files/ui/PrintProgressDialogs.h"
#include "files/ui/PrinterSelectDialog.h"
#include "view/ViewHost.h"
#include "widgets/KanvoxValidators.h"
#include "widgets/SharedWidgets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Chosen resolution pairs that print square at the vertical resolution.
struct SquarePair {
    int x, y, used;
};
const SquarePair squarePairs[] = {{1440, 720, 720}, {2880, 720, 720}, {2880, 1440, 1440}, {5760, 2880, 2880}};

// Height of each caption band in millimetres.
constexpr int captionBandMM = 7;

// Drops the fraction of a millimetre before converting, then the fraction of a pixel: 210.9 mm at
// 300 dpi counts as 210 mm and gives 2480.
int toPixels(double mm, int dpi)
{
    return int(std::trunc(std::trunc(mm) / 25.4 * dpi));
}

// Cuts instead of rounding, so 2.6666 becomes 2.666.
double cutTo3(double v)
{
    return std::trunc(v * 1000) / 1000;
}

QString withColon(int message)
{
    return getMessage(message) + QLatin1Char(':');
}

// A caption band printed beside an image of another type takes that
// image's colours, so that every band of the page has one colour map.
void matchCaption(KanvoxImage &caption, const KanvoxImage &image, int type)
{
    // Type 3 is the one output type that buildProducers lets a TRUE_COL picture through for, so a
    // caption needs no colour map there and stays as it was rendered.
    if (type == 3 || caption.isNull())
        return;
    if (image.type() == CMAP && image.numColors() > 0)
        caption.convertToType(CMAP, image.colorTable(), image.numColors());
    else
        caption.convertToType(CMAP);
}

// Keeps the window answering while a print command runs and stops the
// command on Cancel or once it has run for the time limit.
class CommandWatch {
public:
    // The constructor registers this object as the callback's context and the destructor removes
    // it again, so the watch must live for the whole print call. The clock is held by reference
    // and the progress dialog by pointer; both must outlive the watch.
    CommandWatch(int limitMs, const std::function<int64_t()> &clock, const ShowProgressDialog *progress)
        : limit(limitMs), clock(clock), progress(progress)
    {
        setCommandWatchPlib(&CommandWatch::ask, this);
    }
    ~CommandWatch() { setCommandWatchPlib(nullptr, nullptr); }
    // The registered context is the object's own address, so a copy's destructor would remove the
    // callback while the first watch still needs it.
    CommandWatch(const CommandWatch &) = delete;
    CommandWatch &operator=(const CommandWatch &) = delete;

    bool timedOut() const { return overTime; }

private:
    static int ask(void *ctx) { return static_cast<CommandWatch *>(ctx)->stop() ? 1 : 0; }
    // Each poll lets the window handle its events and then decides whether to stop. Time counts
    // from the first poll, not from construction. Cancel is tested before the limit, so a user's
    // cancel is not recorded as a timeout at that poll.
    bool stop()
    {
        const int64_t now = clock();
        if (start < 0)
            start = now;
        QCoreApplication::processEvents();
        if (progress->cancelled())
            return true;
        // The clock is read a second time so that time spent in processEvents counts as well. A
        // limit of 0 means no limit.
        overTime = limit > 0 && clock() - start >= limit;
        return overTime;
    }

    const int64_t limit;
    const std::function<int64_t()> &clock;
    const ShowProgressDialog *progress;
    int64_t start = -1;
    bool overTime = false;
};

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PrintDialog::PrintDialog(QWidget *parent, ViewWindow *app, const char *name, KanvoxDoc *doc_) : QDialog(parent)
{
    DocumentWindow *docWindow = app ? app->documentWindow() : nullptr;
    window = docWindow ? docWindow->imageOwner() : nullptr;
    viewWindow = app;
    setObjectName(QString::fromUtf8(name ? name : ""));
    setupUi(this);

    const QString unit = getMetricSystem() ? QStringLiteral(" (mm):") : QStringLiteral(" (inch):");
    setWindowTitle(getMessage(16));
    gbPrinterInfo->setTitle(getMessage(714));
    lbPrinter0->setText(withColon(132));
    lbPrintMode0->setText(withColon(133));
    lbDensityX0->setText(withColon(134));
    lbDensityY0->setText(withColon(135));
    lbFilename0->setText(withColon(137));
    btnSetup->setText(getMessage(79) + QStringLiteral("..."));
    gbPrintSize->setTitle(getMessage(78));
    lbLeftBorder->setText(getMessage(119) + unit);
    lbUpBorder->setText(getMessage(120) + unit);
    lbPrintWid->setText(getMessage(121) + unit);
    lbPrintHei->setText(getMessage(122) + unit);
    btnFullPage->setText(getMessage(200));
    lbZoom->setText(getMessage(96) + QStringLiteral(" (%):"));
    lbRepeatWid0->setText(withColon(105));
    lbRepeatHei0->setText(withColon(106));
    cbFitToPage->setText(getMessage(76));
    cbOneRepeat->setText(getMessage(716));
    lbNumPrints->setText(withColon(201));
    cbTitle->setText(getMessage(715));
    cbLandscape->setText(getMessage(77));
    cbUsedCol->setText(getMessage(17));
    btnOK->setText(getMessage(3));
    btnPreview->setText(getMessage(158) + QStringLiteral("..."));
    btnClose->setText(getMessage(5));

    connect(edPageWid, &QLineEdit::textChanged, this, &PrintDialog::pwidChanged);
    connect(edPageHei, &QLineEdit::textChanged, this, &PrintDialog::pheiChanged);
    connect(sbZoom, QOverload<int>::of(&QSpinBox::valueChanged), this, &PrintDialog::zoomChanged);
    connect(sbNumPrints, QOverload<int>::of(&QSpinBox::valueChanged), this, &PrintDialog::setNumPrints);
    connect(btnSetup, &QPushButton::clicked, this, &PrintDialog::showSetup);
    connect(btnOK, &QPushButton::clicked, this, &PrintDialog::doPrint);
    connect(btnPreview, &QPushButton::clicked, this, &PrintDialog::doPreview);
    connect(btnClose, &QPushButton::clicked, this, &PrintDialog::closeDlg);
    connect(btnFullPage, &QPushButton::clicked, this, &PrintDialog::setFullPage);
    connect(cbFitToPage, &QCheckBox::toggled, this, &PrintDialog::fitToPageClicked);
    connect(cbOneRepeat, &QCheckBox::toggled, this, &PrintDialog::oneRepeatClicked);
    connect(cbLandscape, &QCheckBox::clicked, this, &PrintDialog::calcRepeatInfo);

    // doc and selectDlg must be set before the page fields are filled further down: writing the
    // width or height emits textChanged, which runs calcRepeatInfo, and that reads both.
    doc = doc_;
    selectDlg = new PrinterSelectDialog(window, this, "Printer select dialog", doc);
    connect(selectDlg, &PrinterSelectDialog::dataChanged, this, &PrintDialog::setPrinterData);

    readPrintcapPrinters(queues);
    cbType->addItems(queues);
    // Needs the combo box filled first, since it looks the configured name up among the entries.
    selectPrinterQueue(getPrinterNamePrintcap());

    preview = new PreviewDialog(window, viewWindow, this, "Print preview");

    setPageLeftMM(getPrintLeftBorder());
    setPageUpMM(getPrintUpperBorder());
    setPageWidMM(getPrintWidth());
    setPageHeiMM(getPrintHeight());
    // An empty clock selects the steady one, so commandClock can be called from here on.
    setCommandClock(nullptr);
}

PrintDialog::~PrintDialog()
{
    // The width and height edits share these two.
    const QValidator *left = edPageLeft->validator();
    const QValidator *up = edPageUp->validator();
    // The validators have no parent, so they are deleted by hand. Each serves two edits, so all
    // four edits let go of them first and each validator is deleted once.
    for (QLineEdit *e : {edPageLeft, edPageUp, edPageWid, edPageHei})
        e->setValidator(nullptr);
    delete left;
    delete up;
}

// ---- page values ------------------------------------------------------------

double PrintDialog::readPage(QLineEdit *edit) const
{
    const QString t = edit->text();
    // Empty, unreadable and non-finite text all count as 0, so callers get a finite number.
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    // The result is in millimetres in either unit system: 8.5 inches comes back as 215.9.
    return getMetricSystem() ? v : v * 25.4;
}

void PrintDialog::writePage(QLineEdit *edit, double mm)
{
    // Inches are cut to three decimals, so 210 mm is shown as 8.267.
    const double v = getMetricSystem() ? mm : std::trunc(mm / 25.4 * 1000) / 1000;
    edit->setText(QStringLiteral("%1").arg(v));
}

double PrintDialog::getPageLeftMM() { return readPage(edPageLeft); }
double PrintDialog::getPageUpMM() { return readPage(edPageUp); }
double PrintDialog::getPageWidMM() { return readPage(edPageWid); }
double PrintDialog::getPageHeiMM() { return readPage(edPageHei); }
void PrintDialog::setPageLeftMM(double mm) { writePage(edPageLeft, mm); }
void PrintDialog::setPageUpMM(double mm) { writePage(edPageUp, mm); }
void PrintDialog::setPageWidMM(double mm) { writePage(edPageWid, mm); }
void PrintDialog::setPageHeiMM(double mm) { writePage(edPageHei, mm); }

// Replaces the limits of the four page fields after a change of printer data. One validator covers
// left border and width, the other upper border and height, and the old pair is detached from
// every field before it is deleted.
void PrintDialog::setPageValidators(int widthMM, int heightMM)
{
    const QValidator *oldLeft = edPageLeft->validator();
    const QValidator *oldUp = edPageUp->validator();
    for (QLineEdit *e : {edPageLeft, edPageUp, edPageWid, edPageHei})
        e->setValidator(nullptr);
    delete oldLeft;
    delete oldUp;

    // Read once, because the static_casts below rely on the validators being of the kind that was
    // created here.
    const bool metric = getMetricSystem();
    QValidator *vw, *vh;
    if (metric) {
        vw = new KanvoxIntValidator(0, widthMM, nullptr, "int validator");
        vh = new KanvoxIntValidator(0, heightMM, nullptr, "int validator");
    } else {
        vw = new KanvoxDoubleValidator(0, widthMM / 25.4, 2, nullptr, "double validator");
        vh = new KanvoxDoubleValidator(0, heightMM / 25.4, 2, nullptr, "double validator");
    }
    const std::pair<QLineEdit *, QValidator *> order[] = {
        {edPageLeft, vw}, {edPageUp, vh}, {edPageWid, vw}, {edPageHei, vh}};
    for (const auto &e : order) {
        e.first->setValidator(e.second);
        if (metric) {
            const int top = static_cast<KanvoxIntValidator *>(e.second)->top();
            bool ok = false;
            int v = e.first->text().toInt(&ok);
            if (!ok)
                v = 0;
            // Setting a validator does not change text already in the field, so a value past the
            // new limit is lowered here: 300 under a limit of 210 becomes 210. Text that does not
            // parse counts as 0 and stays as it is.
            if (v > top)
                e.first->setText(QStringLiteral("%1").arg(top));
        } else {
            const double top = static_cast<KanvoxDoubleValidator *>(e.second)->top();
            bool ok = false;
            double v = e.first->text().toDouble(&ok);
            if (!ok)
                v = 0;
            if (v > top)
                e.first->setText(QStringLiteral("%1").arg(top));
        }
    }
}

// ---- slots ----------------------------------------------------------------------

void PrintDialog::setNumPrints(int n)
{
    copies = n;
}

void PrintDialog::closeDlg()
{
    close();
}

void PrintDialog::showSetup()
{
    selectDlg->show();
}

void PrintDialog::setPrinterData()
{
    // A list without a current item gives an empty label instead of a null dereference.
    auto text = [](QListWidget *l) { return l->currentItem() ? l->currentItem()->text() : QString(); };
    lbPrinter1->setText(text(selectDlg->listPrinter));
    lbPrintMode1->setText(text(selectDlg->listPrintMode));
    lbDensityX1->setText(text(selectDlg->listDensityX));
    lbDensityY1->setText(text(selectDlg->listDensityY));
    if (selectDlg->isPrintToFile()) {
        QString path;
        selectDlg->outputFileName(path);
        lbFilename1->setText(path);
        lbFilename0->show();
        lbFilename1->show();
    } else {
        lbFilename0->hide();
        lbFilename1->hide();
    }
    // Only the sizes are used, as upper limits in millimetres; both calls also write an offset,
    // which is ignored here.
    int offset = 0, width = 0, height = 0;
    selectDlg->pageLimitsX(offset, width);
    selectDlg->pageLimitsY(offset, height);
    setPageValidators(width, height);
}

void PrintDialog::setFullPage()
{
    int offset = 0, width = 0, height = 0;
    selectDlg->pageLimitsX(offset, width);
    selectDlg->pageLimitsY(offset, height);
    setPageLeftMM(0);
    setPageUpMM(0);
    // These two writes emit textChanged when the text changes, which brings the repeat counts up
    // to date without a call here.
    setPageWidMM(width);
    setPageHeiMM(height);
}

void PrintDialog::setZoomHidden(bool hidden)
{
    lbZoom->setHidden(hidden);
    sbZoom->setHidden(hidden);
}

void PrintDialog::fitToPageClicked(bool on)
{
    // When the repeat is fitted to the page, the zoom cancels out of the scaling apart from
    // truncation, so its controls are hidden.
    setZoomHidden(on);
    calcRepeatInfo();
}

void PrintDialog::pwidChanged(const QString &) { calcRepeatInfo(); }
void PrintDialog::pheiChanged(const QString &) { calcRepeatInfo(); }
void PrintDialog::zoomChanged(int) { calcRepeatInfo(); }
void PrintDialog::oneRepeatClicked(bool) { calcRepeatInfo(); }

// ---- geometry -------------------------------------------------------------------

void PrintDialog::computePrintSize(const KanvoxImage &image, int xdpi, int ydpi, int &pageW, int &pageH, int &repW,
                                   int &repH)
{
    // The resolution of the picture is stored in thousandths, and one below 1 dpi after the
    // division is replaced by 100. At 50 % zoom, 1000 pixels at 100 dpi are 5 inches, which at a
    // printer's 300 dpi makes a repeat 1500 pixels wide.
    const double zoom = sbZoom->value() / 100.0;
    int imgX = image.xResolution() / 1000, imgY = image.yResolution() / 1000;
    if (imgX < 1)
        imgX = 100;
    if (imgY < 1)
        imgY = 100;
    const double w = image.width() * zoom / imgX, h = image.height() * zoom / imgY;
    const bool landscape = cbLandscape->isChecked();
    // In landscape the picture's height runs across the page, so the two lengths swap while each
    // printer resolution stays with its own axis. The values remain double until they are limited
    // to the int range below.
    const double rw = std::trunc(xdpi * (landscape ? h : w)), rh = std::trunc(ydpi * (landscape ? w : h));
    // A repeat under a pixel still prints as one.
    repW = int(std::max(1.0, std::min(rw, double(INT32_MAX))));
    repH = int(std::max(1.0, std::min(rh, double(INT32_MAX))));
    const bool one = cbOneRepeat->isChecked();
    if (cbFitToPage->isChecked()) {
        // The smaller factor wins, so the whole repeat fits. A 1000 x 500 repeat on a 2000 x 3000
        // page has factors 2 and 6 and becomes 2000 x 1000; with one repeat asked for, the page
        // height then drops to 1000.
        const double rx = double(pageW) / repW, ry = double(pageH) / repH;
        if (ry > rx) {
            repW = pageW;
            repH = int(std::trunc(repH * rx));
            if (one && repH < pageH)
                pageH = repH;
        } else {
            repH = pageH;
            repW = int(std::trunc(repW * ry));
            if (one && repW < pageW)
                pageW = repW;
        }
        // Scaling can truncate a side to 0, for example when an empty width field makes pageW 0.
        // calcRepeatInfo divides by both sides, so they are kept at 1 or more.
        repW = std::max(repW, 1);
        repH = std::max(repH, 1);
    } else if (one) {
        // Without fitting, a single repeat can only shrink the page: a repeat larger than the page
        // is left to be cut off by it.
        pageW = std::min(pageW, repW);
        pageH = std::min(pageH, repH);
    }
}

void PrintDialog::showRepeatCounts(double across, double down)
{
    lbRepeatWid1->setText(QStringLiteral("%1").arg(cutTo3(across)));
    lbRepeatHei1->setText(QStringLiteral("%1").arg(cutTo3(down)));
}

void PrintDialog::calcRepeatInfo()
{
    KanvoxImageIO *io = imageIOFor(window);
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    // Without an image reader or a layer the labels keep their last text. The field signals can
    // arrive in that state, so this is not treated as an error.
    if (!io || !layer)
        return;
    const int writer = selectDlg->printerRow;
    const int xdpi = io->writerXResolution(writer, selectDlg->densityXRow) / 1000;
    const int ydpi = io->writerYResolution(writer, selectDlg->densityYRow) / 1000;
    // A page 3000 pixels wide with a repeat of 1200 shows 2.5 across; the counts need not be whole
    // numbers.
    int pageW = toPixels(getPageWidMM(), xdpi), pageH = toPixels(getPageHeiMM(), ydpi);
    int repW = 1, repH = 1;
    computePrintSize(layer->imageBuf, xdpi, ydpi, pageW, pageH, repW, repH);
    showRepeatCounts(double(pageW) / repW, double(pageH) / repH);
}

QString PrintDialog::titleText(const KanvoxImage &image)
{
    return QStringLiteral("%1  %2x%3").arg(lastPathComponent(image.name())).arg(image.width()).arg(image.height());
}

int PrintDialog::usedXResolution(int xdpi, int ydpi)
{
    // 2880 x 1440 prints at 1440 across. A pair that is not in the table, such as 600 x 600, keeps
    // its horizontal resolution.
    for (const SquarePair &p : squarePairs)
        if (p.x == xdpi && p.y == ydpi)
            return p.used;
    return xdpi;
}

// ---- File Print ---------------------------------------------------------------------

void PrintDialog::setDocumentName()
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return;
    // The name goes in before prepare, whose setPrinterData asks selectDlg for the output path to
    // show.
    selectDlg->setFileName(lastPathComponent(layer->imageBuf.name()));
    prepare();
    show();
    adjustSize();
}

void PrintDialog::prepare()
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return;
    calcRepeatInfo();
    // Set directly as well, because setValue emits no valueChanged when the box already holds 1.
    copies = 1;
    sbNumPrints->setValue(1);
    cbTitle->setChecked(false);
    cbLandscape->setChecked(false);
    // Used colours come from a colour map, so the choice is offered for CMAP pictures only.
    cbUsedCol->setVisible(layer->imageBuf.type() == CMAP);
    setPrinterData();
}

void PrintDialog::readPrintcapPrinters(QStringList &list, const QStringList &files)
{
    list = readPrintcapQueues(files);
}

void PrintDialog::readPrintcapPrinters(QStringList &list)
{
    readPrintcapPrinters(list, printcapFiles());
}

void PrintDialog::selectPrinterQueue(const QString &name)
{
    const int i = cbType->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An unknown name falls back to the first queue.
    cbType->setCurrentIndex(i >= 0 ? i : 0);
}

void PrintDialog::inform(int message)
{
    QMessageBox::information(this, getMessage(132), getMessage(message), getMessage(3));
}

// ---- the page -------------------------------------------------------------------------

bool PrintDialog::buildProducers(int xdpi, int ydpi, int rowsPerBand, int type,
                                 QList<std::shared_ptr<PrintDataProducer>> &list, int &left, int &up)
{
    // All checks come before the first append, so a false return leaves the list as it was, though
    // left and up may already be written. Without a main layer it returns with no message.
    const bool title = cbTitle->isChecked();
    Layer *mainLayer = doc ? doc->mainLayer : nullptr;
    if (!mainLayer)
        return false;
    const KanvoxImage &image = mainLayer->imageBuf;
    const bool usedColours = image.type() == CMAP && cbUsedCol->isChecked();
    if (type != 3 && image.type() == TRUE_COL) {
        inform(128);
        return false;
    }
    const int titleMM = title ? captionBandMM : 0;
    const int coloursMM = usedColours ? captionBandMM : 0;
    int pageW = toPixels(getPageWidMM(), xdpi);
    // The caption bands take their height from the page before the conversion to pixels. A 297 mm
    // page with both bands leaves 283 mm for the picture, 3342 pixels at 300 dpi.
    int pageH = int(std::trunc((std::trunc(getPageHeiMM()) - titleMM - coloursMM) / 25.4 * ydpi));
    left = toPixels(getPageLeftMM(), xdpi);
    up = toPixels(getPageUpMM(), ydpi);
    // Bands can use up a short page: 14 mm with both of them leaves nothing, and printing is
    // refused here.
    if (pageW < 1 || pageH < 1 || image.isNull()) {
        inform(125);
        return false;
    }
    int repW = 1, repH = 1;
    // May reduce pageW and pageH, so it has to run before any band is made; the captions then come
    // out as wide as the picture's part of the page.
    computePrintSize(image, xdpi, ydpi, pageW, pageH, repW, repH);

    QFont font(getFontPrintXft(), 10);
    font.setWeight(getFontPrintXftWeight());
    font.setItalic(getFontPrintXftItalic());

    const bool toFile = selectDlg->isPrintToFile();
    QString path;
    if (toFile && !selectDlg->outputFileName(path)) {
        inform(709);
        return false;
    }
    // Every producer is made here, so all bands share width, type, band size and output path.
    // Callers depend on that when they ask only the last one for its width or file name.
    auto make = [&](const KanvoxImage &img, int h, int rw, int rh, bool rotated) {
        auto p = std::make_shared<PrintDataProducerImage>(window, img, pageW, h, rw, rh, rowsPerBand, uint8_t(type),
                                                          rotated);
        p->printToFile = toFile;
        if (toFile)
            p->outputFileName = path;
        return p;
    };

    std::shared_ptr<PrintDataProducer> coloursBand, titleBand;
    if (usedColours) {
        // 7 mm at 300 dpi gives a band of 82 pixels, and the text is fitted to half of that, 41.
        const int band = int(std::trunc(coloursMM / 25.4 * ydpi));
        QFont f(font);
        fitFontPointSize(f, int(std::trunc(band * 0.5)));
        KanvoxImage strip = KanvoxImageUtil::colourLegend(image, f, pageW, band);
        matchCaption(strip, image, type);
        coloursBand = make(strip, band, pageW, band, false);
    }
    if (title) {
        // When both resolutions are below 250 dpi, the font is fitted to twice the band height
        // instead of half, and renderCaption is told so through the same flag. At 200 dpi the band
        // is 55 pixels and the font size is fitted to 110.
        const bool lowRes = xdpi < 250 && ydpi < 250;
        const int band = int(std::trunc(titleMM / 25.4 * ydpi));
        QFont f(font);
        fitFontPointSize(f, lowRes ? 2 * band : int(std::trunc(band * 0.5)));
        KanvoxImage caption = KanvoxImageUtil::renderCaption(window, pageW, band, f, titleText(image), lowRes);
        matchCaption(caption, image, type);
        titleBand = make(caption, band, pageW, band, false);
    }
    // The order of the list is the order down the page: title, picture, used colours.
    if (titleBand)
        list.append(titleBand);
    list.append(make(image, pageH, repW, repH, cbLandscape->isChecked()));
    if (coloursBand)
        list.append(coloursBand);
    return true;
}

void PrintDialog::doPrint()
{
    KanvoxImageIO *io = imageIOFor(window);
    const int writer = selectDlg->printerRow;
    const int type = io->writerImageType(writer, selectDlg->modeRow);
    int xdpi = io->writerXResolution(writer, selectDlg->densityXRow) / 1000;
    const int ydpi = io->writerYResolution(writer, selectDlg->densityYRow) / 1000;
    // Done before the producers are built, so that page width, borders and the resolution handed
    // to printFile all agree.
    xdpi = usedXResolution(xdpi, ydpi);

    QList<std::shared_ptr<PrintDataProducer>> list;
    int left = 0, up = 0;
    if (!buildProducers(xdpi, ydpi, 250, type, list, left, up))
        return;
    // An existing file, the picture itself among them, is replaced only
    // when the user says so; otherwise the dialog stays open.
    const PrintDataProducer &last = *list.last();
    if (last.printToFile && QFileInfo::exists(last.outputFileName) && !askReplaceFile(this, last.outputFileName))
        return;
    io->setPrinterName(cbType->currentText());
    setPdfJpegPlib(getPrintPdfJpeg());
    auto *progress = new ShowProgressDialog(this, "progress dlg", list);
    progress->show();
    bool ok, timedOut;
    {
        // Seconds become milliseconds in 64 bits, because a large setting times 1000 would
        // overflow an int; the result is then capped to the int range. A negative setting counts
        // as 0, which means no limit.
        const int64_t limit = int64_t(std::max(getPrintCommandTimeout(), 0)) * 1000;
        // The block ends the watch before the progress dialog it points to is deleted, so the
        // timeout state has to be copied out inside it.
        CommandWatch watch(int(std::min<int64_t>(limit, INT32_MAX)), commandClock, progress);
        // The resolutions go back to thousandths, the unit they were read in.
        ok = io->printFile(writer, &list, std::max(copies, 1), xdpi * 1000, ydpi * 1000, left, up);
        timedOut = watch.timedOut();
    }
    progress->close();
    // Success is announced only for a printer; a finished file gets no message. A timeout names
    // the command that was stopped.
    if (ok && !selectDlg->isPrintToFile())
        inform(123);
    else if (timedOut)
        QMessageBox::information(this, getMessage(132),
                                 QStringLiteral("%1\n%2").arg(getMessage(590), printCommandName(writer)),
                                 getMessage(3));
    else if (!ok)
        inform(125);
    list.clear();
    delete progress;
    // The dialog closes after a failed print too. It stays open only when buildProducers refuses
    // or the user declines to replace a file.
    close();
}

QString PrintDialog::printCommandName(int writer) const
{
    KanvoxImageIO *io = imageIOFor(window);
    // Only the first word, the program, is wanted, so the page arguments are placeholders. An
    // empty word list gives an empty string.
    const QStringList words = io ? io->printCommandWords(writer, 1, 0, 0, 0, 0) : QStringList();
    return words.value(0);
}

void PrintDialog::setCommandClock(std::function<int64_t()> clock)
{
    // Calling an empty std::function throws, so one is never stored here.
    commandClock = clock ? std::move(clock) : std::function<int64_t()>(steadyMilliseconds);
}

void PrintDialog::doPreview()
{
    int xdpi = getScreenXDpi() / 1000, ydpi = getScreenYDpi() / 1000;
    // Without a configured screen resolution, the screen's own.
    if (xdpi < 1)
        xdpi = logicalDpiX();
    if (ydpi < 1)
        ydpi = logicalDpiY();
    QList<std::shared_ptr<PrintDataProducer>> list;
    int left = 0, up = 0;
    // Type 3 gives three bytes per pixel, which matches the 24-bit page below and lets TRUE_COL
    // pictures through.
    if (!buildProducers(xdpi, ydpi, 250, 3, list, left, up))
        return;
    // Summed in 64 bits, so that a page too large for int is noticed before create is called with
    // narrowed values.
    int64_t height = up;
    for (const auto &p : list)
        height += p->height;
    const int64_t width = int64_t(left) + list.last()->width;
    KanvoxImage page(window);
    if (width > INT32_MAX || height > INT32_MAX || !page.create(int(width), int(height), 24))
        return;
    // The upper and left borders are the strips that no producer row is copied into, so they are
    // filled here.
    page.fillRect(0, 0, page.width(), up, uint32_t(-1));
    page.fillRect(0, 0, left, page.height(), uint32_t(-1));
    int64_t top = up;
    for (const auto &p : list) {
        while (!p->done) {
            p->produceRows();
            // An error or an empty band ends this producer; without the second test, one that
            // makes no progress would loop for ever.
            if (p->status != 0 || p->bandEnd <= p->bandStart)
                break;
            // Row numbers are relative to the producer, while the buffer starts at bandStart. With
            // bandStart 250, row 251 is the second row of the buffer and lands on page row top +
            // 251, shifted right by the left border at 3 bytes per pixel.
            for (int r = p->bandStart; r < p->bandEnd; ++r)
                std::memcpy(page.scanLine(int(top + r)) + int64_t(left) * 3,
                            p->bandBuffer() + int64_t(r - p->bandStart) * p->bytesPerRow, size_t(p->bytesPerRow));
        }
        // Advances by the full height even when a producer stopped early, so the next band keeps
        // its place.
        top += p->height;
    }
    list.clear();
    preview->setImage(page);
    preview->show();
}
