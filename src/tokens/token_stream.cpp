/*
 * Builds a flat array of tokens beside a text buffer: an identifier or literal entry holds an
 * offset and a length into the text, and the two ends of a closed group hold each other's index.
 * Tokens are pushed one at a time, stamped from prebuilt images, or copied from another stream,
 * with offsets and links rebased on the way in. The writers report no failure to their caller; the
 * reason is kept in broken_, so check() has to run once building is done.
 */
#include "tokens/token_stream.h"

#include "tokens/ident.h"

namespace fieldops {

TokenStream::TokenStream(const TokenStream& o) = default;
TokenStream::TokenStream(TokenStream&& o) noexcept = default;
TokenStream& TokenStream::operator=(TokenStream&& o) noexcept = default;
TokenStream::~TokenStream() = default;

bool TokenStream::text_too_large() {
  set_broken("token text exceeds 4 GiB");
  return false;
}

bool TokenStream::too_many_entries() {
  set_broken("token stream exceeds 2^32 entries");
  return false;
}

// Both limits are tested before either buffer grows, so a refusal changes neither.
bool TokenStream::make_room_growing(size_t tokens, size_t text_bytes) {
  if (tokens_.size() + tokens >= kMaxEntries) return too_many_entries();
  if (text_.size() + text_bytes >= kMaxText) return text_too_large();
  tokens_.reserve(tokens_.size() + tokens);
  text_.reserve(text_.size() + text_bytes);
  return true;
}

// A raw identifier never matches, so `r#struct` is not taken for the keyword `struct`. An index
// past the end gives false.
bool TokenStream::is_ident(size_t i, Str s) const {
  if (i >= tokens_.size()) return false;
  const Token& t = tokens_[i];
  return t.is_ident() && !t.raw() && t.b_ == s.size() &&
         same_bytes(text_data() + t.a_, s.data(), s.size());
}

// Both counts are totals for the stream, not amounts on top of what it holds.
void TokenStream::reserve(size_t tokens, size_t text_bytes) {
  tokens_.reserve(tokens);
  text_.reserve(text_bytes);
}

void TokenStream::push_punct(char c, Spacing spacing, SpanId span) {
  if (!make_room(1, 0)) return;
  Token::put(tokens_.append_unwritten(1), TokenKind::Punct, uint8_t(spacing), c, span, 0, 0);
}

void TokenStream::push_literal(Str s, SpanId span, bool shortened) {
  push_leaf(TokenKind::Literal, uint8_t(shortened ? 1 : 0), s, span);
}

// Until its Close arrives, an Open's a_ holds the enclosing group's index plus one, 0 at top
// level, which chains the open groups without a separate stack. When there is no room the returned
// index has no entry behind it.
TokenIndex TokenStream::open(Delimiter d, SpanId span) {
  const TokenIndex index{uint32_t(tokens_.size())};
  if (!make_room(1, 0)) return index;
  Token::put(tokens_.append_unwritten(1), TokenKind::Open, uint8_t(d), 0, span, open_top_, 0);
  open_top_ = index.value + 1;
  return index;
}

// For `([])` the Opens at 0 and 1 first hold 0 and 1, with open_top_ at 2. Closing 1 puts
// open_top_ back to 1 and links 1 with 2; closing 0 puts it back to 0 and links 0 with 3.
void TokenStream::close(TokenIndex open) {
  if (open_top_ != open.value + 1) {
    set_broken("close() of a group that is not the innermost open one");
    return;
  }
  if (!make_room(1, 0)) return;
  Token* const close = tokens_.append_unwritten(1);
  // Taken only after room is made, since growing may move the entries.
  Token& o = tokens_[open];
  open_top_ = o.a_;
  o.a_ = uint32_t(close - tokens_.data());
  Token::put(close, TokenKind::Close, o.flag_, 0, o.span_, open.value, 0);
}

// Groups must balance within the images, so open_top_ stays untouched and a template can be added
// inside an open group.
void TokenStream::append_prebuilt(const TokenImage* images, size_t count, Str text,
                                  const Piece* pieces) {
  if (!make_room(count, text.size())) return;
  const auto text_base = uint32_t(text_.size());
  text_.append_in_room(text);
  const auto first = uint32_t(tokens_.size());
  Token* const entries = tokens_.append_unwritten(count);
  // The groups not closed yet, innermost last, by entry.
  uint32_t open[kPrebuiltDepth];
  size_t depth = 0;
  for (size_t i = 0; i < count; ++i) {
    Token& e = entries[i];
    memcpy(static_cast<void*>(&e), &images[i], sizeof e);
    // Punctuation, most of a template's entries, is its copy.
    if (e.kind_ == TokenKind::Punct) continue;
    switch (e.kind_) {
      case TokenKind::Punct:
        break;
      case TokenKind::Ident:
      case TokenKind::Literal:
        e.a_ += text_base;
        break;
      case TokenKind::Open:
        if (depth == kPrebuiltDepth)
          return refuse_prebuilt(first, text_base, "pre-built groups nest too deep");
        open[depth++] = uint32_t(i);
        break;
      case TokenKind::Close: {
        if (depth == 0)
          return refuse_prebuilt(first, text_base, "a pre-built Close without its Open");
        const uint32_t o = open[--depth];
        // Image positions become stream positions: with first at 10, an Open at image 0 and its
        // Close at image 2 get the links 12 and 10.
        entries[o].a_ = first + uint32_t(i);
        e.a_ = first + o;
        break;
      }
      // Any other kind is a hole: flag_ picks the piece that fills it, and the entry becomes an
      // identifier or a literal.
      default: {
        const Piece& p = pieces[e.flag_];
        const Str fill = p.ident ? p.ident->text.view() : p.literal;
        if (!add_text(fill, e.a_)) return refuse_prebuilt(first, text_base, nullptr);
        e.b_ = uint32_t(fill.size());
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
    }
  }
  if (depth != 0) refuse_prebuilt(first, text_base, "a pre-built Open without its Close");
}

// Drops the whole template, entries and text. A null reason leaves broken_ as it stands.
void TokenStream::refuse_prebuilt(uint32_t first, uint32_t text_base, const char* why) {
  tokens_.resize(first);
  text_.resize(text_base);
  if (why) set_broken(why);
}

void TokenStream::append(const TokenStream& other, size_t begin, size_t end) {
  if (&other == this) return set_broken("a stream cannot append itself");
  if (other.broken()) return set_broken(other.broken_);
  if (begin > end || end > other.size()) return set_broken("token range out of bounds");
  // Signed because entries may move down: copying [10, 14) into a stream of 3 entries shifts by
  // -7, so a link to 13 becomes 6.
  if (begin == end || !make_room(end - begin, 0)) return;
  // Group links are shifted by the same amount as the entries themselves.
  const int64_t shift = int64_t(tokens_.size()) - int64_t(begin);
  // A whole stream that holds its texts brings its whole text, in one copy:
  // its entries' offsets then move by the text's old size. A range, or a
  // stream whose texts are outside, copies its texts one by one, so that a
  // small range of a large input copies only what it uses.
  const bool whole = begin == 0 && end == other.size() && !other.outside_;
  const size_t text_base = text_.size();
  const char* const was_broken = broken_;
  uint32_t text_shift = 0;
  if (whole) {
    // No entry has been added yet, so there is nothing to roll back.
    if (!add_text(other.text_, text_shift)) return;
  }
  const size_t base = tokens_.size();
  Token* to = tokens_.append_unwritten(end - begin);
  const char* refused = nullptr;
  for (size_t i = begin; i < end && !refused; ++i, ++to) {
    Token& t = *to;
    t = other.tokens_[i];
    switch (t.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (whole) {
          t.a_ += text_shift;
        } else if (!add_text(other.text(other.tokens_[i]), t.a_)) {
          refused = broken_;
        }
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        // An Open links forward to its Close and a Close back to its Open; an
        // Open not closed yet still holds 0 and fails the first test.
        if (!(t.is_open() ? t.a_ > i : t.a_ < i)) {
          refused = "token range holds an unclosed group";
        } else if (t.a_ < begin || t.a_ >= end) {
          refused = "token range splits a group";
        }
        t.a_ = uint32_t(int64_t(t.a_) + shift);
        break;
      case TokenKind::Punct:
        break;
    }
  }
  if (refused) {
    tokens_.resize(base);  // leave the stream as it was
    text_.resize(text_base);
    // A reason recorded before this call wins over the new one.
    broken_ = was_broken ? was_broken : refused;
  }
}

Outcome<Done> TokenStream::check() const {
  if (broken_) return internal_failure(broken_);
  if (open_top_ != 0) return internal_failure("token stream finished with a group open");
  return Done{};
}

}  // namespace fieldops
