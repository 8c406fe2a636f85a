#include "quote/quote.h"

namespace fieldops {

Quote& Quote::code(TemplateView view, const Piece* pieces, size_t count) {
  const TemplateTable& t = *view.table;
  FIELDOPS_ASSERT(count >= t.holes, "a template with more holes than pieces to fill them");
  FIELDOPS_ASSERT(view.skip <= t.size, "a template cut past its end");
  FIELDOPS_ASSERT(t.holes <= kMaxHoles, "a template with more holes than $0 to $9");
  (void)count;
  HoleFill fills[kMaxHoles];
  for (size_t i = 0; i < t.holes; ++i) {
    const Piece& p = pieces[i];
    fills[i] = p.ident ? HoleFill{p.ident->text.view(), p.ident->span, true, p.ident->raw}
                       : HoleFill{p.literal, kCallSite, false, false};
  }
  out_.append_prebuilt(t.tokens + view.skip, t.size - view.skip, Str(t.text, t.text_size), fills);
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
