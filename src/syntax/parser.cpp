// The derive-input parser.
//
// Every walk here is a loop over the token trees of one level: groups are
// skipped in one step through their Close link, and angle brackets, which are
// plain punctuation, are counted. Nothing recurses on the input's nesting.
#include "syntax/parser.h"

#include "engine/check.h"

namespace fieldops {
namespace {

// Thrown inside the parser only; parse_* turn it into an Outcome.
struct SyntaxError {
  String message;
};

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
    return at_punct('\'') && tok().joint() && pos_ + 1 < end_ &&
           ts_[pos_ + 1].kind == TokenKind::Ident;
  }
  // A `$lt:lifetime` capture: an invisible group holding exactly a lifetime.
  bool at_captured_lifetime() const {
    if (!at_group(Delimiter::None)) return false;
    size_t inner = pos_ + 1;
    return tok().a == inner + 2 && ts_[inner].is_punct('\'') && ts_[inner].joint() &&
           ts_[inner + 1].kind == TokenKind::Ident;
  }
  bool at_any_ident() const { return !done() && tok().kind == TokenKind::Ident; }

  [[noreturn]] void fail(const char* expected) const {
    String message("expected ");
    message.append(expected).append(", found ").append(describe());
    throw SyntaxError{moved(message)};
  }

  String describe() const {
    if (done()) return "end of input";
    const Token& t = tok();
    switch (t.kind) {
      case TokenKind::Ident:
        return format1(t.raw() ? "`r#{}`" : "`{}`", ts_.text(t));
      case TokenKind::Punct:
        return format1("`{}`", Str(&t.ch, 1));
      case TokenKind::Literal:
        return format1("literal `{}`", ts_.text(t));
      case TokenKind::Open:
        switch (t.delimiter()) {
          case Delimiter::Parenthesis: return "`(`";
          case Delimiter::Brace: return "`{`";
          case Delimiter::Bracket: return "`[`";
          case Delimiter::None: return "a macro-generated group";
        }
        break;
      case TokenKind::Close:
        break;
    }
    return "a token";
  }

  void expect_punct(char c, const char* what) {
    if (!at_punct(c)) fail(what);
    bump();
  }

  size_t expect_ident(const char* what) {
    if (!at_any_ident()) fail(what);
    return bump();
  }

  // Outer attributes: `#` followed by a bracket group, any number of times.
  TokenRange attrs() {
    auto begin = uint32_t(pos_);
    while (at_punct('#')) {
      size_t save = pos_;
      bump();
      if (!at_group(Delimiter::Bracket)) {
        pos_ = save;
        fail("`[` after `#` of an attribute");
      }
      bump();
    }
    return TokenRange{begin, uint32_t(pos_)};
  }

  // `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`, or a
  // macro-generated group holding a visibility (possibly empty). A
  // parenthesis group after `pub` that is none of these is a tuple field's type.
  TokenRange visibility() {
    auto begin = uint32_t(pos_);
    if (at_group(Delimiter::None)) {
      size_t inner = pos_ + 1, close = tok().a;
      if (inner == close || ts_.is_ident(inner, "pub")) bump();
    } else if (at_ident("pub")) {
      bump();
      if (at_group(Delimiter::Parenthesis)) {
        size_t inner = pos_ + 1, close = tok().a;
        bool one = inner < close && ts_.next(inner) == close;
        bool restricted = (one && (ts_.is_ident(inner, "crate") || ts_.is_ident(inner, "self") ||
                                   ts_.is_ident(inner, "super"))) ||
                          ts_.is_ident(inner, "in");
        if (restricted) bump();
      }
    }
    return TokenRange{begin, uint32_t(pos_)};
  }

  // Is the token at i the ">" of "->"?
  bool is_arrow_head(size_t i) const { return i > 0 && ts_[i - 1].is_punct('-') && ts_[i - 1].joint(); }

  // Skips the trees of a type or bound list up to the first tree at angle
  // depth 0 that is one of the characters in `stops`. A ">" at depth 0 stops
  // when '>' is in `stops`, and otherwise is an error.
  TokenRange type_like(Str stops, const char* what) {
    auto begin = uint32_t(pos_);
    size_t depth = 0;
    while (!done()) {
      const Token& t = tok();
      if (t.kind == TokenKind::Punct) {
        // No type holds a ";" outside a group: stop there and let the caller
        // say what it expected.
        if (depth == 0 && t.ch == ';') break;
        if (depth == 0 && stops.contains(t.ch) &&
            !(t.ch == '>' && is_arrow_head(pos_)))
          break;
        if (t.ch == '<') {
          ++depth;
        } else if (t.ch == '>' && !is_arrow_head(pos_)) {
          if (depth == 0) fail(what);
          --depth;
        }
      }
      bump();
    }
    if (depth != 0) throw SyntaxError{String("unclosed `<` in ") + Str(what)};
    return TokenRange{begin, uint32_t(pos_)};
  }

