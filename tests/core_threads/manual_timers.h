// Delayed-command timers driven by a test clock instead of real time.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/KanvoxAppBase.h"

class ManualTimers {
public:
    class Timer : public CommandTimer {
    public:
        explicit Timer(ManualTimers* clock) : clock(clock) { clock->timers.push_back(this); }
        ~Timer() override
        {
            auto& list = clock->timers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            ++clock->freed;
        }
        void start(int delayMs, QObject* r) override
        {
            due = clock->now + delayMs;
            receiver = r;
            active = true;
            clock->armed.push_back(delayMs);
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        long long due = 0;
        QObject* receiver = nullptr;
        bool active = false;

    private:
        ManualTimers* clock;
    };

    CommandTimerFactory factory()
    {
        return [this] { return std::unique_ptr<CommandTimer>(new Timer(this)); };
    }

    // Delivers posted events and the events those post in turn.
    static void settle()
    {
        for (int i = 0; i < 16; ++i)
            QCoreApplication::sendPostedEvents();
    }

    // Moves the clock on, firing due timers in time order and delivering the
    // events they post.
    void advance(long long ms)
    {
        const long long target = now + ms;
        for (;;) {
            settle();
            Timer* next = nullptr;
            for (Timer* t : timers)
                if (t->active && t->due <= target && (!next || t->due < next->due))
                    next = t;
            if (!next)
                break;
            now = next->due;
            QTimerEvent event(1);
            QCoreApplication::sendEvent(next->receiver, &event);
        }
        now = target;
    }

    int activeCount() const
    {
        return static_cast<int>(std::count_if(timers.begin(), timers.end(), [](const Timer* t) { return t->active; }));
    }

    long long now = 0;
    std::vector<int> armed;  // delays in the order the timers were started
    int freed = 0;
    std::vector<Timer*> timers;
};
