#pragma once

#include "platform/OneShotTimer.h"

#include <QTimer>

// OneShotTimer on a QTimer of the UI event loop.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer();
    void start(int delayMs, std::function<void()> fire) override;
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
