// Drop files from Linux BBSes may hold UTF-8 text; the records hold CP437.
#pragma once

#include <string>
#include <string_view>

namespace records {

// Valid UTF-8 with at least one multi-byte sequence is converted to CP437
// (characters without a CP437 glyph become '?'); anything else is taken to
// be CP437 already and returned unchanged.
std::string ToCp437(std::string_view text);

}  // namespace records
