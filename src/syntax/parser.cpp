// The derive-input parser.
//
// Every walk here is a loop over the token trees of one level: groups are
// skipped in one step through their Close link, and angle brackets, which are
// plain punctuation, are counted. Nothing recurses on the input's nesting, and
// nothing is thrown: every step that can fail returns an Outcome. The lists
// of the definition live in the arena of its tokens.
//
// What the expanders never look into (types, bounds, the type and default of
// a generic parameter, where clauses, discriminants) is a token range found by
// one scanner, Parser::scan. Its rules, the same in every region:
// - Nesting. A group is one tree. A `>` right after a joint `-` or `=` is the
//   head of `->` or `=>`, never a bracket. In a type every `<` opens generic
//   arguments (or a qualified path, or `for<…>`) and its `>` closes them. In
//   an expression a `<` opens them only after `::`, at the start of an
//   operand, or in a type written there (after `as`, a closure parameter's
//   `:` or a closure's `->`); anywhere else it is an operator, and so is a
//   `>` outside generic arguments. A closure's parameters, from a `|` where
//   an operand starts to the next `|`, nest too.
// - Macros. A `!` right after a path segment (an identifier that is no
//   keyword and no lifetime's name) starts a macro call, and the tree after
//   it is the call's arguments, which must be a group. (`!=` is an operator.)
// - Ends. A region ends at the first tree outside generic arguments that its
//   stop set names; a `;` ends every region, since none holds one outside a
//   group. A `>` that closes nothing is an error in a type.
#include "syntax/parser.h"

namespace fieldops {
namespace {

// What ends a region, besides a `;`.
enum Stop : uint8_t {
  kComma = 1,   // `,`
  kAngle = 2,   // `>`
  kEquals = 4,  // `=`
  kBody = 8,    // a brace group that is no macro's arguments
};

enum class Mode : uint8_t { Type, Expression };

// In an expression, where a type written in it stands (the type after `as`,
// after a closure parameter's lone `:`, after a closure's `->`): at its start
// (or after `&`, `*` or a lifetime's quote there), inside its path (segments
// and `::`), or nowhere.
enum class InType : uint8_t { None, Start, Path };

struct Region {
  Mode mode;
  uint8_t stops;
  bool required;         // whether the region may not be empty
  const char* expected;  // what a stray `>` or a missing region lacks
  const char* inside;    // where an unclosed `<` is
};

constexpr Region kFieldType{Mode::Type, kComma, true, "a field type", "a field type"};
constexpr Region kTypeParamBounds{Mode::Type, kComma | kAngle | kEquals, false,
                                  "type parameter bounds", "type parameter bounds"};
constexpr Region kLifetimeBounds{Mode::Type, kComma | kAngle, false, "lifetime bounds",
                                 "lifetime bounds"};
constexpr Region kConstType{Mode::Type, kComma | kAngle | kEquals, true,
                            "the type of a const parameter", "the type of a const parameter"};
constexpr Region kDefault{Mode::Type, kComma | kAngle, true, "a default after `=`",
                          "the default of a generic parameter"};
constexpr Region kWhereClause{Mode::Type, kBody, false, "a where predicate", "the where clause"};
constexpr Region kDiscriminant{Mode::Expression, kComma, true, "an expression after `=`",
                               "an expression"};
// Inside a bound: `for<…>` and a segment's `<…>`, then a `-> T` return type.
constexpr Region kForLifetimes{Mode::Type, kAngle, false, "`>`", "the lifetimes of `for<…>`"};
constexpr Region kAngleArgs{Mode::Type, kAngle, false, "`>`", "generic arguments"};
constexpr Region kReturnType{Mode::Type, 0, true, "a return type", "a return type"};

// Keywords, strict and reserved: none names a macro.
bool is_keyword(Str s) {
  static constexpr const char* kKeywords[] = {
      "as",    "async",  "await",    "break",   "const", "continue", "crate", "dyn",    "else",
      "enum",  "extern", "false",    "fn",      "for",   "if",       "impl",  "in",     "let",
      "loop",  "match",  "mod",      "move",    "mut",   "pub",      "ref",   "return", "self",
      "Self",  "static", "struct",   "super",   "trait", "true",     "type",  "unsafe", "use",
      "where", "while",  "abstract", "become",  "box",   "do",       "final", "macro",  "override",
      "priv",  "typeof", "unsized",  "virtual", "yield", "try"};
  for (const char* k : kKeywords)
    if (s == Str(k)) return true;
  return false;
}

class Parser {
 public:
  Parser(const TokenStream& ts, size_t begin, size_t end) : ts_(ts), pos_(begin), end_(end) {}

