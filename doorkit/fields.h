// Text field helpers for fixed-width status items, and the status-row
// writer that stores a text straight into colour text memory.
#pragma once

#include <stdint.h>

#include "platform/runtime/pstring.h"

// Pad widths above this are treated as this.
constexpr int8_t kMaxFieldWidth = 50;

// PadLeft and NumberText build their results in `scratch`; neither is
// reentrant.
struct FieldHelpers {
    PString scratch;
};
extern FieldHelpers fieldHelpers;

// The text left-justified in `width` characters (cut when longer).
PString PadRight(const PString& text, int8_t width);
// The text right-justified in `width` characters; a longer text keeps its
// first `width` characters.
PString PadLeft(const PString& text, int8_t width);
// ASCII a-z upper-cased; every other byte unchanged.
PString UpperText(const PString& text);
// Decimal, '-' for negatives, no padding.
PString NumberText(int32_t value);

// Stores the text at column/row (1-based) of the B800h screen, attribute
// (background * 16 + foreground) mod 256, cell by cell. No clipping: a text
// past column 80 runs on into the next row.
void PutStatusText(uint8_t column, uint8_t row, const PString& text, uint8_t foreground, uint8_t background);
