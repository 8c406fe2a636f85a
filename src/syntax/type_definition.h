// The parsed derive input: a struct, enum or union definition.
//
// The definition keeps the input's tokens; everything the expanders never
// look into (attributes, visibility, field types, discriminants) is a range of
// token trees in that stream. Generic parameters are owned pieces instead,
// because the bound helpers copy them and append bounds.
#pragma once

#include "tokens/ident.h"
#include "tokens/token_stream.h"

namespace fieldops {

// Token trees [begin, end) of the stream they belong to.
struct TokenRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool empty() const { return begin == end; }
};

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  TokenStream attrs;     // outer attributes, as written
  TokenStream const_kw;  // the `const` keyword of a const parameter, else empty
  TokenStream name;      // a lifetime ("'" joint + identifier) or one identifier
  TokenStream colon;     // the ":" as written, empty when there is none
  TokenStream bounds;    // lifetime or trait bounds; for a const parameter its type
  TokenStream eq;        // the "=" of a default, empty when there is none
  TokenStream default_value;
};

struct GenericParams {
  SpanId lt_span = kCallSite;  // spans of the written "<" and ">"
  SpanId gt_span = kCallSite;
  Vec<GenericParam> params;
  TokenStream where_clause;  // "where" and its predicates as written, or empty
};

struct FieldDef {
  TokenRange attrs;
  TokenRange vis;
  Maybe<Ident> name;  // named fields only
  TokenRange ty;
};

enum class FieldsKind : uint8_t { Named, Unnamed, Unit };

struct FieldList {
  FieldsKind kind = FieldsKind::Unit;
  Vec<FieldDef> fields;
};

struct VariantDef {
  TokenRange attrs;
  TokenRange vis;
  Ident name;
  FieldList fields;
  TokenRange discriminant;  // the expression after "=", empty when none
};

enum class BodyKind : uint8_t { Struct, Enum, Union };

struct DefinitionBody {
  BodyKind kind = BodyKind::Struct;
  FieldList fields;                 // Struct and Union (always Named for a union)
  Vec<VariantDef> variants; // Enum
};

struct TypeDefinition {
  TokenStream tokens;  // the input item; all TokenRanges refer to it
  TokenRange attrs;
  TokenRange vis;
  Ident name;
  GenericParams generics;
  DefinitionBody body;
};

}  // namespace fieldops