  size_t pos() const { return pos_; }
  bool done() const { return pos_ >= end_; }
  const Token& tok() const { return ts_[pos_]; }
  size_t bump() {
    size_t at = pos_;
    pos_ = ts_.next(pos_);
    return at;
  }

  bool at_punct(char c) const { return !done() && tok().is_punct(c); }
  bool at_ident(Str s) const { return !done() && ts_.is_ident(pos_, s); }
  bool at_group(Delimiter d) const { return !done() && tok().is_group(d); }
  // A lifetime: a joint "'" and the identifier after it.
  bool at_lifetime() const {
    return at_punct('\'') && tok().joint() && pos_ + 1 < end_ && ts_[pos_ + 1].is_ident();
  }
  // A `$lt:lifetime` capture: an invisible group holding exactly a lifetime.
  bool at_captured_lifetime() const {
    if (!at_group(Delimiter::None)) return false;
    size_t inner = pos_ + 1;
    return tok().close_index() == inner + 2 && ts_[inner].is_punct('\'') && ts_[inner].joint() &&
           ts_[inner + 1].is_ident();
  }
  bool at_any_ident() const { return !done() && tok().is_ident(); }

  Failure fail(const char* expected) const {
    String message("expected ");
    message.append(expected).append(", found ").append(describe());
    return parse_failure(message);
  }

  Outcome<Done> expect_punct(char c, const char* what) {
    if (!at_punct(c)) return fail(what);
    bump();
    return Done{};
  }

  Outcome<size_t> expect_ident(const char* what) {
    if (!at_any_ident()) return fail(what);
    return bump();
  }

  // Outer attributes: `#` followed by a bracket group, any number of times.
  Outcome<TokenRange> attrs() {
    auto begin = uint32_t(pos_);
    while (at_punct('#')) {
      if (pos_ + 1 >= end_ || !ts_[pos_ + 1].is_group(Delimiter::Bracket))
        return fail("`[` after `#` of an attribute");
      bump();
      bump();
    }
    return TokenRange{begin, uint32_t(pos_)};
  }

  // `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`, or a
  // macro-generated group holding a visibility (possibly empty). A
  // parenthesis group after `pub` that is none of these is a tuple field's type.
  TokenRange visibility() {
    auto begin = uint32_t(pos_);
    if (done()) return TokenRange{begin, begin};
    const Token& t = tok();
    if (t.is_group(Delimiter::None)) {
      size_t inner = pos_ + 1, close = t.close_index();
      if (inner == close || ts_.is_ident(inner, "pub")) bump();
    } else if (t.is_ident() && ts_.is_ident(pos_, "pub")) {
      bump();
      if (at_group(Delimiter::Parenthesis)) {
        size_t inner = pos_ + 1, close = tok().close_index();
        bool one = inner < close && ts_.next(inner) == close;
        bool restricted = (one && (ts_.is_ident(inner, "crate") || ts_.is_ident(inner, "self") ||
                                   ts_.is_ident(inner, "super"))) ||
                          ts_.is_ident(inner, "in");
        if (restricted) bump();
      }
    }
    return TokenRange{begin, uint32_t(pos_)};
  }

