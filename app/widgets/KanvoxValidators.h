// Number validators of the program's entry fields.
#pragma once

#include <QValidator>

// Acceptable: a base-10 integer from bottom to top. Empty or blank input
// is Intermediate, so is a lone minus sign when bottom is negative; a
// number below bottom is Invalid.
class KanvoxIntValidator : public QValidator {
public:
    KanvoxIntValidator(int bottom, int top, QObject* parent, const char* name);

    State validate(QString& input, int& pos) const override;

    int bottom() const { return m_bottom; }
    int top() const { return m_top; }

private:
    int m_bottom;
    int m_top;
};

// Acceptable: text that parses to a finite number from bottom to top with
// at most `decimals` decimals. A sign or point alone, and a number whose
// exponent is still being typed ("1.5e", "1.5e+"), are Intermediate.
class KanvoxDoubleValidator : public QValidator {
public:
    KanvoxDoubleValidator(double bottom, double top, int decimals, QObject* parent, const char* name);

    State validate(QString& input, int& pos) const override;

    double bottom() const { return m_bottom; }
    double top() const { return m_top; }
    int decimals() const { return m_decimals; }

private:
    double m_bottom;
    double m_top;
    int m_decimals;
};
