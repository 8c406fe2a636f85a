// The wire's record reader and the decoder of both directions, shared by
// wire.cpp (plain wire: the engine's input) and tools/text/answer.cpp (the engine's
// answers, read by the tests and tools only), so that the proc-macro is
// compiled without the answer decoder.
#pragma once

#include "base/chars.h"
#include "tokens/ident.h"
#include "tokens/wire.h"

namespace fieldops {
namespace wire_records {

// The wire's integers are little-endian: on a little-endian host (every
// target MSVC has) each is one load or store.
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_MSC_VER)
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

FIELDOPS_INLINE uint32_t load_u32(const char* p) {
  uint32_t v;
  if (kLittleEndian) {
    memcpy(&v, p, 4);
  } else {
    v = uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
        uint32_t(uint8_t(p[3])) << 24;
  }
  return v;
}

FIELDOPS_INLINE void store_u32(char* p, uint32_t v) {
  if (kLittleEndian) {
    memcpy(p, &v, 4);
  } else {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
  }
}

// Writes the plain record of leaf `t` (an identifier, a literal or a
// punctuation; `text` is an identifier's or a literal's) at `p`, which has
// room for it; returns its end.
FIELDOPS_INLINE char* put_leaf_record(char* p, const Token& t, Str text) {
  if (t.kind() == TokenKind::Punct) {
    p[0] = 'p';
    p[1] = t.punct_char();
    p[2] = char(t.spacing());
    store_u32(p + 3, uint32_t(t.span()));
    return p + 7;
  }
  // An identifier's record has its flags before the span; a literal's none.
  const bool ident = t.is_ident();
  *p++ = ident ? 'i' : 'l';
  if (ident) *p++ = char(t.raw() ? 1 : 0);
  store_u32(p, uint32_t(t.span()));
  store_u32(p + 4, uint32_t(text.size()));
  memcpy(p + 8, text.data(), text.size());
  return p + 8 + text.size();
}

inline String at(size_t pos, const char* what) {
  String out("malformed token buffer at byte ");
  out.append(decimal(pos)).append(": ").append(what);
  return out;
}

// Notes leaf `index` of span id `span` in `first` (of `ids` entries) when it
// is the id's first.
FIELDOPS_INLINE void note_leaf(uint32_t* first, uint32_t ids, uint32_t span, size_t index) {
  if (span < ids && first[span] == 0) first[span] = uint32_t(index + 1);
}

// For each span id that a leaf of `input` has, one more than the index of
// the first such leaf; 0 for the others; in the input's arena. The Rust side
// numbers its input trees one by one, so the ids it sends run below the
// number of trees: the table answers for ids below that (and below
// `span_count`), whatever ids other callers send, and is that long.
inline Vec<uint32_t> index_leaves_by_span(const TokenStream& input, uint32_t span_count) {
  Vec<uint32_t> first_leaf(input.arena());
  first_leaf.resize(input.size() < span_count ? input.size() : span_count);
  const auto ids = uint32_t(first_leaf.size());
  size_t closes = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    const Token& t = input[i];
    // Groups: a Close is no tree, an Open no leaf.
    if (t.is_close()) ++closes;
    if (t.kind() < TokenKind::Open) note_leaf(first_leaf.data(), ids, uint32_t(t.span()), i);
  }
  const size_t trees = input.size() - closes;
  if (trees < ids) first_leaf.resize(trees);
  return first_leaf;
}

// Appends a copy of leaf `t` of `from`, its span included, to `to`.
inline void push_leaf(TokenStream& to, const TokenStream& from, const Token& t) {
  const SpanId span = t.span();
  switch (t.kind()) {
    case TokenKind::Ident:
      to.push_ident(from.text(t), span, t.raw());
      break;
    case TokenKind::Literal:
      to.push_literal(from.text(t), span, t.shortened());
      break;
    case TokenKind::Punct:
      to.push_punct(t.punct_char(), t.spacing(), span);
      break;
    case TokenKind::Open:
    case TokenKind::Close:
      break;
  }
}

