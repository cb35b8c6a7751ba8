/*
 * Reads a language's numbered texts into one shared table and answers lookups from it. A line that
 * starts with '#' selects a message number and the lines after it form that message's text.
 * Loading also derives the text direction from message 0, the date unit words from 309 to 311 and
 * the month names from 312. Loading adds to what the table already holds, so clear() has to come
 * before a load that is meant to replace it.
 */
#include "core/MessageCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct CatalogState {
    std::vector<QString> texts = std::vector<QString>(MessageCatalog::count);
    std::vector<bool> present = std::vector<bool>(MessageCatalog::count, false);
    bool rightToLeft = false;
    QByteArray unitWords[3];
    QByteArray months[12];
    bool monthsSet = false;
};

CatalogState& state()
{
    static CatalogState s;
    return s;
}

bool isLanguageCode(const QString& code)
{
    // Only three letters from a to z pass, so "de" and "DEU" both lead filePath to the "eng" file.
    if (code.size() != 3)
        return false;
    for (QChar c : code)
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    return true;
}

// The number of a '#' line as "%4d" reads it; false when none can be read.
bool readNumber(const QByteArray& line, int& number)
{
    QByteArray field = line.mid(1);
    int value = 0;
    // At most four characters are read: "#12345" gives 1234, which the modulo turns into 234.
    if (std::sscanf(field.constData(), "%4d", &value) != 1)
        return false;
    number = value % MessageCatalog::count;
    return true;
}

void setMonthNames(CatalogState& s, const QByteArray& line)
{
    int start = 0;
    for (int i = 0; i < 12; ++i) {
        if (i == 11) {
            // The twelfth name takes the rest of the line, blanks included.
            s.months[i] = line.mid(start);
            break;
        }
        int blank = line.indexOf(' ', start);
        if (blank < 0) {
            // A line with fewer names leaves the later months as they were: "Jan Feb" sets months
            // 0 and 1 only.
            s.months[i] = line.mid(start);
            break;
        }
        s.months[i] = line.mid(start, blank - start);
        start = blank + 1;
    }
    s.monthsSet = true;
}

}  // namespace

QString MessageCatalog::filePath(const QString& languageCode)
{
    QString code = isLanguageCode(languageCode) ? languageCode : QStringLiteral("eng");
    QString folder = QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("msg") +
                     QDir::separator();
    return QStringLiteral("%1kanvox.%2.msg").arg(folder, code);
}

bool MessageCatalog::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CatalogState& s = state();
    int current = -1;
    bool firstLine = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (firstLine && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);  // byte-order mark of editors that write one
        firstLine = false;
        // The line feed goes first, so that the carriage return of a CRLF ending is then last and
        // can be removed too.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('#')) {
            // When no number can be read, current keeps its value and the following lines still go
            // to the previous message.
            readNumber(line, current);
            continue;
        }
        // Text before the first number belongs to no message.
        if (current < 0)
            continue;
        QString text = QString::fromUtf8(line);
        // The flag, not an empty text, marks a message as begun, so a blank first line is kept as
        // a line of its own.
        if (s.present[current]) {
            s.texts[current] += QLatin1Char('\n');
            s.texts[current] += text;
        } else {
            s.texts[current] = text;
            s.present[current] = true;
        }
        // The date words stay raw bytes of a single line: a further line replaces a unit word,
        // while only the first line of 312 sets the months.
        if (current >= 309 && current <= 311)
            s.unitWords[current - 309] = line;
        else if (current == 312 && !s.monthsSet)
            setMonthNames(s, line);
    }
    // A missing message 0, or one that does not begin with a number, counts as 0 and means left to
    // right.
    s.rightToLeft = std::atoi(s.texts[0].toUtf8().constData()) != 0;
    return true;
}

void MessageCatalog::clear()
{
    state() = CatalogState();
}

QString MessageCatalog::message(int n)
{
    if (n < 0 || n >= count)
        return QString();
    return state().texts[n];
}

bool MessageCatalog::rightToLeft()
{
    return state().rightToLeft;
}

QByteArray MessageCatalog::dateUnitWord(int which)
{
    if (which < 0 || which > 2)
        return QByteArray();
    return state().unitWords[which];
}

QByteArray MessageCatalog::monthName(int month)
{
    if (month < 0 || month > 11)
        return QByteArray();
    return state().months[month];
}

bool loadMessageFile(const QString& languageCode)
{
    return MessageCatalog::loadFile(MessageCatalog::filePath(languageCode));
}

QString getMessage(int n)
{
    return MessageCatalog::message(n);
}

bool isRightToLeft()
{
    return MessageCatalog::rightToLeft();
}
