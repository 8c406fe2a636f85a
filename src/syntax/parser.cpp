// The derive-input parser: the skeleton of a definition.
//
// This file reads what the expanders look into (attributes, visibility, the
// name, generic parameters, fields and variants) and hands every piece they
// copy whole (types, bounds, where predicates, discriminants, defaults) to
// the grammar of grammar.cpp, which checks it and says where it ends; what
// follows each piece is then checked here. Every walk is a loop over the
// token trees of one level, nothing recurses on the input's nesting, and
// nothing is thrown: every step that can fail returns an Outcome. The lists
// of the definition live in the arena of its tokens.
#include "syntax/parser.h"

#include "syntax/grammar.h"

namespace fieldops {
namespace {

constexpr Region kAttributes{Form::Attributes, "an attribute", "an attribute", true};
constexpr Region kFieldType{Form::Type, "a field type", "a field type", false};
constexpr Region kTypeParamBounds{Form::Bounds, "type parameter bounds", "type parameter bounds",
                                  true};
constexpr Region kLifetimeBounds{Form::LifetimeBounds, "lifetime bounds", "lifetime bounds", true};
constexpr Region kConstType{Form::Type, "the type of a const parameter",
                            "the type of a const parameter", true};
constexpr Region kTypeDefault{Form::Type, "a default after `=`",
                              "the default of a generic parameter", true};
constexpr Region kConstDefault{Form::ConstArgument, "a default after `=`",
                               "the default of a generic parameter", true};
constexpr Region kWhereClause{Form::WherePredicates, "a where predicate", "the where clause",
                              false};
constexpr Region kExpression{Form::Expression, "an expression after `=`", "an expression", true};
constexpr Region kBound{Form::Bound, "a bound", "a bound", true};

class Parser {
 public:
  Parser(const TokenStream& ts, size_t begin, size_t end, GrammarStack& stack)
      : ts_(ts), pos_(begin), end_(end), stack_(stack) {}
  // A parser of the contents of the group opened at `open`.
  Parser within(size_t open) const {
    return Parser(ts_, open + 1, ts_[open].close_index(), stack_);
  }

  const TokenStream& tokens() const { return ts_; }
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

  // A name: an identifier that is no keyword, unless raw.
  bool at_name() const { return at_any_ident() && (tok().raw() || !is_keyword(ts_.text(pos_))); }
  Outcome<size_t> expect_name(const char* what) {
    if (!at_name()) return fail(what);
    return bump();
  }

  // Outer attributes, possibly none (most items and fields have none: no
  // grammar is started for them then).
  Outcome<TokenRange> attrs() {
    if (!at_punct('#')) return TokenRange{uint32_t(pos_), uint32_t(pos_)};
    return read(kAttributes);
  }

  // `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`, or a
  // macro-generated group holding a visibility (possibly empty). A
  // parenthesis group after `pub` that is none of these is a tuple field's type.
  Outcome<TokenRange> visibility() {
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
        if (one && (ts_.is_ident(inner, "crate") || ts_.is_ident(inner, "self") ||
                    ts_.is_ident(inner, "super"))) {
          bump();
        } else if (ts_.is_ident(inner, "in")) {
          Parser path = within(pos_);
          path.bump();  // `in`
          FIELDOPS_CHECK_OK(path.simple_path());
          if (!path.done()) return path.fail("`::` or `)` in the path of `pub(in …)`");
          bump();
        }
      }
    }
    return TokenRange{begin, uint32_t(pos_)};
  }

  // `::`? identifiers joined by `::`.
  Outcome<Done> simple_path() {
    if (at_path_sep()) bump(), bump();
    while (true) {
      if (!at_any_ident()) return fail("an identifier in a path");
      bump();
      if (!at_path_sep()) return Done{};
      bump(), bump();
    }
  }
  bool at_path_sep() const {
    return at_punct(':') && tok().joint() && pos_ + 1 < end_ && ts_[pos_ + 1].is_punct(':');
  }

  // One piece of `r`'s form from here; its end is checked by the caller.
  Outcome<TokenRange> read(const Region& r) {
    const auto begin = uint32_t(pos_);
    FIELDOPS_TRY(TokenIndex end,
                 read_form(ts_, TokenIndex{begin}, TokenIndex{uint32_t(end_)}, r, stack_));
    pos_ = end;
    return TokenRange{begin, uint32_t(pos_)};
  }

 private:
  String describe() const { return done() ? String("end of input") : describe_tree(ts_, pos_); }

