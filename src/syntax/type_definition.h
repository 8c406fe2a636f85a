// The parsed derive input: a struct, enum or union definition.
//
// The definition keeps the input's tokens; everything the expanders never
// look into (attributes, visibility, field types, discriminants, the pieces
// of generic parameters, the where clause) is a range of token trees in that
// stream. Only the bounds the helpers add to a parameter are tokens of their
// own.
#pragma once

#include "tokens/ident.h"
#include "tokens/token_stream.h"

namespace fieldops {

// Token trees [begin, end) of the stream they belong to.
struct TokenRange {
  TokenIndex begin{0};
  TokenIndex end{0};
  constexpr TokenRange() = default;
  // Positions in a stream, which holds fewer than 2^32 entries.
  constexpr TokenRange(size_t b, size_t e) : begin{uint32_t(b)}, end{uint32_t(e)} {}
  bool empty() const { return begin == end; }
  friend bool operator==(TokenRange x, TokenRange y) {
    return x.begin == y.begin && x.end == y.end;
  }
  friend bool operator!=(TokenRange x, TokenRange y) { return !(x == y); }
};

// The lists below hold their entries by value, and no entry points into
// itself, so a list may move them by copying their bytes (kRelocatable).
struct GenericParam {
  static constexpr bool kRelocatable = true;
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  // The parameter is [attrs.begin, default_value.end or bounds.end): its
  // attributes, `const` for a const parameter, the name, the ":" (at
  // bounds.begin - 1 when `colon`), the bounds, and "=" and the default.
  TokenRange attrs;  // outer attributes
  TokenRange name;   // a lifetime ("'" joint + identifier, or its `$lt` capture) or one identifier
  bool colon = false;  // whether a ":" was written
  TokenRange
      bounds;  // lifetime or trait bounds, for a const parameter its type; at name.end when no ":"
  TokenRange default_value;  // empty when there is none
  // Bounds the generation helpers appended, each one whole bound, in order.
  Vec<TokenStream> added_bounds;
};

// The generic parameters and the where clause. Their ranges index `tokens`,
// the parsed item's tokens, so a copy (what the bound helpers return) shares
// them and owns only the bounds it adds. The TypeDefinition that holds the
// tokens re-aims its own generics when it moves; a copy is valid while that
// definition lives where it was when the copy was made.
struct GenericParams {
  const TokenStream* tokens = nullptr;
  SpanId lt_span = kCallSite;  // spans of the written "<" and ">"
  SpanId gt_span = kCallSite;
  Vec<GenericParam> params;
  TokenRange where_clause;  // "where" and its predicates as written, empty when none
};

struct FieldDef {
  static constexpr bool kRelocatable = true;
  TokenRange attrs;
  TokenRange vis;
  Maybe<Ident> name;  // named fields only
  TokenRange ty;
};

enum class FieldsKind : uint8_t { Named, Unnamed, Unit };

struct FieldList {
  static constexpr bool kRelocatable = true;
  FieldsKind kind = FieldsKind::Unit;
  Vec<FieldDef> fields;
};

struct VariantDef {
  static constexpr bool kRelocatable = true;
  TokenRange attrs;
  TokenRange vis;
  Ident name;
  FieldList fields;
  TokenRange discriminant;  // the expression after "=", empty when none
};

enum class BodyKind : uint8_t { Struct, Enum, Union };

struct DefinitionBody {
  BodyKind kind = BodyKind::Struct;
  FieldList fields;          // Struct and Union (always Named for a union)
  Vec<VariantDef> variants;  // Enum
};

struct TypeDefinition {
  TokenStream tokens;  // the input item; all TokenRanges refer to it
  TokenRange attrs;
  TokenRange vis;
  Ident name;
  GenericParams generics;
  DefinitionBody body;

  TypeDefinition() = default;
  // `generics` points at `tokens`; a moved definition takes it along.
  TypeDefinition(TypeDefinition&& o) noexcept
      : tokens(moved(o.tokens)),
        attrs(o.attrs),
        vis(o.vis),
        name(moved(o.name)),
        generics(moved(o.generics)),
        body(moved(o.body)) {
    generics.tokens = &tokens;
  }
  TypeDefinition(const TypeDefinition&) = delete;
  TypeDefinition& operator=(const TypeDefinition&) = delete;
  TypeDefinition& operator=(TypeDefinition&&) = delete;
};

}  // namespace fieldops
