/*
 * Copies compile-time template tables into one output stream, which take() checks and hands over,
 * and spells text as Rust string literals.
 */
#include "quote/quote.h"

namespace fieldops {

Quote& Quote::code(TemplateView t, const Piece* pieces, size_t count) {
  FIELDOPS_ASSERT(count >= t.table->holes, "a template with more holes than pieces to fill them");
  FIELDOPS_ASSERT(t.skip <= t.table->size, "a template cut past its end");
  (void)count;
  // The whole text goes along even when tokens are skipped, because identifier offsets count from
  // its start.
  out_.append_prebuilt(t.table->tokens + t.skip, t.table->size - t.skip,
                       Str(t.table->text, t.table->text_size), pieces);
  return *this;
}

Outcome<TokenStream> Quote::take() {
  FIELDOPS_CHECK_OK(out_.check());
  return moved(out_);
}

String string_literal(Str content, Arena* arena) {
  String out(arena);
  out.reserve(content.size() + 2);
  out.push_back('"');
  for (char ch : content) {
    // Unsigned, so that where char is signed, UTF-8 bytes from 0x80 up don't compare below 0x20
    // and get escaped as controls.
    auto c = uint8_t(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace fieldops
