#pragma once

// A crash must not leave the vault's secrets in a core file: the process is made non-dumpable
// (which also keeps other programs of the same user from attaching a debugger to read its
// memory) and its core file size limit is set to zero, the hard limit too, so that nothing the
// process starts can raise it again. Returns false when either call is refused.
bool disableCoreDumps();
