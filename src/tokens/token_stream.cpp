#include "tokens/token_stream.h"

#include "engine/check.h"

namespace fieldops {

uint32_t TokenStream::add_text(Str s) {
  FIELDOPS_CHECK(text_.size() + s.size() < 0xFFFFFFFFu, "token text exceeds 4 GiB");
  auto offset = uint32_t(text_.size());
  text_.append(s);
  return offset;
}

void TokenStream::push_ident(Str s, SpanId span, bool raw) {
  uint32_t off = add_text(s);
  tokens_.push_back(Token{{TokenKind::Ident}, uint8_t(raw ? 1 : 0), 0, 0, {span}, off, uint32_t(s.size())});
}

void TokenStream::push_punct(char c, Spacing spacing, SpanId span) {
  tokens_.push_back(Token{{TokenKind::Punct}, uint8_t(spacing), c, 0, {span}, 0, 0});
}

void TokenStream::push_literal(Str s, SpanId span) {
  uint32_t off = add_text(s);
  tokens_.push_back(Token{{TokenKind::Literal}, 0, 0, 0, {span}, off, uint32_t(s.size())});
}

TokenIndex TokenStream::open(Delimiter d, SpanId span) {
  FIELDOPS_CHECK(tokens_.size() < 0xFFFFFFF0u, "token stream exceeds 2^32 entries");
  TokenIndex index{uint32_t(tokens_.size())};
  tokens_.push_back(Token{{TokenKind::Open}, uint8_t(d), 0, 0, {span}, 0, 0});
  open_groups_.push_back(index);
  return index;
}

void TokenStream::close(TokenIndex open) {
  FIELDOPS_CHECK(!open_groups_.empty() && open_groups_.back() == open,
                 "close() must match the innermost open group");
  open_groups_.pop_back();
  Token& o = tokens_[open];
  auto index = uint32_t(tokens_.size());
  o.a = index;
  tokens_.push_back(Token{{TokenKind::Close}, o.flag, 0, 0, o.span, open.value, 0});
}

void TokenStream::append(const TokenStream& other, size_t begin, size_t end) {
  FIELDOPS_CHECK(&other != this, "a stream cannot append itself");
  FIELDOPS_CHECK(begin <= end && end <= other.size(), "token range out of bounds");
  if (begin == end) return;
  FIELDOPS_CHECK(tokens_.size() + (end - begin) < 0xFFFFFFF0u, "token stream exceeds 2^32 entries");
  // Group links are shifted by the same amount as the entries themselves.
  const int64_t shift = int64_t(tokens_.size()) - int64_t(begin);
  // A whole stream brings its whole text arena, in one copy: its entries'
  // offsets then move by the arena's old size. A range copies its texts one
  // by one, so that a small range of a large input copies only what it uses.
  const bool whole = begin == 0 && end == other.size();
  const size_t text_base = text_.size();
  uint32_t text_shift = 0;
  if (whole) {
    FIELDOPS_CHECK(text_.size() + other.text_.size() < 0xFFFFFFFFu, "token text exceeds 4 GiB");
    text_shift = uint32_t(text_.size());
    text_.append(other.text_);
  }
  const size_t base = tokens_.size();
  tokens_.resize(base + (end - begin));
  Token* out = tokens_.data() + base;
  for (size_t i = begin; i < end; ++i, ++out) {
    Token t = other.tokens_[i];
    switch (t.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        t.a = whole ? t.a + text_shift : add_text(other.text(other.tokens_[i]));
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        // An Open links forward to its Close and a Close back to its Open; an
        // Open not closed yet still holds 0 and fails the first test.
        if (!(t.is_open() ? t.a > i : t.a < i) || t.a < begin || t.a >= end) {
          tokens_.resize(base);  // leave the stream as it was
          text_.resize(text_base);
          FIELDOPS_CHECK(t.is_open() ? t.a > i : t.a < i,
                         "token range holds an unclosed group");
          FIELDOPS_CHECK(false, "token range splits a group");
        }
        t.a = uint32_t(int64_t(t.a) + shift);
        break;
      case TokenKind::Punct:
        break;
    }
    *out = t;
  }
}

bool operator==(const TokenStream& x, const TokenStream& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const Token& s = x.tokens_[i];
    const Token& t = y.tokens_[i];
    if (s.kind() != t.kind() || s.flag != t.flag || s.ch != t.ch || s.span() != t.span()) return false;
    if ((s.kind() == TokenKind::Ident || s.kind() == TokenKind::Literal) && x.text(s) != y.text(t))
      return false;
  }
  return true;
}

}  // namespace fieldops
