#pragma once

#include <QString>

// The program's live QObjects, counted by class, through the hooks Qt calls on every QObject's
// construction and destruction (those that debugging tools use), and the allocator's own
// account of its heap. For the memory benches: what a cycle of use leaves behind.
//   objects [N]   JSON: the total of live QObjects and the N most numerous classes (default 25)
//   heap          JSON: the allocator's arenas and its bytes in use, free and mapped
//   trim          the allocator's free memory handed back to the system (malloc_trim)
class ObjectCensus {
public:
    // Installs the hooks; objects made before it are not counted.
    static void install();
    static bool installed();
    static QString objects(int classes);
    static QString heap();
    static void trim();
};