// What the decoder says of the input's token `tree` (counted from 1) whose
// text `text` is wrong in the way `what` says: that the input is at fault.
inline String bad_input_token(size_t tree, const char* what, Str text) {
  String out("the derive input's token ");
  out.append(decimal(tree)).append(" is ").append(what).append(": \"");
  append_escaped(out, text);
  out.push_back('"');
  return out;
}

// The records of `bytes`; with kAnswer, those of an answer to a call on
// `input` (only the tests and tools read answers: the engine's decoding of
// its input is compiled without their checks). Plain wire fills `found`
// (empty, and required) with its leaves by span id too, as
// index_leaves_by_span finds them, for the ids below the number of trees.
template <bool kAnswer>
Outcome<TokenStream> decode(Str bytes, uint32_t span_count, Arena* arena, const TokenStream* input,
                            Vec<uint32_t>* found = nullptr, bool texts_outside = false) {
  if (bytes.size() >= 0xFFFFFFF0u) return internal_failure("token buffer larger than 4 GiB");
  FIELDOPS_ASSERT(kAnswer || found, "plain wire is decoded with its leaves by span id");
  if (!kAnswer) {
    // One entry a tree (every tree's record takes at least 6 bytes), up to
    // `span_count`, zeroed; cut to the trees found at the end.
    const size_t trees = bytes.size() / 6;
    const size_t most = trees < span_count ? trees : span_count;
    if (most) {
      found->reserve(most);
      memset(found->append_unwritten(most), 0, most * sizeof(uint32_t));
    }
  }
  uint32_t* const first_leaf = kAnswer ? nullptr : found->data();
  const auto ids = uint32_t(kAnswer ? 0 : found->size());

  TokenStream tokens = texts_outside ? TokenStream(arena, bytes) : TokenStream(arena);
  // Room a small factor of the input's size, never more: entries for
  // records of 8 bytes (a tree of the input is a record at least 6 bytes
  // long, and there are at most two entries a tree), and the input's size for
  // the texts it holds, unless they stay in `bytes`.
  const size_t most_entries = 2 * size_t(span_count) + 2;
  tokens.reserve(bytes.size() / 8 < most_entries ? bytes.size() / 8 + 1 : most_entries,
                 texts_outside ? 0 : bytes.size());
  uint32_t closes = 0;
  // Each record is read where its tag says it starts, once the bytes left
  // after the tag are known to hold its fixed fields, then its text.
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin;
  Vec<TokenIndex> open(arena);
  // An answer's: the input's leaves by span id, and the indices in `tokens`
  // of its identifier and literal records, which its repeats name by ordinal.
  const Vec<uint32_t> leaf =
      kAnswer ? index_leaves_by_span(*input, span_count) : Vec<uint32_t>(arena);
  Vec<uint32_t> kept(arena), kept_literals(arena);
  // An answer's tree counts: what each open level (the top one first) said
  // it holds, and how many trees it has had so far.
  Vec<uint32_t> said(arena), seen(arena);
  uint32_t count = 0;
  if constexpr (kAnswer) {
    if (bytes.size() < 4) return internal_failure(at(0, "truncated tree count"));
    count = load_u32(p);
    p += 4;
    said.push_back(count);
    seen.push_back(0);
  }
  auto span_known = [span_count](uint32_t span) {
    return span < span_count || SpanId(span) == kCallSite;
  };
  // What is wrong with the record at `start`; null while all is well. When
  // it is the text of a token of the input, `wrong` is the text and `tree`
  // the token's place among the input's trees (from 1).
  const char* what = nullptr;
  size_t start = 0;
  Str wrong;
  size_t tree = 0;
  auto wrong_text = [&](const char* why, Str text) {
    what = why;
    wrong = text;
    tree = tokens.size() - closes + 1;
  };
  while (!what && p != end) {
    start = size_t(p - begin);
    const uint8_t tag = uint8_t(*p++);
    const size_t left = size_t(end - p);
    uint32_t span = 0, len = 0;
    if (kAnswer && tag != 'e') seen.back() += 1;
    switch (tag) {
      case 'i': {
        // flags:u8 span:u32 len:u32 text
        if (left < 9 || left - 9 < load_u32(p + 5)) {
          what = "truncated identifier";
          break;
        }
        const auto flags = uint8_t(p[0]);
        span = load_u32(p + 1);
        len = load_u32(p + 5);
        const Str text(p + 9, len);
        p += 9 + size_t(len);
        if (flags > 1) {
          what = "unknown identifier flags";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else if (!is_ident_text(text)) {
          if (is_utf8(text)) {
            wrong_text("not a valid identifier", text);
          } else {
            what = "identifier text is not UTF-8";
          }
        } else if (flags == 1 && (text == "self" || text == "super" || text == "crate" ||
                                  text == "Self" || text == "_")) {
          // `Ident::new_raw` refuses these; the compiler hands over none.
          wrong_text("not a valid raw identifier", text);
        } else {
          if (kAnswer) kept.push_back(uint32_t(tokens.size()));
          note_leaf(first_leaf, ids, span, tokens.size());
          if (texts_outside) {
            tokens.push_ident_outside(uint32_t(text.data() - begin), len, SpanId(span), flags == 1);
          } else {
            tokens.push_ident(text, SpanId(span), flags == 1);
          }
        }
        break;
      }
      case 'c':
        if (!kAnswer) {
          what = "unknown tag";
        } else if (left < 4) {
          what = "truncated copy";
        } else {
          span = load_u32(p);
          p += 4;
          if (span >= leaf.size() || leaf[span] == 0) {
            what = "copy of no input leaf";
          } else {
            const Token& t = (*input)[leaf[span] - 1];
            push_leaf(tokens, *input, t);
          }
        }
        break;
      case 'r':
      case 'R': {
        // The identifier ('r') or literal ('R') of an earlier record.
        const Vec<uint32_t>& earlier = tag == 'r' ? kept : kept_literals;
        if (!kAnswer) {
          what = "unknown tag";
        } else if (left < 4) {
          what = "truncated repeat";
        } else {
          len = load_u32(p);
          p += 4;
          if (len >= earlier.size()) {
            what = tag == 'r' ? "repeat of no identifier record" : "repeat of no literal record";
          } else {
            const Token t = tokens[earlier[len]];
            push_leaf(tokens, tokens, t);
          }
        }
        break;
      }
      case 'p': {
        // char:u8 spacing:u8 span:u32
        if (left < 6) {
          what = "truncated punctuation";
          break;
        }
        const char ch = p[0];
        const auto spacing = uint8_t(p[1]);
        span = load_u32(p + 2);
        p += 6;
        if (!is_punct_char(ch)) {
          what = "invalid punctuation character";
        } else if (spacing > 1) {
          what = "invalid spacing";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else {
          note_leaf(first_leaf, ids, span, tokens.size());
          tokens.push_punct(ch, Spacing(spacing), SpanId(span));
        }
        break;
      }
      case 'l': {
        // span:u32 len:u32 text
        if (left < 8 || left - 8 < load_u32(p + 4)) {
          what = "truncated literal";
          break;
        }
        span = load_u32(p);
        len = load_u32(p + 4);
        const Str text(p + 8, len);
        p += 8 + size_t(len);
        if (!span_known(span)) {
          what = "span id out of range";
        } else if (!is_utf8(text)) {
          what = "literal text is not UTF-8";
        } else if (text.empty()) {
          wrong_text("not a valid literal", text);
        } else {
          if (kAnswer) kept_literals.push_back(uint32_t(tokens.size()));
          note_leaf(first_leaf, ids, span, tokens.size());
          if (texts_outside) {
            tokens.push_literal_outside(uint32_t(text.data() - begin), len, SpanId(span));
          } else {
            tokens.push_literal(text, SpanId(span));
          }
        }
        break;
      }
      case 'L': {
        // span:u32 len:u32 n:u8 prefix; an answer names such a literal by a
        // copy, so its span id must be the one its tree's copy would name.
        if (kAnswer) {
          what = "unknown tag";
          break;
        }
        if (left < 9 || left - 9 < uint8_t(p[8])) {
          what = "truncated shortened literal";
          break;
        }
        span = load_u32(p);
        len = load_u32(p + 4);
        const Str prefix(p + 9, uint8_t(p[8]));
        p += 9 + prefix.size();
        const size_t index = tokens.size();
        if (span >= span_count) {
          what = "span id out of range";
        } else if (span != index - closes) {
          what = "shortened literal whose span id is not its tree's number";
        } else if (len <= kLongLiteral) {
          what = "shortened literal no longer than an 'l' record's";
        } else if (prefix.empty() || prefix.size() > kLiteralPrefix) {
          what = "shortened literal's prefix length out of range";
        } else if (!is_utf8(prefix)) {
          what = "literal text is not UTF-8";
        } else {
          note_leaf(first_leaf, ids, span, index);
          if (span >= ids || first_leaf[span] != index + 1) {
            what = "shortened literal whose span id an earlier leaf has";
          } else if (texts_outside) {
            tokens.push_literal_outside(uint32_t(prefix.data() - begin), uint32_t(prefix.size()),
                                        SpanId(span), /*shortened=*/true);
          } else {
            tokens.push_literal(prefix, SpanId(span), /*shortened=*/true);
          }
        }
        break;
      }
      case 'g': {
        // delim:u8 span:u32, and in an answer trees:u32
        if (left < (kAnswer ? 9u : 5u)) {
          what = "truncated group";
          break;
        }
        const auto delim = uint8_t(p[0]);
        span = load_u32(p + 1);
        if (kAnswer) count = load_u32(p + 5);
        p += kAnswer ? 9 : 5;
        if (delim > 3) {
          what = "unknown delimiter";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else {
          open.push_back(tokens.open(Delimiter(delim), SpanId(span)));
          if constexpr (kAnswer) {
            said.push_back(count);
            seen.push_back(0);
          }
        }
        break;
      }
      case 'e':
        if (open.empty()) {
          what = "group end without a group";
        } else if (kAnswer && said.back() != seen.back()) {
          what = "wrong tree count";
        } else {
          tokens.close(open.back());
          open.pop_back();
          ++closes;
          if constexpr (kAnswer) {
            said.pop_back();
            seen.pop_back();
          }
        }
        break;
      default:
        // In an answer, punctuation at the call site: its character, 0x80
        // added when joint.
        if (kAnswer && is_punct_char(char(tag & 0x7F))) {
          tokens.push_punct(char(tag & 0x7F), Spacing(tag >> 7), kCallSite);
        } else {
          what = "unknown tag";
        }
    }
  }
  if (!what && !open.empty()) {
    start = bytes.size();
    what = "unclosed group";
  }
  if (!what && input && said.back() != seen.back()) {
    start = 0;
    what = "wrong tree count";
  }
  // A text the compiler would not have made is the input's fault. The
  // records around the texts are the Rust layer's, and Rust's texts are
  // UTF-8: what is wrong with those is the engine's fault, as is all that
  // is wrong with an answer.
  if (what && !kAnswer && tree) return refusal(bad_input_token(tree, what, wrong));
  if (what) return internal_failure(at(start, what));
  if (!kAnswer) {
    // Every group is closed: a group is two entries, one of them a close.
    const auto trees = size_t(tokens.size() - closes);
    if (trees < ids) found->resize(trees);
  }
  return tokens;
}

}  // namespace wire_records
}  // namespace fieldops
