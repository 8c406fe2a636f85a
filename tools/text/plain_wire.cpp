#include "plain_wire.h"

#include "tokens/wire_records.h"

namespace fieldops {

using wire_records::store_u32;

Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena) {
  // The leaves by span id, which only its checks of 'L' records read.
  Vec<uint32_t> first_leaf(arena);
  return wire_records::decode<false>(bytes, span_count, arena, nullptr, &first_leaf);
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

namespace {

// What the records of literals hold: encode_wire's, encode_input's or
// encode_spelled's.
enum class Literals { kWhole, kLongShortened, kShortenedSpelled };

Outcome<Done> encode_records(const TokenStream& ts, String& out, Literals literals) {
  FIELDOPS_CHECK_OK(ts.check());
  const size_t start = out.size();
  // An 'L' record is shorter than the 'l' record of its text.
  char* const first = out.append_unwritten(wire_size(ts));
  char* p = first;
  for (const Token& t : ts.tokens()) {
    switch (t.kind()) {
      case TokenKind::Literal: {
        // Its length is the caller's: no record can be made of the prefix.
        if (t.shortened() && literals != Literals::kShortenedSpelled) {
          out.resize(start);
          return internal_failure("a shortened literal has no text to encode");
        }
        const Str text = ts.text(t);
        if (literals != Literals::kLongShortened || text.size() <= kLongLiteral) {
          p = wire_records::put_leaf_record(p, t, text);
          break;
        }
        // Its first kLiteralPrefix bytes, cut back to a character's start.
        size_t n = kLiteralPrefix;
        while ((uint8_t(text[n]) & 0xC0) == 0x80) --n;
        p[0] = 'L';
        store_u32(p + 1, uint32_t(t.span()));
        store_u32(p + 5, uint32_t(text.size()));
        p[9] = char(n);
        memcpy(p + 10, text.data(), n);
        p += 10 + n;
        break;
      }
      case TokenKind::Ident:
        p = wire_records::put_leaf_record(p, t, ts.text(t));
        break;
      case TokenKind::Punct:
        p = wire_records::put_leaf_record(p, t, Str());
        break;
      case TokenKind::Open:
        p[0] = 'g';
        p[1] = char(t.delimiter());
        store_u32(p + 2, uint32_t(t.span()));
        p += 6;
        break;
      case TokenKind::Close:
        *p++ = 'e';
        break;
    }
  }
  out.resize(start + size_t(p - first));
  return Done{};
}

}  // namespace

Outcome<Done> encode_wire(const TokenStream& ts, String& out) {
  return encode_records(ts, out, Literals::kWhole);
}

Outcome<Done> encode_input(const TokenStream& ts, String& out) {
  return encode_records(ts, out, Literals::kLongShortened);
}

Outcome<Done> encode_spelled(const TokenStream& ts, String& out) {
  return encode_records(ts, out, Literals::kShortenedSpelled);
}

Outcome<Done> encode_answer(const TokenStream& ts, const TokenStream& input, uint32_t span_count,
                            String& out) {
  return encode_answer(ts, input, wire_records::index_leaves_by_span(input, span_count), out);
}

}  // namespace fieldops