  // A discriminant expression, up to a "," that stands outside any group and
  // any generic argument list (`Foo::<A, B>::X` keeps its comma, and so does
  // the type of a cast, `x as Alias<A, B>`, where no turbofish is needed).
  TokenRange expression() {
    auto begin = uint32_t(pos_);
    size_t depth = 0;
    bool operand_end = false;  // the previous tree ends an operand
    // Where the type after `as` stands: at its start (after `as`, `&`, `*`
    // or a lifetime) or inside its path; there a `<` opens generic arguments.
    enum class Cast { None, Start, Path } cast = Cast::None;
    while (!done()) {
      const Token& t = tok();
      if (depth == 0 && t.is_punct(',')) break;
      bool ends_operand = true;
      if (t.kind == TokenKind::Punct) {
        ends_operand = false;
        bool after_path_sep = pos_ >= begin + 2 && ts_[pos_ - 1].is_punct(':') &&
                              ts_[pos_ - 2].is_punct(':') && ts_[pos_ - 2].joint();
        // The second character of an operator such as `<<` or `=<`.
        bool continues_op = pos_ > begin && ts_[pos_ - 1].joint();
        if (t.ch == '<' &&
            (depth > 0 || after_path_sep || cast != Cast::None || (!operand_end && !continues_op))) {
          ++depth;
        } else if (t.ch == '>' && depth > 0 && !is_arrow_head(pos_)) {
          --depth;
          ends_operand = true;
        } else if (depth == 0) {
          bool starts_type = (t.ch == '&' || t.ch == '*' || t.ch == '\'') && cast == Cast::Start;
          if (starts_type) {
            cast = Cast::Start;
          } else if (t.ch == ':' && cast != Cast::None) {
            cast = Cast::Path;
          } else {
            cast = Cast::None;
          }
        }
      } else if (t.kind == TokenKind::Ident && ts_.is_ident(pos_, "as")) {
        ends_operand = false;
        if (depth == 0) cast = Cast::Start;
      } else if (depth == 0) {
        cast = t.kind == TokenKind::Ident && cast != Cast::None ? Cast::Path : Cast::None;
      }
      operand_end = ends_operand;
      bump();
    }
    if (pos_ == begin) fail("an expression after `=`");
    return TokenRange{begin, uint32_t(pos_)};
  }

 private:
  const TokenStream& ts_;
  size_t pos_;
  size_t end_;
};

TokenStream copy_range(const TokenStream& ts, TokenRange r) {
  TokenStream out;
  out.append(ts, r.begin, r.end);
  return out;
}

// A parameter's bounds or type, `r`, with p just after them. When a default's
// "=" follows and their last punctuation was joined to it (`Item = u8>= X`
// comes as a joint ">" and "="), the copy ends it alone: the impl generics
// drop the default, and a joint ">" or "-" before the "," or ">" that follows
// there would make one token of the two (`>>`, `->`).
TokenStream copy_bounds(const Parser& p, const TokenStream& ts, TokenRange r) {
  if (r.empty() || !p.at_punct('=') || !ts[r.end - 1].joint()) return copy_range(ts, r);
  TokenStream out;
  out.append(ts, r.begin, r.end - 1);
  out.push_punct(ts[r.end - 1].ch, Spacing::Alone, ts[r.end - 1].span);
  return out;
}

