#include "tokens/wire.h"

#include "engine/check.h"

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

bool ident_bytes_ok(Str s) {
  if (s.empty() || !is_utf8(s)) return false;
  unsigned char c0 = uint8_t(s[0]);
  if (c0 >= '0' && c0 <= '9') return false;
  for (unsigned char c : s) {
    if (c >= 0x80) continue;  // non-ASCII identifier characters, already valid UTF-8
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void append_u32(String& out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.append(b, 4);
}

bool is_utf8(Str s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = uint8_t(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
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
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = uint8_t(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

DecodeResult decode_wire(Str bytes, uint32_t span_count) {
  DecodeResult r;
  if (bytes.size() >= 0xFFFFFFF0u) {
    r.error = "token buffer larger than 4 GiB";
    return r;
  }
  // Every record is at least 1 byte; reserve for the common 10-byte records.
  r.tokens.reserve(bytes.size() / 8 + 1, bytes.size() / 4 + 1);
  Reader in(bytes);
  Vec<TokenIndex> open;
  auto span_known = [span_count](uint32_t span) { return span < span_count || SpanId(span) == kCallSite; };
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
        } else if (!ident_bytes_ok(text)) {
          what = "invalid identifier text";
        } else if (flags == 1 && (text == "self" || text == "super" || text == "crate" ||
                                  text == "Self" || text == "_")) {
          // `Ident::new_raw` refuses these; no input holds them.
          what = "invalid raw identifier";
        } else {
          r.tokens.push_ident(text, SpanId(span), flags == 1);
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
          r.tokens.push_punct(char(ch), Spacing(spacing), SpanId(span));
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
          r.tokens.push_literal(text, SpanId(span));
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
          open.push_back(r.tokens.open(Delimiter(delim), SpanId(span)));
        }
        break;
      case 'e':
        if (open.empty()) {
          what = "group end without a group";
        } else {
          r.tokens.close(open.back());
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
  if (what) r.error = at(start, what);
  return r;
}

void encode_wire(const TokenStream& ts, String& out) {
  // One pass writing in place into room reserved for the largest possible
  // encoding: ten bytes per entry (an identifier's header) and every byte
  // of the text arena, which holds all the entries' texts.
  const size_t start = out.size();
  out.resize(start + ts.size() * 10 + ts.text_bytes());
  char* const first = out.data() + start;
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
  out.resize(start + size_t(p - first));
}

}  // namespace fieldops
