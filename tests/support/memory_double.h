// The memory the budget checks see and the out-of-memory warnings shown, in
// place of the machine's for the life of the object. Header only: the test
// links the core library through the code it tests.
#pragma once

#include "core/MemoryBudget.h"
#include "core/OutOfMemoryWarning.h"

#include <cstdint>

namespace testsupport {

class TestMemory {
public:
    explicit TestMemory(int64_t bytes)
    {
        limit() = bytes;
        warnings() = 0;
        previousSource = memorybudget::setSource([] { return limit(); });
        previousHandler = setOutOfMemoryHandler([](KanvoxApp *) { ++warnings(); });
    }
    ~TestMemory()
    {
        memorybudget::setSource(previousSource);
        setOutOfMemoryHandler(previousHandler);
    }
    TestMemory(const TestMemory &) = delete;
    TestMemory &operator=(const TestMemory &) = delete;

    // The warnings shown since the object was made.
    static int &warnings()
    {
        static int n = 0;
        return n;
    }

private:
    static int64_t &limit()
    {
        static int64_t bytes = 0;
        return bytes;
    }
    memorybudget::Source previousSource;
    OutOfMemoryHandler previousHandler;
};

} // namespace testsupport
