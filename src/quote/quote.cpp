#include "quote/quote.h"

namespace fieldops {

Quote& Quote::code(TemplateView view, const Piece* pieces, size_t count) {
  const TemplateTable& t = *view.table;
  FIELDOPS_ASSERT(count >= t.holes, "a template with more holes than pieces to fill them");
  FIELDOPS_ASSERT(view.skip <= t.size, "a template cut past its end");
  (void)count;
  static_assert(sizeof(TemplateToken) == sizeof(Token) && offsetof(Token, flag_) == 1 &&
                    offsetof(Token, ch_) == 2 && offsetof(Token, span_) == 4 &&
                    offsetof(Token, a_) == 8 && offsetof(Token, b_) == 12,
                "a template token is its entry's image");
  // Every entry is written into room made first, each a copy of its
  // template token; the identifiers' texts go in one copy, and a hole's
  // identifier or literal brings its own text.
  TokenStream& out = out_;
  const size_t size = t.size - view.skip;
  if (!out.make_room(size, t.text_size)) return *this;
  const auto text = uint32_t(out.text_.size());
  if (t.text_size) out.text_.append_in_room(Str(t.text, t.text_size));
  const auto first = uint32_t(out.tokens_.size());
  Token* const entries = out.tokens_.append_unwritten(size);
  // The template's groups not yet closed, innermost last, by entry.
  uint32_t open[kTemplateDepth];
  size_t depth = 0;
  const TemplateToken* k = t.tokens + view.skip;
  Token* const end = entries + size;
  for (Token* at = entries; at != end; ++at, ++k) {
    Token& e = *at;
    memcpy(static_cast<void*>(&e), k, sizeof e);
    // Punctuation, most of a template's tokens, is its copy.
    if (k->kind == TemplateToken::Kind::Punct) continue;
    switch (k->kind) {
      case TemplateToken::Kind::Ident:
        e.a_ += text;
        break;
      case TemplateToken::Kind::Hole: {
        const Piece& p = pieces[k->flag];
        const Str s = p.ident ? p.ident->text.view() : p.literal;
        if (!out.add_text(s, e.a_)) {
          // Past 4 GiB of text: the stream is broken, and left as it was.
          out.tokens_.resize(first);
          out.text_.resize(text);
          return *this;
        }
        e.b_ = uint32_t(s.size());
        if (p.ident) {
          e.kind_ = TokenKind::Ident;
          e.flag_ = uint8_t(p.ident->raw ? 1 : 0);
          e.span_ = p.ident->span;
        } else {
          e.kind_ = TokenKind::Literal;
          e.flag_ = 0;
        }
        break;
      }
      case TemplateToken::Kind::Open:
        open[depth++] = uint32_t(at - entries);
        break;
      case TemplateToken::Kind::Close: {
        const uint32_t o = open[--depth];
        entries[o].a_ = first + uint32_t(at - entries);
        e.a_ = first + o;
        break;
      }
      case TemplateToken::Kind::Punct:  // copied above
        break;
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