  // The trees of one region, from here to where its stop set ends it (see
  // the rules at the top of this file).
  Outcome<TokenRange> scan(const Region& r) {
    const size_t begin = pos_;
    size_t depth = 0;  // open generic-argument lists
    // In an expression, outside generic arguments: does the tree before end
    // an operand, where does a type written in it stand, and is this inside
    // a closure's parameters?
    bool operand_end = false;
    InType in_type = InType::None;
    bool params = false;
    bool bar_operator = false;  // the last `|` was an operator's, `|` or `||`
    while (!done()) {
      const Token& t = tok();
      // Only punctuation and groups end a region, and only a `!` calls a macro.
      const bool leaf_word = t.kind() == TokenKind::Ident || t.kind() == TokenKind::Literal;
      if (!leaf_word && depth == 0 && !params && ends(r, t)) break;
      if (t.is_punct('!') && is_macro_bang(begin)) {
        bump();
        if (done() || !tok().is_open()) return fail("`(`, `[` or `{` after `!`");
        bump();
        operand_end = true;
        in_type = InType::None;
        continue;
      }
      const bool expression = r.mode == Mode::Expression && depth == 0;
      if (t.is_punct('<') &&
          (!expression || opens_arguments(begin, operand_end, in_type != InType::None))) {
        ++depth;
        operand_end = false;
      } else if (t.is_punct('>') && !is_arrow_head(pos_) && (depth > 0 || !expression)) {
        if (depth == 0) return fail(r.expected);
        --depth;
        operand_end = true;
      } else if (expression) {
        // A closure's parameters open with a `|` where an operand starts,
        // and end at the next `|`; any other `|` is an operator's, and so is
        // one joined to it (`||`).
        if (t.is_punct('|')) {
          const bool second = bar_operator && ts_[pos_ - 1].is_punct('|') && ts_[pos_ - 1].joint();
          bar_operator = second || (!params && operand_end);
          if (!bar_operator) params = !params;
        }
        in_type = in_type_after(t, in_type);
        operand_end = ends_operand(t);
      }
      bump();
    }
    if (depth != 0) return parse_failure(String("unclosed `<` in ") + Str(r.inside));
    if (params) return parse_failure(String("unclosed `|` in ") + Str(r.inside));
    if (r.required && pos_ == begin) return fail(r.expected);
    return TokenRange{uint32_t(begin), uint32_t(pos_)};
  }

 private:
  String describe() const {
    if (done()) return "end of input";
    const Token& t = tok();
    switch (t.kind()) {
      case TokenKind::Ident:
        return format1(t.raw() ? "`r#{}`" : "`{}`", ts_.text(t));
      case TokenKind::Punct: {
        const char c = t.punct_char();
        return format1("`{}`", Str(&c, 1));
      }
      case TokenKind::Literal:
        return format1("literal `{}`", ts_.text(t));
      case TokenKind::Open:
        switch (t.delimiter()) {
          case Delimiter::Parenthesis:
            return "`(`";
          case Delimiter::Brace:
            return "`{`";
          case Delimiter::Bracket:
            return "`[`";
          case Delimiter::None:
            return "a macro-generated group";
        }
        break;
      case TokenKind::Close:
        break;
    }
    return "a token";
  }

  // Is tree t, outside generic arguments, where region r ends?
  bool ends(const Region& r, const Token& t) const {
    if (t.kind() == TokenKind::Punct) {
      switch (t.punct_char()) {
        case ';':
          return true;
        case ',':
          return r.stops & kComma;
        case '=':
          return r.stops & kEquals;
        case '>':
          return (r.stops & kAngle) && !is_arrow_head(pos_);
        default:
          return false;
      }
    }
    return (r.stops & kBody) && t.is_group(Delimiter::Brace);
  }

  // Is the token at i the ">" of "->" or "=>"?
  bool is_arrow_head(size_t i) const {
    return i > 0 && (ts_[i - 1].is_punct('-') || ts_[i - 1].is_punct('=')) && ts_[i - 1].joint();
  }

  // Is the token here a `!` that calls the macro named by the tree before,
  // within a region that began at `begin`?
  bool is_macro_bang(size_t begin) const {
    if (!tok().is_punct('!') || pos_ < begin + 1) return false;
    if (tok().joint() && pos_ + 1 < end_ && ts_[pos_ + 1].is_punct('=')) return false;  // `!=`
    const size_t name = pos_ - 1;
    if (!ts_[name].is_ident()) return false;
    if (name > begin && ts_[name - 1].is_punct('\'') && ts_[name - 1].joint()) return false;
    return ts_[name].raw() || !is_keyword(ts_.text(name));
  }

  // In an expression outside generic arguments, does the `<` here open them?
  // After `::` (a turbofish), at the start of an operand (a qualified path,
  // `<T as Tr>::N`), or in a type (`x as Alias<A, B>`, `|x: Vec<A, B>| …`).
  bool opens_arguments(size_t begin, bool operand_end, bool in_type) const {
    if (in_type) return true;
    bool after_path_sep = pos_ >= begin + 2 && ts_[pos_ - 1].is_punct(':') &&
                          ts_[pos_ - 2].is_punct(':') && ts_[pos_ - 2].joint();
    // The second `<` of a shift, `<<` or `<<=`, the only operators in which
    // a `<` follows another character.
    bool shift = pos_ > begin && ts_[pos_ - 1].is_punct('<') && ts_[pos_ - 1].joint();
    return after_path_sep || (!operand_end && !shift);
  }

