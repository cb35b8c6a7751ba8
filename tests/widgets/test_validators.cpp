/*
 * Runs two range validators, one for whole numbers and one for decimals, over tables of typed
 * text. A row gives the limits, the text and the expected state, and a new validator is built for
 * it. Intermediate marks text that may still become valid, so the tables mostly settle where
 * unfinished input ends and wrong input begins.
 */
#include <gtest/gtest.h>

#include "widgets/KanvoxValidators.h"

namespace {

struct IntCase {
    int bottom, top;
    const char* text;
    QValidator::State state;
};

struct DoubleCase {
    double bottom, top;
    int decimals;
    const char* text;
    QValidator::State state;
};

// Comparing names instead of enum values makes a failed row print the states in words.
const char* stateName(QValidator::State s)
{
    return s == QValidator::Invalid ? "Invalid" : s == QValidator::Intermediate ? "Intermediate" : "Acceptable";
}

} // namespace

TEST(Validators, IntTable)
{
    // A number below the bottom is Invalid even if more digits could lift it into range, as "5"
    // for 10 to 200. A lone "-" is Intermediate just when the bottom is negative. Surrounding
    // blanks are ignored, "-0" counts as 0, and digits too large for an int are Invalid.
    const IntCase cases[] = {
        {10, 200, "5", QValidator::Invalid},        {10, 200, "-", QValidator::Invalid},
        {10, 200, "150", QValidator::Acceptable},   {10, 200, "201", QValidator::Invalid},
        {10, 200, "", QValidator::Intermediate},    {10, 200, "   ", QValidator::Intermediate},
        {10, 200, " 42 ", QValidator::Acceptable},  {10, 200, "4x", QValidator::Invalid},
        {0, 200, "-0", QValidator::Acceptable},     {0, 200, "-1", QValidator::Invalid},
        {-5, 200, "-", QValidator::Intermediate},   {-5, 200, "-6", QValidator::Invalid},
        {-5, 200, "-5", QValidator::Acceptable},    {-5, 200, "99999999999", QValidator::Invalid},
    };
    for (const IntCase& c : cases) {
        KanvoxIntValidator v(c.bottom, c.top, nullptr, "int validator");
        QString text = QString::fromLatin1(c.text);
        // The text and position are passed as named variables because validate takes both by
        // non-const reference.
        int pos = 0;
        EXPECT_STREQ(stateName(v.validate(text, pos)), stateName(c.state))
            << c.bottom << ".." << c.top << " '" << c.text << "'";
    }
}

TEST(Validators, DoubleTable)
{
    // Decimals are counted after applying the exponent: "1.234e1" is 12.34 with two places and
    // passes, while "1.2345e1" is 12.345 with three and fails. An open exponent is Intermediate if
    // the part before it is acceptable so far, as in "1.5e", but "600e" already exceeds 500. The
    // range applies to the full value, so "2e2" passes as 200 and "1.5e3" fails as 1500.
    const DoubleCase cases[] = {
        {0, 500, 2, "-1", QValidator::Invalid},
        {0, 500, 2, " - ", QValidator::Invalid},
        {0, 500, 2, ".", QValidator::Intermediate},
        {0, 500, 2, "", QValidator::Intermediate},
        {0, 500, 2, "1.234", QValidator::Invalid},
        {0, 500, 2, "1.23", QValidator::Acceptable},
        {0, 500, 2, "1.5e", QValidator::Intermediate},
        {0, 500, 2, "1.5e+", QValidator::Intermediate},
        {0, 500, 2, "e", QValidator::Intermediate},
        {0, 500, 2, "1.5e3", QValidator::Invalid},
        {0, 500, 2, "2e2", QValidator::Acceptable},
        {0, 500, 2, "1.234e1", QValidator::Acceptable},
        {0, 500, 2, "1.2345e1", QValidator::Invalid},
        {0, 500, 2, "600e", QValidator::Invalid},
        {0, 500, 2, "1e5e", QValidator::Invalid},
        {0, 500, 2, "nan", QValidator::Invalid},
        {0, 500, 2, "12a", QValidator::Invalid},
        {0, 500, 2, "500.00", QValidator::Acceptable},
        {0, 500, 2, "500.01", QValidator::Invalid},
        {-10, 10, 1, "-", QValidator::Intermediate},
        {-10, 10, 1, "-.", QValidator::Intermediate},
        {-10, 10, 1, "-9.5", QValidator::Acceptable},
        {-10, 10, 1, "-10.5", QValidator::Invalid},
    };
    for (const DoubleCase& c : cases) {
        KanvoxDoubleValidator v(c.bottom, c.top, c.decimals, nullptr, "double validator");
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_STREQ(stateName(v.validate(text, pos)), stateName(c.state))
            << c.bottom << ".." << c.top << "/" << c.decimals << " '" << c.text << "'";
    }
}
