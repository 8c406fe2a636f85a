// Code templates, tokenized by the compiler.
//
// FIELDOPS_CODE("impl ::core::ops::") is a table of the template's tokens,
// built at compile time: identifiers, punctuation and lifetimes separated by
// spaces, punctuation written together one run whose characters but the last
// are joint ("::", "->", "=>"). A template that holds anything else (a
// character that is no token, an identifier that starts with a digit, a
// lifetime without a name) does not compile, so no derive call can meet a
// template fault, and no call spends time reading template text.
#pragma once

#include "base/chars.h"

namespace fieldops {

struct TemplateToken {
  enum class Kind : uint8_t { Ident, Punct };
  Kind kind;
  char ch;           // Punct: the character
  bool joint;        // Punct: joined to the next token
  uint8_t size;      // Ident: the text's length
  const char* text;  // Ident: the text, in the template's literal
};

// The tokens of one template.
struct TemplateView {
  const TemplateToken* tokens;
  size_t size;
};

namespace detail {

// Called only where a template is malformed: not constexpr, so a template
// that reaches it is a compile error at its FIELDOPS_CODE.
void malformed_template();

// Scans template `t` from `i`; with `out`, writes the tokens there. Returns
// the number of tokens.
constexpr size_t scan_template(const char* t, TemplateToken* out) {
  size_t n = 0;
  size_t i = 0;
  while (t[i] != '\0') {
    const char c = t[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      // A lifetime: the quote joined to the identifier after it.
      size_t j = i + 1;
      while (t[j] != '\0' && is_ident_byte(t[j])) ++j;
      if (j == i + 1 || (t[i + 1] >= '0' && t[i + 1] <= '9')) malformed_template();
      if (out) {
        out[n] = TemplateToken{TemplateToken::Kind::Punct, '\'', true, 0, nullptr};
        out[n + 1] =
            TemplateToken{TemplateToken::Kind::Ident, 0, false, uint8_t(j - i - 1), t + i + 1};
      }
      n += 2;
      i = j;
    } else if (is_ident_byte(c)) {
      if (c >= '0' && c <= '9') malformed_template();
      size_t j = i;
      while (t[j] != '\0' && is_ident_byte(t[j])) ++j;
      if (j - i > 255) malformed_template();
      if (out) out[n] = TemplateToken{TemplateToken::Kind::Ident, 0, false, uint8_t(j - i), t + i};
      ++n;
      i = j;
    } else {
      if (!is_punct_char(c)) malformed_template();
      size_t j = i;
      while (t[j] != '\0' && is_punct_char(t[j]) && t[j] != '\'') ++j;
      for (size_t k = i; k < j; ++k) {
        if (out) out[n] = TemplateToken{TemplateToken::Kind::Punct, t[k], k + 1 < j, 0, nullptr};
        ++n;
      }
      i = j;
    }
  }
  return n;
}

template <size_t N>
struct Template {
  TemplateToken tokens[N];
};

template <size_t N>
constexpr Template<N> make_template(const char* t) {
  Template<N> out{};
  scan_template(t, out.tokens);
  return out;
}

}  // namespace detail
}  // namespace fieldops

// The template `text`, a string literal, as a TemplateView of a table the
// compiler builds; an empty template is no template.
#define FIELDOPS_CODE(text)                                                          \
  ([]() -> ::fieldops::TemplateView {                                                \
    static constexpr size_t size = ::fieldops::detail::scan_template(text, nullptr); \
    static constexpr auto table = ::fieldops::detail::make_template<size>(text);     \
    return ::fieldops::TemplateView{table.tokens, size};                             \
  }())
