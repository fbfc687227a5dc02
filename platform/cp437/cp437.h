// The terminal's encoding: CP437 bytes to UTF-8 glyphs and back.
#pragma once

#include <stdint.h>

enum class Charset : uint8_t { Utf8, Cp437 };

// APPLY_CHARSET when it names one (utf8, utf-8, cp437), else the locale:
// the first set of LC_ALL, LC_CTYPE, LANG says UTF-8 or it is cp437. For
// "auto:NAME" it is NAME: what "auto" takes when the terminal does not say.
Charset ChooseCharset(const char* applyCharset, const char* lcAll, const char* lcCtype, const char* lang);

// Whether a setting's value is `lowercase` in any case of its ASCII letters.
bool SameName(const char* name, const char* lowercase);

// A charset by its APPLY_CHARSET name, in any case; false when unknown.
bool CharsetNamed(const char* name, Charset& charset);

// APPLY_CHARSET=auto, or auto:NAME with NAME a charset's name: the terminal
// is asked. `fallback` and `hasFallback` say what NAME gives (none: the
// locale's). False for any other value.
bool CharsetAuto(const char* name, bool& hasFallback, Charset& fallback);

// The Unicode code point of a CP437 byte's glyph (00h is shown blank).
uint16_t Cp437ToUnicode(uint8_t b);

// The bytes that show a cell's character on the terminal; never a control
// byte (00h-1Fh, 7Fh). Returns the count (1-3), written to out.
int GlyphBytes(Charset charset, uint8_t b, uint8_t out[3]);

// The byte a CP437 ANSI-BBS terminal is sent for a cell: the byte itself,
// which such a terminal shows as its glyph, except the bytes it acts on
// (00h, 07h-0Dh, 1Ah, 1Bh, 7Fh), which go as GlyphBytes' look-alike.
uint8_t BbsCellByte(uint8_t b);

// A typed code point back to CP437: true with the byte for 7Fh-FFh glyphs
// (and a few look-alikes); false when CP437 has no such character or it
// would map onto a control code (00h-1Fh).
bool UnicodeToCp437(uint32_t codePoint, uint8_t& b);
