/*
 * Builds each pattern as a small fixed table of cells and answers a lookup at any index by
 * wrapping around that table. Each factory call makes a new shared object, so two calls for the
 * same pattern give equal cells but different pointers.
 */
#include "dialogs/RepeatType.h"

RepeatType::RepeatType(const QString &name_, const std::vector<Column> &columns)
    : name(name_), numColumns(columns.size()), numRows(columns.empty() ? 0 : columns.front().size()), cells(columns)
{
}

RepeatCell RepeatType::cellAt(uint64_t column, uint64_t row) const
{
    if (numColumns == 0 || numRows == 0)
        return RepeatCell();
    // Column 5 of p2mg, which has four columns, gives 5 % 4 = 1, the cell mirrored both ways.
    const Column &c = cells[size_t(column % numColumns)];
    const size_t r = size_t(row % numRows);
    // numRows is taken from the first column, so a later column may be shorter; its absent cells
    // count as unused.
    return r < c.size() ? c[r] : RepeatCell();
}

namespace {

const RepeatCell plain(false, false);
const RepeatCell along(true, false);
const RepeatCell across(false, true);
const RepeatCell both(true, true);

std::shared_ptr<RepeatType> make(const char *name, std::vector<RepeatType::Column> columns)
{
    return std::make_shared<RepeatType>(QString::fromLatin1(name), columns);
}

} // namespace

std::shared_ptr<RepeatType> RepeatType::p1()
{
    return make("p1", {{plain}});
}

std::shared_ptr<RepeatType> RepeatType::p11g()
{
    return make("p11g", {{plain}, {across}});
}

std::shared_ptr<RepeatType> RepeatType::p1m1()
{
    return make("p1m1", {{plain}, {along}});
}

std::shared_ptr<RepeatType> RepeatType::p2()
{
    return make("p2", {{plain}, {both}});
}

std::shared_ptr<RepeatType> RepeatType::p2mg()
{
    return make("p2mg", {{plain}, {both}, {across}, {along}});
}

std::shared_ptr<RepeatType> RepeatType::p11m()
{
    return make("p11m", {{plain, across}});
}

std::shared_ptr<RepeatType> RepeatType::p2mm()
{
    return make("p2mm", {{plain, across}, {along, both}});
}

std::vector<std::shared_ptr<RepeatType>> RepeatType::all()
{
    return {p1(), p11g(), p1m1(), p2(), p2mg(), p11m(), p2mm()};
}