// `<` params `>`, the "<" already at p.
void generic_params(Parser& p, const TokenStream& ts, GenericParams& g) {
  g.lt_span = ts[p.bump()].span;
  while (!p.at_punct('>')) {
    GenericParam param;
    param.attrs = copy_range(ts, p.attrs());
    if (p.at_lifetime() || p.at_captured_lifetime()) {
      param.kind = GenericParam::Kind::Lifetime;
      size_t at = p.pos();
      if (p.at_lifetime()) p.bump();
      p.bump();
      param.name.append(ts, at, p.pos());
      if (p.at_punct(':')) {
        param.colon.append_tree(ts, p.bump());
        param.bounds = copy_range(ts, p.type_like(",>", "lifetime bounds"));
      }
    } else if (p.at_ident("const")) {
      param.kind = GenericParam::Kind::Const;
      param.const_kw.append_tree(ts, p.bump());
      param.name.append_tree(ts, p.expect_ident("the name of a const parameter"));
      if (!p.at_punct(':')) p.fail("`:` and the type of a const parameter");
      param.colon.append_tree(ts, p.bump());
      TokenRange ty = p.type_like(",>=", "the type of a const parameter");
      if (ty.empty()) p.fail("the type of a const parameter");
      param.bounds = copy_bounds(p, ts, ty);
    } else if (p.at_any_ident()) {
      param.kind = GenericParam::Kind::Type;
      param.name.append_tree(ts, p.bump());
      if (p.at_punct(':')) {
        param.colon.append_tree(ts, p.bump());
        param.bounds = copy_bounds(p, ts, p.type_like(",>=", "type parameter bounds"));
      }
    } else {
      p.fail("a generic parameter (a lifetime, a type parameter or `const`)");
    }
    if (p.at_punct('=')) {
      if (param.kind == GenericParam::Kind::Lifetime) p.fail("`,` or `>`");
      param.eq.append_tree(ts, p.bump());
      TokenRange def = p.type_like(",>", "the default of a generic parameter");
      if (def.empty()) p.fail("a default after `=`");
      param.default_value = copy_range(ts, def);
    }
    g.params.push_back(moved(param));
    if (p.at_punct(',')) {
      p.bump();
    } else if (!p.at_punct('>')) {
      p.fail("`,` or `>` after a generic parameter");
    }
  }
  g.gt_span = ts[p.bump()].span;
}

// True when the tree at `i` comes right after the `!` of a macro called in
// type position, `name! { … }`, in trees from `first` on: a `!` right after a
// name that is neither a keyword before a type (`&mut !`, `*const !`) nor a
// lifetime's (`&'a !`). A brace group there is the macro's, not the body.
bool after_macro_bang(const TokenStream& ts, size_t first, size_t i) {
  if (i < first + 2 || !ts[i - 1].is_punct('!') || ts[i - 2].kind != TokenKind::Ident) return false;
  if (ts.is_ident(i - 2, "mut") || ts.is_ident(i - 2, "const")) return false;
  return !(i >= first + 3 && ts[i - 3].is_punct('\'') && ts[i - 3].joint());
}

// `where` and its predicates, up to the first brace group or ";" outside any
// angle brackets. The braces of a macro in type position (`where m! { … }:
// Copy`) are not the item's body.
void where_clause(Parser& p, const TokenStream& ts, GenericParams& g) {
  auto begin = uint32_t(p.pos());
  p.bump();
  size_t depth = 0;
  while (!p.done()) {
    const Token& t = p.tok();
    bool body = t.is_group(Delimiter::Brace) && !after_macro_bang(ts, begin + 1, p.pos());
    if (depth == 0 && (body || t.is_punct(';'))) break;
    if (t.is_punct('<')) {
      ++depth;
    } else if (t.is_punct('>') && !p.is_arrow_head(p.pos())) {
      if (depth == 0) p.fail("a where predicate");
      --depth;
    }
    p.bump();
  }
  if (depth != 0) throw SyntaxError{"unclosed `<` in the where clause"};
  // `where T!;` calls no macro; copied before the impl's body, the `!` would
  // make that body the arguments of one.
  if (!p.done() && after_macro_bang(ts, begin + 1, p.pos())) p.fail("`(`, `[` or `{` after `!`");
  g.where_clause = copy_range(ts, TokenRange{begin, uint32_t(p.pos())});
}

// The fields inside the group opened at `open`: `name: Type` entries for
// named fields, bare types for unnamed ones.
void fields(const TokenStream& ts, size_t open, FieldsKind kind, FieldList& list) {
  list.kind = kind;
  Parser p(ts, open + 1, ts[open].a);
  while (!p.done()) {
    FieldDef f;
    f.attrs = p.attrs();
    f.vis = p.visibility();
    if (kind == FieldsKind::Named) {
      f.name = ident_at(ts, p.expect_ident("a field name"));
      p.expect_punct(':', "`:` after a field name");
    }
    f.ty = p.type_like(",", "a field type");
    if (f.ty.empty()) p.fail("a field type");
    list.fields.push_back(moved(f));
    if (!p.done()) p.expect_punct(',', "`,` after a field");
  }
}

void variants(const TokenStream& ts, size_t open, Vec<VariantDef>& out) {
  Parser p(ts, open + 1, ts[open].a);
  while (!p.done()) {
    VariantDef v;
    v.attrs = p.attrs();
    v.vis = p.visibility();
    v.name = ident_at(ts, p.expect_ident("a variant name"));
    if (p.at_group(Delimiter::Parenthesis)) {
      fields(ts, p.bump(), FieldsKind::Unnamed, v.fields);
    } else if (p.at_group(Delimiter::Brace)) {
      fields(ts, p.bump(), FieldsKind::Named, v.fields);
    }
    if (p.at_punct('=')) {
      p.bump();
      v.discriminant = p.expression();
    }
    out.push_back(moved(v));
    if (!p.done()) p.expect_punct(',', "`,` after a variant");
  }
}

