#pragma once

// The kind of a preset field: how the item editor shows and edits it.
enum class FieldType {
    text = 0,
    obscured = 1, // a secret, shown masked
    multiline = 2,
    number = 3,
};
