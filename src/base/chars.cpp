/*
 * Decodes UTF-8 one character at a time, to check a whole text or to quote arbitrary bytes in a
 * message. Both loops advance by the length the decoder returns, where 0 means malformed. The
 * check stops there; the quoting escapes that single byte and tries again at the next.
 */
#include "base/chars.h"

namespace fieldops {
namespace {

// The length of the well-formed UTF-8 character that starts `s` (its
// first `n` bytes, n > 0); 0 when none does.
size_t utf8_char_size(const char* s, size_t n) {
  const auto c = uint8_t(s[0]);
  if (c < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto d = uint8_t(s[k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The least code point for each length: C0 80 decodes to 0, below 0x80, so this overlong form is
  // refused, as are surrogates.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_hex(String& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0xF]);
}

}  // namespace

bool is_utf8(Str s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const size_t len = utf8_char_size(s.data() + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void append_escaped(String& out, Str s) {
  constexpr size_t kShown = 80;
  size_t i = 0;
  const size_t n = s.size();
  // The limit is tested only where a character starts, so one starting at byte 79 is still copied
  // whole.
  while (i < n && i < kShown) {
    const size_t len = utf8_char_size(s.data() + i, n - i);
    const auto c = uint8_t(s[i]);
    if (len == 0) {
      out.append("\\x");
      append_hex(out, c);
      i += 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\u{");
      append_hex(out, c);
      out.push_back('}');
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
  if (i < n) out.append("... (").append(decimal(n)).append(" bytes)");
}

}  // namespace fieldops