  // Does tree t end an operand? Identifiers (but `as` and a closure's
  // `move`), literals and groups do.
  bool ends_operand(const Token& t) const {
    return t.kind() != TokenKind::Punct && !ts_.is_ident(pos_, "as") && !ts_.is_ident(pos_, "move");
  }

  // Where a type written in an expression stands once tree t is read.
  InType in_type_after(const Token& t, InType in_type) const {
    if (ts_.is_ident(pos_, "as")) return InType::Start;
    if (t.is_ident()) return in_type == InType::None ? InType::None : InType::Path;
    if (t.kind() != TokenKind::Punct) return InType::None;
    const char c = t.punct_char();
    // A lone `:` (a closure parameter's; a label's is followed by no type)
    // and a closure's `->` come before a type.
    if (c == ':' && !is_path_sep_char(pos_)) return InType::Start;
    if (c == '>' && ts_[pos_ - 1].is_punct('-') && ts_[pos_ - 1].joint()) return InType::Start;
    if (in_type == InType::Start && (c == '&' || c == '*' || c == '\'')) return InType::Start;
    if (in_type != InType::None && c == ':') return InType::Path;
    return InType::None;
  }

  // Is the `:` at i one of the two of `::`?
  bool is_path_sep_char(size_t i) const {
    return (ts_[i].joint() && i + 1 < end_ && ts_[i + 1].is_punct(':')) ||
           (i > 0 && ts_[i - 1].is_punct(':') && ts_[i - 1].joint());
  }