void parse_into(TypeDefinition& def) {
  const TokenStream& ts = def.tokens;
  size_t begin = 0, end = ts.size();
  // An item handed over whole inside an invisible group.
  if (end > 0 && ts[0].is_group(Delimiter::None) && ts.next(0) == end) {
    begin = 1;
    end = ts[0].a;
  }
  Parser p(ts, begin, end);
  def.attrs = p.attrs();
  def.vis = p.visibility();
  if (p.at_ident("struct")) {
    def.body.kind = BodyKind::Struct;
  } else if (p.at_ident("enum")) {
    def.body.kind = BodyKind::Enum;
  } else if (p.at_ident("union")) {
    def.body.kind = BodyKind::Union;
  } else {
    p.fail("`struct`, `enum` or `union`");
  }
  p.bump();
  def.name = ident_at(ts, p.expect_ident("the name of the type"));
  if (p.at_punct('<')) generic_params(p, ts, def.generics);

  switch (def.body.kind) {
    case BodyKind::Struct:
      if (p.at_group(Delimiter::Parenthesis)) {
        fields(ts, p.bump(), FieldsKind::Unnamed, def.body.fields);
        if (p.at_ident("where")) where_clause(p, ts, def.generics);
        p.expect_punct(';', "`;` after the fields of a tuple struct");
        break;
      }
      if (p.at_ident("where")) where_clause(p, ts, def.generics);
      if (p.at_group(Delimiter::Brace)) {
        fields(ts, p.bump(), FieldsKind::Named, def.body.fields);
      } else if (p.at_punct(';')) {
        p.bump();
        def.body.fields.kind = FieldsKind::Unit;
      } else {
        p.fail(def.generics.where_clause.empty() ? "`{`, `(`, `;` or `where`" : "`{` or `;`");
      }
      break;
    case BodyKind::Enum:
      if (p.at_ident("where")) where_clause(p, ts, def.generics);
      if (!p.at_group(Delimiter::Brace)) p.fail("`{` and the variants of the enum");
      variants(ts, p.bump(), def.body.variants);
      break;
    case BodyKind::Union:
      if (p.at_ident("where")) where_clause(p, ts, def.generics);
      if (!p.at_group(Delimiter::Brace)) p.fail("`{` and the fields of the union");
      fields(ts, p.bump(), FieldsKind::Named, def.body.fields);
      break;
  }
  if (!p.done()) p.fail("end of input after the type definition");
}

}  // namespace

Outcome<TypeDefinition> parse_type_definition(TokenStream tokens) {
  TypeDefinition def;
  def.tokens = moved(tokens);
  try {
    parse_into(def);
  } catch (SyntaxError& e) {
    return parse_failure(e.message);
  }
  return moved(def);
}

Outcome<TokenStream> parse_type_param_bound(const TokenStream& ts) {
  try {
    Parser p(ts, 0, ts.size());
    if (p.done()) p.fail("a bound");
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
        if (!p.at_punct('<')) p.fail("`<` after `for`");
        p.bump();
        p.type_like(">", "the lifetimes of `for<…>`");
        p.expect_punct('>', "`>`");
      }
      // A path: optional leading "::", segments joined by "::", each with
      // optional generic arguments `<…>` or `(…) -> T`.
      auto path_sep = [&] {
        if (p.at_punct(':') && p.tok().joint()) {
          p.bump();
          p.expect_punct(':', "`::`");
          return true;
        }
        return false;
      };
      path_sep();
      while (true) {
        p.expect_ident("a path segment of a trait bound");
        bool sep = path_sep();
        if (p.at_punct('<')) {
          p.bump();
          p.type_like(">", "generic arguments");
          p.expect_punct('>', "`>`");
          sep = path_sep();
        } else if (!sep && p.at_group(Delimiter::Parenthesis)) {
          p.bump();
          if (p.at_punct('-')) {
            p.bump();
            p.expect_punct('>', "`->`");
            if (p.type_like("", "a return type").empty()) p.fail("a return type");
          }
        }
        if (!sep) break;
      }
    }
    if (!p.done()) p.fail("end of the bound");
  } catch (SyntaxError& e) {
    return parse_failure(e.message);
  }
  return ts;
}

}  // namespace fieldops
