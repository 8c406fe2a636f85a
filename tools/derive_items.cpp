/*
 * Finds the structs, enums and unions in a token stream whose derive attributes name a derive
 * listed in engine/derives.def, and expands such a derive through the engine. find_derive_items
 * walks the flat buffer and records each item as token indices, which derive_input uses to build
 * the engine's input, so both need the same unchanged stream. run_derive then encodes that input,
 * calls the engine and turns its status and bytes into an Expansion. Ranges are half-open, and
 * stepping with ts.next crosses a whole group at once.
 */
#include "derive_items.h"

#include <cstdint>

#include "engine/fieldops.h"
#include "support/reply.h"
#include "tokens/wire.h"

namespace fieldops::tools {

bool is_fieldops_derive(std::string_view name) {
// Each entry of the list expands to one comparison, so a name added there is recognised here with
// no other change.
#define FIELDOPS_DERIVE(n, family) \
  if (name == #n) return true;
#include "engine/derives.def"
  return false;
}

// Returns the index of the parenthesis group, or 0 for no match; a real result is at least i + 3,
// so 0 is unambiguous. For `#[derive(Add)]` at 0 the tokens are # 0, [ 1, derive 2, ( 3, and the
// result is 3.
size_t derive_attribute(const TokenStream& ts, size_t i) {
  if (!ts.is_punct(i, '#') || i + 1 >= ts.size() || !ts[i + 1].is_group(Delimiter::Bracket))
    return 0;
  size_t inner = i + 2, close = ts[i + 1].close_index();
  if (!ts.is_ident(inner, "derive") || inner + 1 >= close ||
      !ts[inner + 1].is_group(Delimiter::Parenthesis) || ts.next(inner + 1) != close)
    return 0;
  return inner + 1;
}

// Commas inside a nested group don't split, since the group is crossed whole. An empty list gives
// no entries and a trailing comma adds none.
std::vector<DerivePath> derive_paths(const TokenStream& ts, size_t open) {
  std::vector<DerivePath> out;
  size_t close = ts[open].close_index(), i = open + 1;
  while (i < close) {
    size_t begin = i;
    while (i < close && !ts.is_punct(i, ',')) i = ts.next(i);
    DerivePath p{begin, i, {}, 0};
    // `fieldops :: NAME`, `:: fieldops :: NAME` or `NAME`.
    size_t k = begin;
    if (k + 1 < i && ts.is_punct(k, ':') && ts.is_punct(k + 1, ':')) k += 2;
    size_t name = i;  // none
    // Exactly four tokens must remain: the identifier, two colons and the name. `other::Add` or
    // `::Add` fits neither branch and keeps an empty derive, which marks a path as not ours.
    if (k + 4 == i && ts.is_ident(k, "fieldops") && ts.is_punct(k + 1, ':') &&
        ts.is_punct(k + 2, ':')) {
      name = k + 3;
    } else if (k == begin && begin + 1 == i) {
      name = begin;
    }
    if (name < i && ts[name].kind() == TokenKind::Ident && !ts[name].raw() &&
        is_fieldops_derive(to_std(ts.text(name)))) {
      p.derive = to_std(ts.text(name));
      p.name = name;
    }
    out.push_back(std::move(p));
    if (i < close) ++i;  // the comma
  }
  return out;
}

namespace {

// The end of the struct, enum or union item whose keyword is at i: after its
// brace group, or its ";", at angle depth 0. 0 when it has none.
size_t definition_end(const TokenStream& ts, size_t i) {
  // Angle depth keeps a brace inside generics, as in `struct S<const N: usize = { 3 }>;`, from
  // being taken for the body.
  size_t depth = 0;
  for (; i < ts.size(); i = ts.next(i)) {
    const Token& t = ts[i];
    // The enclosing group ended before the item did.
    if (t.kind() == TokenKind::Close) return 0;
    if (t.is_punct('<')) ++depth;
    // The `>` of `->` closes nothing: in `struct S<F: Fn() -> u8>;` depth stays 1 until the last
    // `>`. The depth > 0 test keeps the unsigned count from wrapping.
    if (t.is_punct('>') && !(i > 0 && ts[i - 1].is_punct('-') && ts[i - 1].joint()) && depth > 0)
      --depth;
    if (depth == 0 && (t.is_punct(';') || t.is_group(Delimiter::Brace))) return ts.next(i);
  }
  return 0;
}

bool is_attribute(const TokenStream& ts, size_t i) {
  return ts.is_punct(i, '#') && i + 1 < ts.size() && ts[i + 1].is_group(Delimiter::Bracket);
}

// The group that holds a macro's tokens when i starts `NAME ! ( … )` (also
// with [ ] or { }) or `macro_rules ! NAME { … }`; else 0.
size_t macro_body(const TokenStream& ts, size_t i) {
  // A joint `!` starts a longer operator such as `!=`, so `a != (b)` is no macro call.
  if (ts[i].kind() != TokenKind::Ident || !ts.is_punct(i + 1, '!') || ts[i + 1].joint()) return 0;
  size_t g = i + 2;
  if (ts.is_ident(i, "macro_rules") && g < ts.size() && ts[g].kind() == TokenKind::Ident) ++g;
  return g < ts.size() && ts[g].is_open() ? g : 0;
}

// The item whose outer attributes start at `begin`, when they name fieldops
// derives and are followed by a struct, enum or union.
bool item_at(const TokenStream& ts, size_t begin, size_t attrs_end, DeriveItem& item) {
  size_t kw = attrs_end;
  if (ts.is_ident(kw, "pub")) {
    ++kw;
    if (kw < ts.size() && ts[kw].is_group(Delimiter::Parenthesis)) kw = ts.next(kw);
  }
  if (!(ts.is_ident(kw, "struct") || ts.is_ident(kw, "enum") || ts.is_ident(kw, "union")))
    return false;
  size_t end = definition_end(ts, kw);
  if (end == 0) return false;
  item = DeriveItem{begin, attrs_end, kw, end, {}};
  // An attribute is `#` at a and its bracket group at a + 1, so the next one starts after that
  // group.
  for (size_t a = begin; a < attrs_end; a = ts.next(a + 1)) {
    if (size_t paren = derive_attribute(ts, a)) {
      for (DerivePath& p : derive_paths(ts, paren))
        if (!p.derive.empty()) item.derives.push_back(std::move(p));
    }
  }
  return !item.derives.empty();
}

}  // namespace

// Without nested, groups are stepped over and only top-level items are found. With it, the walk
// enters groups, except macro bodies and the items already found.
std::vector<DeriveItem> find_derive_items(const TokenStream& ts, bool nested) {
  std::vector<DeriveItem> out;
  size_t i = 0;
  while (i < ts.size()) {
    if (is_attribute(ts, i)) {
      size_t attrs_end = i;
      while (is_attribute(ts, attrs_end)) attrs_end = ts.next(attrs_end + 1);
      DeriveItem item;
      if (item_at(ts, i, attrs_end, item)) {
        i = item.end;
        out.push_back(std::move(item));
      } else {
        // Resumes at the keyword or visibility, so that a nested walk still searches the body of
        // an item that was not taken.
        i = attrs_end;
      }
      continue;
    }
    if (!nested) {
      i = ts.next(i);
    } else if (size_t body = macro_body(ts, i)) {
      i = ts.next(body);
    } else {
      ++i;  // into groups: the flat buffer is walked without recursion
    }
  }
  return out;
}

// Copies the item without its fieldops derives: `#[derive(Clone, Add)]` becomes `#[derive(Clone)]`
// when only Add is listed. Other attributes are copied as they stand.
TokenStream derive_input(const TokenStream& ts, const DeriveItem& item) {
  TokenStream input;
  for (size_t a = item.begin; a < item.attrs_end; a = ts.next(a + 1)) {
    size_t paren = derive_attribute(ts, a);
    if (!paren) {
      input.append(ts, a, ts.next(a + 1));
      continue;
    }
    // Points into paths, which must stay unmodified while kept is in use.
    std::vector<const DerivePath*> kept;
    std::vector<DerivePath> paths = derive_paths(ts, paren);
    for (const DerivePath& p : paths)
      if (p.derive.empty()) kept.push_back(&p);
    // Nothing is left to derive, so the whole attribute is dropped.
    if (kept.empty()) continue;
    input.push_punct('#', Spacing::Alone, kCallSite);
    TokenIndex bracket = input.open(Delimiter::Bracket, kCallSite);
    input.push_ident("derive", kCallSite);
    TokenIndex paren_out = input.open(Delimiter::Parenthesis, kCallSite);
    for (size_t n = 0; n < kept.size(); ++n) {
      if (n) input.push_punct(',', Spacing::Alone, kCallSite);
      input.append(ts, kept[n]->begin, kept[n]->end);
    }
    input.close(paren_out);
    input.close(bracket);
  }
  input.append(ts, item.attrs_end, item.end);
  return input;
}

Expansion run_derive(std::string_view derive, const TokenStream& input) {
  Expansion e;
  std::string wire;
  Outcome<Done> encoded = encode_wire(input, wire);
  if (!encoded.ok()) {
    e.message = "the input does not encode: " + message_of(encoded);
    return e;
  }
  auto [status, result] = call_engine(derive, wire, uint32_t(input.size()));

  switch (status) {
    case FIELDOPS_OK: {
      // Decoded with the span count the engine was given, so an answer with a span id at or past
      // it is refused.
      Outcome<TokenStream> decoded = decode_wire(result, uint32_t(input.size()));
      if (!decoded.ok()) {
        e.message = "the engine's answer does not decode: " + message_of(decoded);
        return e;
      }
      e.status = Expansion::Status::Ok;
      e.tokens = std::move((*decoded));
      return e;
    }
    case FIELDOPS_REFUSAL:
      e.status = Expansion::Status::Refused;
      e.message = std::move(result);
      return e;
    case FIELDOPS_PARSE_ERROR:
      // The messages, each a u32-LE length and the text.
      for (size_t i = 0; i + 4 <= result.size();) {
        // Going through uint8_t first stops a signed char from sign-extending into the higher
        // bytes.
        uint32_t n = uint32_t(uint8_t(result[i])) | uint32_t(uint8_t(result[i + 1])) << 8 |
                     uint32_t(uint8_t(result[i + 2])) << 16 |
                     uint32_t(uint8_t(result[i + 3])) << 24;
        // A length past the end stops the loop and keeps the messages read so far. The subtraction
        // can't wrap, because the loop condition guarantees i + 4 <= size.
        if (n > result.size() - i - 4) break;
        if (!e.message.empty()) e.message += "; ";
        e.message.append(result, i + 4, n);
        i += 4 + n;
      }
      e.status = Expansion::Status::ParseError;
      return e;
    case FIELDOPS_INTERNAL_ERROR:
      // Only the message is set; the status keeps Expansion's default, as on the encode and decode
      // failures above.
      e.message = "fieldops internal error: " + result;
      return e;
    default:
      e.message = "the engine returned unknown status " + std::to_string(status);
      return e;
  }
}

}  // namespace fieldops::tools