  const TokenStream& ts_;
  size_t pos_;
  size_t end_;
};

// `<` params `>`, the "<" already at p.
Outcome<Done> generic_params(Parser& p, const TokenStream& ts, GenericParams& g) {
  g.lt_span = ts[p.bump()].span();
  g.params = Vec<GenericParam>(ts.arena());
  while (!p.at_punct('>')) {
    GenericParam param;
    param.added_bounds = Vec<TokenStream>(ts.arena());
    FIELDOPS_TRY(param.attrs, p.attrs());
    auto name = uint32_t(p.pos());  // where the name starts
    const Region* bounds = &kTypeParamBounds;
    if (p.at_lifetime() || p.at_captured_lifetime()) {
      param.kind = GenericParam::Kind::Lifetime;
      bounds = &kLifetimeBounds;
      if (p.at_lifetime()) p.bump();  // the quote; its identifier follows
    } else if (p.at_ident("const")) {
      param.kind = GenericParam::Kind::Const;
      bounds = &kConstType;
      name = uint32_t(p.bump() + 1);
      if (!p.at_any_ident()) return p.fail("the name of a const parameter");
    } else if (!p.at_any_ident()) {
      return p.fail("a generic parameter (a lifetime, a type parameter or `const`)");
    }
    p.bump();  // the name's last tree
    param.name = TokenRange{name, uint32_t(p.pos())};
    if (param.kind == GenericParam::Kind::Const && !p.at_punct(':'))
      return p.fail("`:` and the type of a const parameter");
    param.bounds = TokenRange{param.name.end, param.name.end};
    if (p.at_punct(':')) {
      p.bump();
      param.colon = true;
      FIELDOPS_TRY(param.bounds, p.scan(*bounds));
    }
    if (p.at_punct('=')) {
      if (param.kind == GenericParam::Kind::Lifetime) return p.fail("`,` or `>`");
      p.bump();
      FIELDOPS_TRY(param.default_value, p.scan(kDefault));
    }
    g.params.push_back(moved(param));
    if (p.at_punct(',')) {
      p.bump();
    } else if (!p.at_punct('>')) {
      return p.fail("`,` or `>` after a generic parameter");
    }
  }
  g.gt_span = ts[p.bump()].span();
  return Done{};
}

// `where` and its predicates, if a where clause starts at p: up to the
// item's body or the ";" after a tuple struct's fields.
Outcome<Done> where_clause(Parser& p, GenericParams& g) {
  if (!p.at_ident("where")) return Done{};
  auto begin = uint32_t(p.bump());
  FIELDOPS_TRY(TokenRange predicates, p.scan(kWhereClause));
  g.where_clause = TokenRange{begin, predicates.end};
  return Done{};
}

// The fields inside the group opened at `open`: `name: Type` entries for
// named fields, bare types for unnamed ones.
Outcome<Done> fields(const TokenStream& ts, size_t open, FieldsKind kind, FieldList& list) {
  list.kind = kind;
  list.fields = Vec<FieldDef>(ts.arena());
  Parser p(ts, open + 1, ts[open].close_index());
  while (!p.done()) {
    // Parsed in its place in the list: a failure drops the list with the rest.
    FieldDef& f = list.fields.emplace_back();
    f.attrs = TokenRange{uint32_t(p.pos()), uint32_t(p.pos())};
    if (p.at_punct('#')) {
      FIELDOPS_TRY(f.attrs, p.attrs());
    }
    f.vis = p.visibility();
    // Every field passes here: its tokens are checked in place, with no
    // Outcome made for each.
    if (kind == FieldsKind::Named) {
      if (!p.at_any_ident()) return p.fail("a field name");
      f.name.emplace(ident_at(ts, p.bump()));
      if (!p.at_punct(':')) return p.fail("`:` after a field name");
      p.bump();
    }
    FIELDOPS_TRY(f.ty, p.scan(kFieldType));
    if (!p.done()) {
      if (!p.at_punct(',')) return p.fail("`,` after a field");
      p.bump();
    }
  }
  return Done{};
}

Outcome<Done> variants(const TokenStream& ts, size_t open, Vec<VariantDef>& out) {
  out = Vec<VariantDef>(ts.arena());
  Parser p(ts, open + 1, ts[open].close_index());
  while (!p.done()) {
    // Parsed in its place in the list, as a field is.
    VariantDef& v = out.emplace_back();
    FIELDOPS_TRY(v.attrs, p.attrs());
    v.vis = p.visibility();
    FIELDOPS_TRY(size_t name, p.expect_ident("a variant name"));
    v.name = ident_at(ts, name);
    if (p.at_group(Delimiter::Parenthesis)) {
      FIELDOPS_CHECK_OK(fields(ts, p.bump(), FieldsKind::Unnamed, v.fields));
    } else if (p.at_group(Delimiter::Brace)) {
      FIELDOPS_CHECK_OK(fields(ts, p.bump(), FieldsKind::Named, v.fields));
    }
    if (p.at_punct('=')) {
      p.bump();
      FIELDOPS_TRY(v.discriminant, p.scan(kDiscriminant));
    }
    if (!p.done()) FIELDOPS_CHECK_OK(p.expect_punct(',', "`,` after a variant"));
  }
  return Done{};
}

Outcome<Done> parse_into(TypeDefinition& def) {
  const TokenStream& ts = def.tokens;
  GenericParams& g = def.generics;
  g.tokens = &ts;
  size_t begin = 0, end = ts.size();
  // An item handed over whole inside an invisible group.
  if (end > 0 && ts[0].is_group(Delimiter::None) && ts.next(0) == end) {
    begin = 1;
    end = ts[0].close_index();
  }
  Parser p(ts, begin, end);
  FIELDOPS_TRY(def.attrs, p.attrs());
  def.vis = p.visibility();
  if (p.at_ident("struct")) {
    def.body.kind = BodyKind::Struct;
  } else if (p.at_ident("enum")) {
    def.body.kind = BodyKind::Enum;
  } else if (p.at_ident("union")) {
    def.body.kind = BodyKind::Union;
  } else {
    return p.fail("`struct`, `enum` or `union`");
  }
  p.bump();
  FIELDOPS_TRY(size_t name, p.expect_ident("the name of the type"));
  def.name = ident_at(ts, name);
  if (p.at_punct('<')) FIELDOPS_CHECK_OK(generic_params(p, ts, g));

  switch (def.body.kind) {
    case BodyKind::Struct:
      if (p.at_group(Delimiter::Parenthesis)) {
        FIELDOPS_CHECK_OK(fields(ts, p.bump(), FieldsKind::Unnamed, def.body.fields));
        FIELDOPS_CHECK_OK(where_clause(p, g));
        FIELDOPS_CHECK_OK(p.expect_punct(';', "`;` after the fields of a tuple struct"));
        break;
      }
      FIELDOPS_CHECK_OK(where_clause(p, g));
      if (p.at_group(Delimiter::Brace)) {
        FIELDOPS_CHECK_OK(fields(ts, p.bump(), FieldsKind::Named, def.body.fields));
      } else if (p.at_punct(';')) {
        p.bump();
        def.body.fields.kind = FieldsKind::Unit;
      } else {
        return p.fail(g.where_clause.empty() ? "`{`, `(`, `;` or `where`" : "`{` or `;`");
      }
      break;
    case BodyKind::Enum:
      FIELDOPS_CHECK_OK(where_clause(p, g));
      if (!p.at_group(Delimiter::Brace)) return p.fail("`{` and the variants of the enum");
      FIELDOPS_CHECK_OK(variants(ts, p.bump(), def.body.variants));
      break;
    case BodyKind::Union:
      FIELDOPS_CHECK_OK(where_clause(p, g));
      if (!p.at_group(Delimiter::Brace)) return p.fail("`{` and the fields of the union");
      FIELDOPS_CHECK_OK(fields(ts, p.bump(), FieldsKind::Named, def.body.fields));
      break;
  }
  if (!p.done()) return p.fail("end of input after the type definition");
  return Done{};
}

// `::`, if one starts at p; a joint ":" without the second is an error.
Outcome<bool> path_sep(Parser& p) {
  if (!p.at_punct(':') || !p.tok().joint()) return false;
  p.bump();
  FIELDOPS_CHECK_OK(p.expect_punct(':', "`::`"));
  return true;
}

// The path of a trait bound: an optional leading "::", segments joined by
// "::", each with optional generic arguments `<…>` or `(…) -> T`.
Outcome<Done> trait_path(Parser& p) {
  FIELDOPS_CHECK_OK(path_sep(p));
  while (true) {
    FIELDOPS_CHECK_OK(p.expect_ident("a path segment of a trait bound"));
    FIELDOPS_TRY(bool sep, path_sep(p));
    if (p.at_punct('<')) {
      p.bump();
      FIELDOPS_CHECK_OK(p.scan(kAngleArgs));
      FIELDOPS_CHECK_OK(p.expect_punct('>', "`>`"));
      FIELDOPS_TRY(sep, path_sep(p));
    } else if (!sep && p.at_group(Delimiter::Parenthesis)) {
      p.bump();
      if (p.at_punct('-')) {
        p.bump();
        FIELDOPS_CHECK_OK(p.expect_punct('>', "`->`"));
        FIELDOPS_CHECK_OK(p.scan(kReturnType));
      }
    }
    if (!sep) return Done{};
  }
}

Outcome<Done> type_param_bound(Parser& p) {
  if (p.done()) return p.fail("a bound");
  if (p.at_lifetime()) {
    p.bump();
    p.bump();
  } else if (p.at_group(Delimiter::Parenthesis)) {
    p.bump();  // a parenthesized bound, e.g. `(?Sized)`
  } else {
    if (p.at_punct('?') || p.at_punct('~')) p.bump();
    if (p.at_ident("const")) p.bump();
    if (p.at_ident("for")) {
      p.bump();
      if (!p.at_punct('<')) return p.fail("`<` after `for`");
      p.bump();
      FIELDOPS_CHECK_OK(p.scan(kForLifetimes));
      FIELDOPS_CHECK_OK(p.expect_punct('>', "`>`"));
    }
    FIELDOPS_CHECK_OK(trait_path(p));
  }
  if (!p.done()) return p.fail("end of the bound");
  return Done{};
}

}  // namespace

Outcome<TypeDefinition> parse_type_definition(TokenStream&& tokens) {
  // Built in the Outcome it returns, a failure included.
  Outcome<TypeDefinition> def(InPlace{});
  def->tokens = moved(tokens);
  Outcome<Done> parsed = parse_into(*def);
  if (!parsed.ok()) def = parsed.take_failure();
  return def;
}

Outcome<TokenStream> parse_type_param_bound(const TokenStream& ts) {
  Parser p(ts, 0, ts.size());
  FIELDOPS_CHECK_OK(type_param_bound(p));
  return ts;
}

}  // namespace fieldops
