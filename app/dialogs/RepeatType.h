// The seven frieze groups: for every copy along a strip and every stack
// position across it, whether a copy goes there and how it is mirrored.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct RepeatCell {
    bool used = false;
    // Mirrored along the repeat direction (left to right for a horizontal
    // strip) and across it (top to bottom for a horizontal strip).
    bool mirrorAlong = false;
    bool mirrorAcross = false;

    RepeatCell() = default;
    RepeatCell(bool along, bool across) : used(true), mirrorAlong(along), mirrorAcross(across) {}
};

class RepeatType {
public:
    using Column = std::vector<RepeatCell>;

    RepeatType(const QString &name, const std::vector<Column> &columns);

    // The cell of copy `column` along and stack position `row` across, both
    // taken modulo the pattern's size; an unused cell for an empty pattern.
    RepeatCell cellAt(uint64_t column, uint64_t row) const;

    const QString name;
    const uint64_t numColumns;
    const uint64_t numRows;
    const std::vector<Column> cells;

    static std::shared_ptr<RepeatType> p1();
    static std::shared_ptr<RepeatType> p11g();
    static std::shared_ptr<RepeatType> p1m1();
    static std::shared_ptr<RepeatType> p2();
    static std::shared_ptr<RepeatType> p2mg();
    static std::shared_ptr<RepeatType> p11m();
    static std::shared_ptr<RepeatType> p2mm();
    // All seven, in the order the frieze dialog offers them.
    static std::vector<std::shared_ptr<RepeatType>> all();
};
