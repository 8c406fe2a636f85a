// Character classes of Rust tokens, byte by byte, and the UTF-8 check.
#pragma once

#include "base/base.h"

namespace fieldops {

// The punctuation characters a proc-macro token may hold.
FIELDOPS_INLINE constexpr bool is_punct_char(char c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
    case '\'':
      return true;
    default:
      return false;
  }
}

// A byte an identifier may hold: an ASCII letter, digit or `_`, or any byte of
// a non-ASCII character (the text is checked to be UTF-8 as a whole).
FIELDOPS_INLINE constexpr bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         uint8_t(c) >= 0x80;
}

// True when `s` is well-formed UTF-8.
bool is_utf8(Str s);

// Appends `s` to `out` as valid UTF-8 whatever its bytes, for a message:
// `"` and `\` escaped with a backslash, control characters as `\u{..}`,
// bytes that are no part of a UTF-8 character as `\xNN`; past its first
// 80 bytes, `...` and its length stand for the rest.
void append_escaped(String& out, Str s);

}  // namespace fieldops
