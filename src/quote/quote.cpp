#include "quote/quote.h"

namespace fieldops {

Quote& Quote::code(TemplateView t, const Piece* pieces, size_t count) {
  FIELDOPS_ASSERT(count >= t.holes, "a template with more holes than pieces to fill them");
  (void)count;
  // The Open entries of the template's groups not yet closed, innermost last.
  TokenIndex open[kTemplateDepth];
  size_t depth = 0;
  // Punctuation first: most of a template's tokens are.
  const TemplateToken* const end = t.tokens + t.size;
  for (const TemplateToken* k = t.tokens; k != end; ++k) {
    if (k->kind == TemplateToken::Kind::Punct) {
      out_.push_punct(k->ch, k->joint ? Spacing::Joint : Spacing::Alone, kCallSite);
    } else if (k->kind == TemplateToken::Kind::Ident) {
      out_.push_ident(Str(k->text, k->size), kCallSite);
    } else if (k->kind == TemplateToken::Kind::Hole) {
      const Piece& p = pieces[k->size];
      if (p.ident) {
        out_.push_ident(p.ident->text, p.ident->span, p.ident->raw);
      } else {
        out_.push_literal(p.literal, kCallSite);
      }
    } else if (k->kind == TemplateToken::Kind::Open) {
      open[depth++] = out_.open(Delimiter(k->size), kCallSite);
    } else {
      out_.close(open[--depth]);
    }
  }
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

Quote& Quote::str_lit(Str content) {
  out_.push_literal(string_literal(content, arena()), kCallSite);
  return *this;
}

Quote& Quote::int_lit(size_t n) {
  out_.push_literal(Digits(n).view(), kCallSite);
  return *this;
}

}  // namespace fieldops