  const TokenStream& ts_;
  size_t pos_;
  size_t end_;
  GrammarStack& stack_;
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
      if (!p.at_name()) return p.fail("the name of a const parameter");
    } else if (!p.at_name()) {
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
      FIELDOPS_TRY(param.bounds, p.read(*bounds));
    }
    if (p.at_punct('=')) {
      if (param.kind == GenericParam::Kind::Lifetime) return p.fail("`,` or `>`");
      p.bump();
      const Region& value = param.kind == GenericParam::Kind::Const ? kConstDefault : kTypeDefault;
      FIELDOPS_TRY(param.default_value, p.read(value));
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

// `where` and its predicates, if a where clause starts at p.
Outcome<Done> where_clause(Parser& p, GenericParams& g) {
  if (!p.at_ident("where")) return Done{};
  auto begin = uint32_t(p.bump());
  FIELDOPS_TRY(TokenRange predicates, p.read(kWhereClause));
  g.where_clause = TokenRange{begin, predicates.end};
  return Done{};
}

// The entries of the group opened at `open`, joined by `,` (a trailing one
// allowed): `entry(p, e)` reads one into `e`, a new element of `list` (so a
// failure drops the list with the rest). `after` names what a `,` follows.
template <typename T, typename Entry>
Outcome<Done> comma_list(const Parser& outer, size_t open, Vec<T>& list, const char* after,
                         Entry entry) {
  list = Vec<T>(outer.tokens().arena());
  Parser p = outer.within(open);
  while (!p.done()) {
    FIELDOPS_CHECK_OK(entry(p, list.emplace_back()));
    if (!p.done()) FIELDOPS_CHECK_OK(p.expect_punct(',', after));
  }
  return Done{};
}

// The fields inside the group opened at `open`: `name: Type` entries for
// named fields, bare types for unnamed ones; either may have a default
// value, `= expression`, which rustc parses and gates.
Outcome<Done> fields(const Parser& outer, size_t open, FieldsKind kind, FieldList& list) {
  const TokenStream& ts = outer.tokens();
  list.kind = kind;
  return comma_list(outer, open, list.fields, "`,` after a field",
                    [&](Parser& p, FieldDef& f) -> Outcome<Done> {
                      FIELDOPS_TRY(f.attrs, p.attrs());
                      FIELDOPS_TRY(f.vis, p.visibility());
                      if (kind == FieldsKind::Named) {
                        if (!p.at_any_ident()) return p.fail("a field name");
                        f.name.emplace(ident_at(ts, p.bump()));
                        if (!p.at_punct(':')) return p.fail("`:` after a field name");
                        p.bump();
                      }
                      FIELDOPS_TRY(f.ty, p.read(kFieldType));
                      if (p.at_punct('=')) {
                        p.bump();
                        FIELDOPS_CHECK_OK(p.read(kExpression));
                      }
                      return Done{};
                    });
}

Outcome<Done> variants(const Parser& outer, size_t open, Vec<VariantDef>& out) {
  const TokenStream& ts = outer.tokens();
  return comma_list(outer, open, out, "`,` after a variant",
                    [&](Parser& p, VariantDef& v) -> Outcome<Done> {
                      FIELDOPS_TRY(v.attrs, p.attrs());
                      FIELDOPS_TRY(v.vis, p.visibility());
                      FIELDOPS_TRY(size_t name, p.expect_name("a variant name"));
                      v.name = ident_at(ts, name);
                      if (p.at_group(Delimiter::Parenthesis)) {
                        FIELDOPS_CHECK_OK(fields(p, p.bump(), FieldsKind::Unnamed, v.fields));
                      } else if (p.at_group(Delimiter::Brace)) {
                        FIELDOPS_CHECK_OK(fields(p, p.bump(), FieldsKind::Named, v.fields));
                      }
                      if (p.at_punct('=')) {
                        p.bump();
                        FIELDOPS_TRY(v.discriminant, p.read(kExpression));
                      }
                      return Done{};
                    });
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
  GrammarStack stack(ts.arena());
  Parser p(ts, begin, end, stack);
  FIELDOPS_TRY(def.attrs, p.attrs());
  FIELDOPS_TRY(def.vis, p.visibility());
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
  FIELDOPS_TRY(size_t name, p.expect_name("the name of the type"));
  def.name = ident_at(ts, name);
  if (p.at_punct('<')) FIELDOPS_CHECK_OK(generic_params(p, ts, g));

  switch (def.body.kind) {
    case BodyKind::Struct:
      if (p.at_group(Delimiter::Parenthesis)) {
        FIELDOPS_CHECK_OK(fields(p, p.bump(), FieldsKind::Unnamed, def.body.fields));
        FIELDOPS_CHECK_OK(where_clause(p, g));
        FIELDOPS_CHECK_OK(p.expect_punct(';', "`;` after the fields of a tuple struct"));
        break;
      }
      FIELDOPS_CHECK_OK(where_clause(p, g));
      if (p.at_group(Delimiter::Brace)) {
        FIELDOPS_CHECK_OK(fields(p, p.bump(), FieldsKind::Named, def.body.fields));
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
      FIELDOPS_CHECK_OK(variants(p, p.bump(), def.body.variants));
      break;
    case BodyKind::Union:
      FIELDOPS_CHECK_OK(where_clause(p, g));
      if (!p.at_group(Delimiter::Brace)) return p.fail("`{` and the fields of the union");
      FIELDOPS_CHECK_OK(fields(p, p.bump(), FieldsKind::Named, def.body.fields));
      break;
  }
  if (!p.done()) return p.fail("end of input after the type definition");
  return Done{};
}

}  // namespace

namespace {

// Whether `s` is one of the words of `list`, which ends in nullptr.
bool one_of(Str s, const char* const* list) {
  for (; *list; ++list)
    if (s == Str(*list)) return true;
  return false;
}

}  // namespace

bool is_keyword(Str s) {
  // Strict and reserved keywords, by their first letter; all have 2 to 8.
  static constexpr const char* a[] = {"as", "async", "await", "abstract", nullptr};
  static constexpr const char* b[] = {"break", "become", "box", nullptr};
  static constexpr const char* c[] = {"const", "continue", "crate", nullptr};
  static constexpr const char* d[] = {"dyn", "do", nullptr};
  static constexpr const char* e[] = {"else", "enum", "extern", nullptr};
  static constexpr const char* f[] = {"false", "fn", "for", "final", nullptr};
  static constexpr const char* i[] = {"if", "impl", "in", nullptr};
  static constexpr const char* l[] = {"let", "loop", nullptr};
  static constexpr const char* m[] = {"match", "mod", "move", "mut", "macro", nullptr};
  static constexpr const char* o[] = {"override", nullptr};
  static constexpr const char* p[] = {"pub", "priv", nullptr};
  static constexpr const char* r[] = {"ref", "return", nullptr};
  static constexpr const char* s_[] = {"self", "static", "struct", "super", nullptr};
  static constexpr const char* t[] = {"trait", "true", "type", "typeof", "try", nullptr};
  static constexpr const char* u[] = {"unsafe", "use", "unsized", nullptr};
  static constexpr const char* v[] = {"virtual", nullptr};
  static constexpr const char* w[] = {"where", "while", nullptr};
  static constexpr const char* y[] = {"yield", nullptr};
  static constexpr const char* upper_s[] = {"Self", nullptr};
  if (s.size() < 2 || s.size() > 8) return false;
  switch (s[0]) {
    case 'a':
      return one_of(s, a);
    case 'b':
      return one_of(s, b);
    case 'c':
      return one_of(s, c);
    case 'd':
      return one_of(s, d);
    case 'e':
      return one_of(s, e);
    case 'f':
      return one_of(s, f);
    case 'i':
      return one_of(s, i);
    case 'l':
      return one_of(s, l);
    case 'm':
      return one_of(s, m);
    case 'o':
      return one_of(s, o);
    case 'p':
      return one_of(s, p);
    case 'r':
      return one_of(s, r);
    case 's':
      return one_of(s, s_);
    case 't':
      return one_of(s, t);
    case 'u':
      return one_of(s, u);
    case 'v':
      return one_of(s, v);
    case 'w':
      return one_of(s, w);
    case 'y':
      return one_of(s, y);
    case 'S':
      return one_of(s, upper_s);
    default:
      return false;
  }
}

String describe_tree(const TokenStream& ts, size_t at) {
  const Token& t = ts[at];
  switch (t.kind()) {
    case TokenKind::Ident:
      return format1(t.raw() ? "`r#{}`" : "`{}`", ts.text(t));
    case TokenKind::Punct: {
      const char c = t.punct_char();
      if (c == '\'' && t.joint() && at + 1 < ts.size() && ts[at + 1].is_ident())
        return format1("lifetime `'{}`", ts.text(at + 1));
      return format1("`{}`", Str(&c, 1));
    }
    case TokenKind::Literal:
      return format1(t.shortened() ? "literal `{}…` (shortened)" : "literal `{}`", ts.text(t));
    case TokenKind::Open:
    case TokenKind::Close: {
      static constexpr const char* kOpen[] = {"`(`", "`{`", "`[`", "a macro-generated group"};
      static constexpr const char* kClose[] = {"`)`", "`}`", "`]`",
                                               "the end of a macro-generated group"};
      const auto d = size_t(t.delimiter());
      return t.is_open() ? kOpen[d] : kClose[d];
    }
  }
  return "a token";
}

Outcome<TypeDefinition> parse_type_definition(TokenStream&& tokens) {
  // Built in the Outcome it returns, a failure included.
  Outcome<TypeDefinition> def(InPlace{});
  def->tokens = moved(tokens);
  Outcome<Done> parsed = parse_into(*def);
  if (!parsed.ok()) def = parsed.take_failure();
  return def;
}

Outcome<Done> check_type_param_bound(const TokenStream& ts) {
  GrammarStack stack(ts.arena());
  Parser p(ts, 0, ts.size(), stack);
  if (p.done()) return p.fail("a bound");
  FIELDOPS_CHECK_OK(p.read(kBound));
  if (!p.done()) return p.fail("end of the bound");
  return Done{};
}

}  // namespace fieldops
