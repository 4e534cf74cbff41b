#pragma once

// The images and animations are compiled into App's static core; a static library's resources
// must be registered by hand before the first ":/assets/..." read.
namespace AppResources {
void ensureRegistered();
}
