#include "tokens/wire.h"

#include "base/chars.h"
#include "tokens/ident.h"

namespace fieldops {
namespace {

class Reader {
 public:
  explicit Reader(Str b) : b_(b) {}
  FIELDOPS_INLINE bool done() const { return pos_ >= b_.size(); }
  FIELDOPS_INLINE size_t pos() const { return pos_; }
  FIELDOPS_INLINE bool u8(uint8_t& v) {
    if (b_.size() - pos_ < 1) return false;
    v = uint8_t(b_[pos_++]);
    return true;
  }
  FIELDOPS_INLINE bool u32(uint32_t& v) {
    if (b_.size() - pos_ < 4) return false;
    v = uint32_t(uint8_t(b_[pos_])) | uint32_t(uint8_t(b_[pos_ + 1])) << 8 |
        uint32_t(uint8_t(b_[pos_ + 2])) << 16 | uint32_t(uint8_t(b_[pos_ + 3])) << 24;
    pos_ += 4;
    return true;
  }
  FIELDOPS_INLINE bool bytes(uint32_t n, Str& v) {
    if (b_.size() - pos_ < n) return false;
    v = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  Str b_;
  size_t pos_ = 0;
};

String at(size_t pos, const char* what) {
  String out("malformed token buffer at byte ");
  out.append(decimal(pos)).append(": ").append(what);
  return out;
}

}  // namespace

void append_u32(String& out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.append(b, 4);
}

Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena) {
  if (bytes.size() >= 0xFFFFFFF0u) return internal_failure("token buffer larger than 4 GiB");
  TokenStream tokens(arena);
  // Every record is at least 1 byte; reserve for the common 10-byte records.
  tokens.reserve(bytes.size() / 8 + 1, bytes.size() / 4 + 1);
  Reader in(bytes);
  Vec<TokenIndex> open(arena);
  auto span_known = [span_count](uint32_t span) {
    return span < span_count || SpanId(span) == kCallSite;
  };
  // What is wrong with the record at `start`; null while all is well.
  const char* what = nullptr;
  size_t start = 0;
  while (!what && !in.done()) {
    start = in.pos();
    uint8_t tag = 0, flags = 0, ch = 0, spacing = 0, delim = 0;
    uint32_t span = 0, len = 0;
    Str text;
    in.u8(tag);
    switch (tag) {
      case 'i':
        if (!in.u8(flags) || !in.u32(span) || !in.u32(len) || !in.bytes(len, text)) {
          what = "truncated identifier";
        } else if (flags > 1) {
          what = "unknown identifier flags";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else if (!is_ident_text(text)) {
          what = "invalid identifier text";
        } else if (flags == 1 && (text == "self" || text == "super" || text == "crate" ||
                                  text == "Self" || text == "_")) {
          // `Ident::new_raw` refuses these; no input holds them.
          what = "invalid raw identifier";
        } else {
          tokens.push_ident(text, SpanId(span), flags == 1);
        }
        break;
      case 'p':
        if (!in.u8(ch) || !in.u8(spacing) || !in.u32(span)) {
          what = "truncated punctuation";
        } else if (!is_punct_char(char(ch))) {
          what = "invalid punctuation character";
        } else if (spacing > 1) {
          what = "invalid spacing";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else {
          tokens.push_punct(char(ch), Spacing(spacing), SpanId(span));
        }
        break;
      case 'l':
        if (!in.u32(span) || !in.u32(len) || !in.bytes(len, text)) {
          what = "truncated literal";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else if (text.empty() || !is_utf8(text)) {
          what = "invalid literal text";
        } else {
          tokens.push_literal(text, SpanId(span));
        }
        break;
      case 'g':
        if (!in.u8(delim) || !in.u32(span)) {
          what = "truncated group";
        } else if (delim > 3) {
          what = "unknown delimiter";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else {
          open.push_back(tokens.open(Delimiter(delim), SpanId(span)));
        }
        break;
      case 'e':
        if (open.empty()) {
          what = "group end without a group";
        } else {
          tokens.close(open.back());
          open.pop_back();
        }
        break;
      default:
        what = "unknown tag";
    }
  }
  if (!what && !open.empty()) {
    start = bytes.size();
    what = "unclosed group";
  }
  if (what) return internal_failure(at(start, what));
  return tokens;
}

size_t wire_size(const TokenStream& ts) {
  // The fixed bytes of each kind's record; the fields a kind does not use are
  // zero, so adding every entry's text length adds those of identifiers and
  // literals only.
  static constexpr uint8_t kFixed[] = {10, 7, 9, 6, 1};  // Ident, Punct, Literal, Open, Close
  size_t n = 0;
  for (const Token& t : ts.tokens()) n += kFixed[uint8_t(t.kind())] + t.text_size();
  return n;
}

Outcome<Done> encode_wire(const TokenStream& ts, String& out) {
  FIELDOPS_CHECK_OK(ts.check());
  // One pass writing in place into room of exactly the encoding's size.
  const size_t size = wire_size(ts);
  char* const first = out.append_unwritten(size);
  char* p = first;
  auto u32 = [&p](uint32_t v) __attribute__((always_inline)) {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
    p += 4;
  };
  for (const Token& t : ts.tokens()) {
    switch (t.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        Str s = ts.text(t);
        const bool ident = t.is_ident();
        *p++ = ident ? 'i' : 'l';
        if (ident) *p++ = char(t.raw() ? 1 : 0);
        u32(uint32_t(t.span()));
        u32(uint32_t(s.size()));
        memcpy(p, s.data(), s.size());
        p += s.size();
        break;
      }
      case TokenKind::Punct:
        *p++ = 'p';
        *p++ = t.punct_char();
        *p++ = char(t.spacing());
        u32(uint32_t(t.span()));
        break;
      case TokenKind::Open:
        *p++ = 'g';
        *p++ = char(t.delimiter());
        u32(uint32_t(t.span()));
        break;
      case TokenKind::Close:
        *p++ = 'e';
        break;
    }
  }
  FIELDOPS_ASSERT(p == first + size, "encode_wire wrote other than wire_size() bytes");
  return Done{};
}

}  // namespace fieldops
