#pragma once

// How long the master-password screen waits after a number of wrong passwords in a row.
namespace CooldownPolicy {

constexpr int secondsAfterFailures(int failures)
{
    if (failures >= 10)
        return 60;
    if (failures >= 7)
        return 30;
    if (failures >= 5)
        return 10;
    if (failures >= 3)
        return 3;
    return 0;
}

} // namespace CooldownPolicy
