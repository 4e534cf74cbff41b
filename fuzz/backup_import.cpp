// A backup file opened for import, into a real SQLCipher store. The input is the file's bytes;
// the file password is "fuzz file".
#include "core/crypto/StrictText.h"
#include "services/items/BackupService.h"
#include "support/FuzzApp.h"
#include "support/FuzzVault.h"

namespace {
FuzzVault *vault = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzApp::init();
    vault = new FuzzVault();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file reader refuses bytes that are not UTF-8 before anything parses them.
    const auto text = StrictText::fromUtf8(FuzzApp::bytes(data, size));
    if (!text)
        return 0;
    BackupService service(vault->database());
    const bool imported = FuzzApp::run(service.importVaultWithOutcome(*text, QStringLiteral("fuzz file"))) ==
                          BackupImportOutcome::imported;
    if (imported) {
        // What was written must read back; then the store starts empty again.
        (void)FuzzApp::run(vault->database().getAllVaultItems(true));
        vault->resetDatabase();
    } else {
        // A file that fails changes nothing, whatever it wrote before failing.
        FUZZ_CHECK(FuzzApp::run(vault->database().getAllVaultItemIds()).isEmpty());
    }
    return 0;
}
