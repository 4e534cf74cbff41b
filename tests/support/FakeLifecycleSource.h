#pragma once

#include "platform/LifecycleSource.h"

// A lifecycle that moves only when a test says so.
class FakeLifecycleSource final : public LifecycleSource {
public:
    using LifecycleSource::LifecycleSource;
    void set(AppLifecycleState state) { report(state); }
};
