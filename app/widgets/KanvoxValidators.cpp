/*
 * Judges text while it is typed: Invalid refuses it, Intermediate lets typing go on, Acceptable
 * completes it. The integer check parses the trimmed text and compares it with the bounds. The
 * floating-point check first sorts out signs and blanks, then parses the text, or only its
 * mantissa when the exponent is unfinished, and tests decimals and range on that number. Neither
 * check changes the input or the cursor position.
 */
#include "widgets/KanvoxValidators.h"

#include <QRegularExpression>

#include <cmath>

KanvoxIntValidator::KanvoxIntValidator(int bottom, int top, QObject* parent, const char* name)
    : QValidator(parent), m_bottom(bottom), m_top(top)
{
    setObjectName(QString::fromLatin1(name));
}

QValidator::State KanvoxIntValidator::validate(QString& input, int&) const
{
    const QString s = input.trimmed();
    if (s.isEmpty())
        return Intermediate;
    if (m_bottom < 0 && s == QLatin1String("-"))
        return Intermediate;
    bool ok = false;
    // A number too large for long leaves ok false and is refused like text with letters.
    const long v = s.toLong(&ok, 10);
    if (!ok)
        return Invalid;
    if (v < 0 && m_bottom >= 0)
        return Invalid;
    if (v < m_bottom)
        return Invalid;
    return v <= m_top ? Acceptable : Invalid;
}

KanvoxDoubleValidator::KanvoxDoubleValidator(double bottom, double top, int decimals, QObject* parent,
                                             const char* name)
    : QValidator(parent), m_bottom(bottom), m_top(top), m_decimals(decimals)
{
    setObjectName(QString::fromLatin1(name));
}

namespace {

bool isDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c.unicode() > 127 && c.category() == QChar::Number_DecimalDigit);
}

int digitsAfterPoint(const QString& s)
{
    const int point = s.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    int n = 0;
    for (int i = point + 1; i < s.size(); ++i)
        if (isDigit(s[i]))
            ++n;
    return n;
}

// Decimals of the value a mantissa and exponent give: "12.5e-2" has three.
long long decimalsWithExponent(const QString& s)
{
    // The exponent shifts the point: "12.5e-2" has 1 digit after it, and 1 - (-2) = 3; "1.25e1"
    // gives 2 - 1 = 1.
    const int e = s.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e < 0)
        return digitsAfterPoint(s);
    long long exponent = 0;
    bool negative = false;
    int i = e + 1;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        negative = s[i++] == QLatin1Char('-');
    for (; i < s.size(); ++i) {
        const int d = s[i].digitValue();
        if (d < 0)
            break;
        // The cap keeps a long row of exponent digits from overflowing.
        exponent = std::min(exponent * 10 + d, 1000000LL);
    }
    if (negative)
        exponent = -exponent;
    // A large positive exponent would give a negative count; "5e3" has 0 decimals.
    return std::max(0LL, digitsAfterPoint(s.left(e)) - exponent);
}

} // namespace

QValidator::State KanvoxDoubleValidator::validate(QString& input, int&) const
{
    static const QRegularExpression blank(QStringLiteral("\\A(?: *-?\\.? *)\\z"));
    static const QRegularExpression exponentTail(QStringLiteral("[Ee][+-]?\\d*$"));

    // This must come before the blank test, which would let a lone minus sign through as
    // Intermediate.
    if (m_bottom >= 0.0 && input.trimmed().startsWith(QLatin1Char('-')))
        return Invalid;
    if (blank.match(input).hasMatch())
        return Intermediate;

    const int e = input.count(QLatin1Char('e'), Qt::CaseInsensitive);
    bool ok = false;
    double x = input.toDouble(&ok);
    bool typingExponent = false;
    QString number = input;
    if (!ok) {
        const QRegularExpressionMatch m = exponentTail.match(input);
        if (!m.hasMatch())
            return Invalid;
        const int p = m.capturedStart();
        if (p == 0)
            return Intermediate;
        // "1e2e" ends in a bare "e" too, and its front part "1e2" would parse, so a second
        // exponent is refused here.
        if (e != 1)
            return Invalid;
        number = input.left(p);
        x = number.toDouble(&ok);
        if (!ok)
            return Invalid;
        typingExponent = true;
    }
    if (!std::isfinite(x))
        return Invalid;
    if (decimalsWithExponent(number) > m_decimals)
        return Invalid;
    if (x < m_bottom || x > m_top)
        return Invalid;
    // The mantissa fits; the field is complete once the exponent is.
    return typingExponent ? Intermediate : Acceptable;
}
