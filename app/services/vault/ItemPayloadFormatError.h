#pragma once

#include "services/vault/VaultStateError.h"

// An item's decrypted payload is not one JSON object that the store's bounded reader reads
// (nested too deep, a number too long, text after the object): the store refuses to keep it,
// since no listing could ever show it.
class ItemPayloadFormatError : public VaultStateError {
public:
    ItemPayloadFormatError() : VaultStateError("The item's payload is not one JSON object") {}
};
