// What an image holds: the properties box.
#include "mainwindow/KanvoxApp.h"

#include "browser/IconList.h"
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "files/KanvoxImageIO.h"
#include "view/KanvoxView.h"

#include "kload_protocol.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>

// Builds an HTML table that describes the current layer's image and shows it in a message box.
// slotImgProperties asks imagePropertiesText for the table and shows nothing when it comes back
// empty, as it does without a layer or with a null image. The rows run from pixel size, print size
// and resolution through type and colours to file data, memory and undo counts. Resolutions are
// held in thousandths of a dot per inch, so the conversions divide by 1000. The file rows depend
// on the layer's filename naming a non-empty regular file.
QString formatThousands(qint64 n)
{
    if (n < 0)
        return QString::number(n);
    return groupedNumber(static_cast<unsigned long long>(n));
}

namespace {

QString perCentimetre(int thousandthsDpi)
{
    // 300000 is 300 dots per inch; divided by 2.54 that gives "118.11" per centimetre.
    return QString::number(thousandthsDpi / 1000.0 / 2.54, 'f', 2);
}

QString row(int message, const QString& value)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the message is not
    // replaced by the value. The value goes in as HTML: callers escape text such as file names
    // first.
    return QStringLiteral("<tr><td>%1:<td>%2").arg(getMessage(message), value);
}

// The message naming an image type.
int typeMessage(int type)
{
    switch (type) {
    case CMAP:
        return 612;
    case TRUE_COL:
        return 613;
    case GREYSCALE:
        return 159;
    case BILEVEL:
        return 862;
    // RGBA lands here too, along with types not listed above.
    default:
        return 848;
    }
}

} // namespace

QString KanvoxApp::imagePropertiesText()
{
    Layer* layer = doc->currentLayer();
    if (!layer || layer->imageBuf.isNull())
        return QString();
    const KanvoxImage& image = layer->imageBuf;
    int w, h;
    // The edges of imageRect are inclusive, hence the + 1: xmin 0 and xmax 639 make a width of
    // 640. Other layers take their size from pos.
    if (layer->type == MainLayer) {
        w = imageRect.xmax - imageRect.xmin + 1;
        h = imageRect.ymax - imageRect.ymin + 1;
    } else {
        w = layer->pos.width();
        h = layer->pos.height();
    }
    const int xres = image.xResolution(), yres = image.yResolution();
    QString text = QStringLiteral("<table><tr><td>%1:<td>%2 x %3").arg(getMessage(861)).arg(w).arg(h);
    // The print size divides by both resolutions, so it is left out unless both are positive.
    if (xres > 0 && yres > 0) {
        const bool metric = getMetricSystem();
        const float factor = metric ? 2.54f : 1.0f;
        // 3000 pixels at 300000 are 10 inches, shown as 25.40 with the metric factor.
        const float pw = float(w / (xres / 1000.0)) * factor;
        const float ph = float(h / (yres / 1000.0)) * factor;
        text += QStringLiteral("<tr><td>%1:<td>%2 x %3 %4")
                    .arg(getMessage(32), QString::number(pw, 'f', 2), QString::number(ph, 'f', 2),
                         metric ? QStringLiteral("cm") : QStringLiteral("in"));
    }
    // Integer division drops the fraction: 72500 is shown as 72.
    text += QStringLiteral("<tr><td>%1:<td>%2").arg(getMessage(622)).arg(xres / 1000);
    if (yres != xres)
        text += QStringLiteral(" x %1").arg(yres / 1000);
    text += QLatin1Char(' ') + getMessage(196) + QLatin1Char('\n');
    if (xres == yres) {
        text += QStringLiteral("<br>%1 %2\n").arg(perCentimetre(xres), getMessage(188));
    } else {
        text += QStringLiteral("<tr><td>%1 %2:<td>%3 %4\n")
                    .arg(getMessage(622), getMessage(23), perCentimetre(xres), getMessage(188));
        text += QStringLiteral("<tr><td>%1 %2:<td>%3 %4\n")
                    .arg(getMessage(622), getMessage(22), perCentimetre(yres), getMessage(188));
    }
    const int type = image.type();
    text += QStringLiteral("<tr><td>") + getMessage(611) + QStringLiteral(":<td>") + getMessage(typeMessage(type));
    if (type == CMAP) {
        text += row(18, QString::number(image.numColors()));
        uint8_t marks[256];
        int used = 0;
        image.usedColors(marks, used);
        if (used != image.numColors())
            text += row(17, QString::number(used));
    }

    const QFileInfo file(layer->filename);
    // Zero stands for no filename, no regular file and an empty file alike, and suppresses the
    // file rows here and below.
    const qint64 fileSize = !layer->filename.isEmpty() && file.isFile() ? file.size() : 0;
    if (fileSize != 0) {
        text += row(81, layer->filename.toHtmlEscaped());
        text += row(660, file.lastModified().toString(QStringLiteral("dd-MM-yyyy hh:mm")));
        KanvoxImageIO probe;
        int pw = 0, ph = 0;
        uint8_t loader = 0, firstPart = 0;
        // Named so that the bytes behind constData() stay alive during the call.
        const QByteArray path = layer->filename.toLocal8Bit();
        const char* description = probe.identifyImageFile(path.constData(), &pw, &ph, &loader, &firstPart);
        if (description && *description) {
            const char* name = returnLoaderString(loader);
            text += QStringLiteral("<tr><td>%1:<td>%2%3")
                        .arg(getMessage(212), QString::fromLocal8Bit(name ? name : "").toHtmlEscaped(),
                             QString::fromLocal8Bit(description).toHtmlEscaped());
        }
    }
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds. A
    // TRUE_COL image of 1000 x 800 then comes to 2400000 bytes.
    qint64 memory = qint64(w) * qint64(h);
    if (type == TRUE_COL)
        memory *= 3;
    else if (type == RGBA)
        memory *= 4;
    text += QStringLiteral("<tr><td>") + getMessage(209) + QStringLiteral(":<td>") + formatThousands(memory) +
            QLatin1Char(' ') + getMessage(840);
    if (fileSize != 0)
        text += QStringLiteral("<tr><td>") + getMessage(659) + QStringLiteral(":<td>") + formatThousands(fileSize) +
                QLatin1Char(' ') + getMessage(840);
    if (unRedo && !unRedo->undoStack.empty())
        text += row(210, QString::number(unRedo->undoStack.size()));
    if (unRedo && !unRedo->redoStack.empty())
        text += row(211, QString::number(unRedo->redoStack.size()));
    text += QStringLiteral("</table>");
    return text;
}

void KanvoxApp::slotImgProperties()
{
    const QString text = imagePropertiesText();
    if (text.isEmpty())
        return;
    QMessageBox::information(this, getMessage(208), text, getMessage(3));
}
