// Time and timers of the direct-draw merge. The engine uses the steady clock
// and the toolkit's timers unless a clock is set.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>

class EngineClock {
public:
    virtual ~EngineClock() = default;
    // Monotonic nanoseconds.
    virtual int64_t nowNs() = 0;
    // A coarse timer delivering timer events to owner; 0 when none started.
    virtual int startTimer(QObject *owner, int ms) { return owner->startTimer(ms, Qt::CoarseTimer); }
    virtual void killTimer(QObject *owner, int id) { owner->killTimer(id); }
};

class SteadyEngineClock : public EngineClock {
public:
    SteadyEngineClock() { m_timer.start(); }
    int64_t nowNs() override { return m_timer.nsecsElapsed(); }

private:
    QElapsedTimer m_timer;
};

// Nanoseconds since the last start, read from a clock.
class MergeClock {
public:
    explicit MergeClock(EngineClock *source) : m_source(source) {}
    void setSource(EngineClock *source) { m_source = source; }
    void start() { m_start = m_source->nowNs(); }
    void restart() { start(); }
    int64_t nsecsElapsed() const { return m_source->nowNs() - m_start; }

private:
    EngineClock *m_source;
    int64_t m_start = 0;
};
