#include "plain_wire.h"

#include "tokens/wire_records.h"

namespace fieldops {

using wire_records::store_u32;

Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena) {
  return wire_records::decode<false>(bytes, span_count, arena, nullptr);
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
  char* p = out.append_unwritten(wire_size(ts));
  for (const Token& t : ts.tokens()) {
    switch (t.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal:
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
  return Done{};
}

Outcome<Done> encode_answer(const TokenStream& ts, const TokenStream& input, uint32_t span_count,
                            String& out) {
  return encode_answer(ts, input, wire_records::index_leaves_by_span(input, span_count), out);
}

}  // namespace fieldops
