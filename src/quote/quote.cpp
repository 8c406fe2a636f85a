#include "quote/quote.h"

#include "base/chars.h"

namespace fieldops {

Quote& Quote::code(Str t) {
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      // A lifetime: the quote joined to the identifier after it.
      size_t j = i + 1;
      while (j < t.size() && is_ident_byte(t[j])) ++j;
      if (j == i + 1) {
        out_.set_broken("template lifetime without a name");
        return *this;
      }
      out_.push_punct('\'', Spacing::Joint, kCallSite);
      out_.push_ident(t.substr(i + 1, j - i - 1), kCallSite);
      i = j;
    } else if (is_ident_byte(c)) {
      size_t j = i;
      while (j < t.size() && is_ident_byte(t[j])) ++j;
      // Templates are the expanders' own literals, every expansion of which
      // the tests compare token by token: no identifier check per call.
      if (t[i] >= '0' && t[i] <= '9') {
        out_.set_broken("template identifier starts with a digit");
        return *this;
      }
      out_.push_ident(t.substr(i, j - i), kCallSite);
      i = j;
    } else {
      if (!is_punct_char(c)) {
        out_.set_broken("template holds a character that is no token");
        return *this;
      }
      size_t j = i;
      while (j < t.size() && is_punct_char(t[j]) && t[j] != '\'') ++j;
      for (size_t k = i; k < j; ++k)
        out_.push_punct(t[k], k + 1 < j ? Spacing::Joint : Spacing::Alone, kCallSite);
      i = j;
    }
  }
  return *this;
}

Quote& Quote::ident(Str text) {
  if (is_ident_text(text)) {
    out_.push_ident(text, kCallSite);
  } else {
    out_.set_broken("an identifier text that is no identifier");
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
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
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
