// Build-time tool: prints the manuals as PDF files.
//   makemanual text <manual.md> <out.pdf>     a Markdown manual; its first
//                                             heading is the title
//   makemanual shortcuts <messages> <out.pdf> the shortcuts card, from the
//                                             window's own key tables and
//                                             the texts of the message file
#include "core/MessageCatalog.h"
#include "mainwindow/ShortcutList.h"

#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include <cstdio>

namespace {

// The writer stamps the file with the time it prints it. When the build
// sets SOURCE_DATE_EPOCH (Debian's package build does, from the changelog)
// that date replaces it, so that two builds of one source give the same
// files. The build runs this tool in UTC, where the stamp is 14 digits and
// a Z; the new one has the same length, so the file's offsets stay right.
bool stampSourceDate(const QString& out)
{
    bool set = false;
    const qint64 epoch = qEnvironmentVariable("SOURCE_DATE_EPOCH").toLongLong(&set);
    if (!set)
        return true;
    QFile f(out);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = f.readAll();
    const QByteArray key = "/CreationDate (D:";
    const int at = data.indexOf(key);
    const int digits = at + key.size();
    if (at < 0 || data.mid(digits + 14, 2) != "Z)") {
        std::fprintf(stderr, "makemanual: %s has no creation date in UTC\n", qPrintable(out));
        return false;
    }
    const QByteArray date =
        QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    data.replace(digits, 14, date);
    return date.size() == 14 && f.seek(0) && f.write(data) == data.size();
}

bool printPdf(QTextDocument& doc, const QString& title, const QString& out, int pointSize = 10)
{
    {
        QPdfWriter writer(out);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Dessinova"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter));
        // Without ligatures: the words of the file are found as they are typed.
        QFont font(QStringLiteral("DejaVu Sans"), pointSize);
        font.setStyleStrategy(QFont::PreferNoShaping);
        doc.setDefaultFont(font);
        doc.setMetaInformation(QTextDocument::DocumentTitle, title);
        doc.print(&writer);
    }
    // The writer reports a failed file only when it is done with it.
    return QFile(out).size() > 0 && stampSourceDate(out);
}

int manual(const QString& source, const QString& out)
{
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "makemanual: cannot read %s\n", qPrintable(source));
        return 1;
    }
    const QString text = QString::fromUtf8(f.readAll());
    const QRegularExpressionMatch title = QRegularExpression(QStringLiteral("^# (.+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(text);
    QTextDocument doc;
    doc.setMarkdown(text);
    return printPdf(doc, title.hasMatch() ? title.captured(1) : QString(), out) ? 0 : 1;
}

QString rows(const QList<ShortcutEntry>& entries)
{
    QString html;
    for (const ShortcutEntry& e : entries)
        html += QStringLiteral("<tr><td width=\"30%\"><b>%1</b></td><td>%2</td></tr>")
                    .arg(e.keys.toHtmlEscaped(), e.text.toHtmlEscaped());
    return html;
}

int shortcutCard(const QString& messages, const QString& out)
{
    if (!MessageCatalog::loadFile(messages)) {
        std::fprintf(stderr, "makemanual: cannot read %s\n", qPrintable(messages));
        return 1;
    }
    const QString title = QStringLiteral("Dessinova keyboard shortcuts");
    const QString table = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">");
    QString html = QStringLiteral("<h1>%1</h1>").arg(title);
    html += QStringLiteral("<h2>Commands</h2><p>These keys work wherever the window has the focus.</p>");
    html += table + rows(actionShortcuts()) + QStringLiteral("</table>");
    html += QStringLiteral("<h2>Single keys</h2><p>Keys that no command above takes choose tools, zoom, "
                           "size the pen and walk the layers and colours. [Shift+] means with or without "
                           "Shift.</p>");
    html += table + rows(singleKeys()) + QStringLiteral("</table>");
    QTextDocument doc;
    doc.setHtml(html);
    return printPdf(doc, title, out, 9) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The writer lays out its fonts in the order of a hash table, which
    // Qt seeds at random in each process: seeded alike, every run writes
    // the same file.
    qSetGlobalQHashSeed(0);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("text"))
        return manual(args[2], args[3]);
    if (args.size() == 4 && args[1] == QStringLiteral("shortcuts"))
        return shortcutCard(args[2], args[3]);
    std::fprintf(stderr, "usage: makemanual text <manual.md> <out.pdf>\n"
                         "       makemanual shortcuts <messages> <out.pdf>\n");
    return 2;
}
