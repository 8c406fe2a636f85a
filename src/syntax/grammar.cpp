// Types, bounds, where predicates and expressions, read by a pushdown
// machine.
//
// Each grammar rule is a function of its frame's step: it reads tokens, and
// to read a nested rule it sets the step to resume at and pushes the rule's
// frame. A rule that ends pops its frame; one that ends by reading another
// rule replaces its frame with that rule's. Entering a group pushes a Close
// frame that holds the range outside it, so the rules inside see the group's
// contents as their whole range. The stack lives in the arena of the tokens
// and grows with the input's nesting; the call stack never does.
//
// What is read and what is left to rustc: every token outside the groups
// below is read by a rule, and a rule ends at the first token that cannot
// continue it. The contents of macro calls are the macro's, and are skipped.
// So are patterns, which have a grammar of their own that no derive looks
// into (a `let`'s, a closure's parameters, a `for` loop's, a match arm's up
// to its `=>`), and a block from its first item on, but for `const` and
// `static` items (an item in a block is a whole item of its own).
#include "syntax/grammar.h"

namespace fieldops {
namespace {

// Words that start an item inside a block.
bool starts_item(Str s) {
  static constexpr const char* kItems[] = {"fn",     "struct", "enum",       "union", "use",
                                           "static", "impl",   "trait",      "mod",   "type",
                                           "extern", "pub",    "macro_rules"};
  for (const char* k : kItems)
    if (s == Str(k)) return true;
  return false;
}

enum class Rule : uint8_t {
  Attributes,
  Attribute,
  Type,
  TypeList,
  ArrayType,
  FnPointer,
  Path,
  GenericArgs,
  Argument,
  Binder,
  Bounds,
  Where,
  Expr,
  Operand,
  ExprList,
  StructFields,
  ArrayExpr,
  Block,
  If,
  Match,
  Arms,
  Loop,
  Closure,
  Close,
};

// Frame flags.
enum : uint16_t {
  kNoPlus = 1,         // Type: no `+` bounds after it (behind `&`, `*`, `as`, `->`)
  kExprPath = 2,       // Path: in an expression, `<` opens arguments only after `::`
  kNoStruct = 4,       // Expr: a brace group after a path is the block that follows
  kLifetimesOnly = 8,  // Bounds: lifetimes only
  kOneBound = 16,      // Bounds: one bound, no `+`
  kFnParams = 32,      // TypeList: a fn pointer's parameters, names and `...` allowed
  kConstOnly = 64,     // Argument: a const parameter's default, no type
  kTraitOnly = 128,    // Bounds: one trait bound (inside parentheses)
  kParams = 256,       // TypeList: parameters (of a fn pointer or `Fn(…)`): `self` is none
};

}  // namespace

struct GrammarFrame {
  Rule rule;
  uint8_t step;
  uint16_t flags;
  // A rule's own note. Close: the range's end outside the group; Type: where
  // the type began; GenericArgs: where the argument began; Expr: 1 after a
  // comparison.
  uint32_t mark;
};

namespace {

using Frame = GrammarFrame;

class Grammar {
 public:
  Grammar(const TokenStream& ts, size_t begin, size_t end, const Region& r, Vec<Frame>& stack)
      : ts_(ts),
        pos_(begin),
        end_(end),
        begin_(begin),
        outer_end_(end),
        region_(r),
        stack_(stack) {}

  Outcome<TokenIndex> run() {
    switch (region_.form) {
      case Form::Attributes:
        call(Rule::Attributes);
        break;
      case Form::Type:
        call(Rule::Type);
        break;
      case Form::Bound:
        call(Rule::Bounds, kOneBound);
        break;
      case Form::Bounds:
        call(Rule::Bounds);
        break;
      case Form::LifetimeBounds:
        call(Rule::Bounds, kLifetimesOnly);
        break;
      case Form::Expression:
        call(Rule::Expr);
        break;
      case Form::WherePredicates:
        call(Rule::Where);
        break;
      case Form::ConstArgument:
        call(Rule::Argument, kConstOnly);
        break;
    }
    while (!stack_.empty()) FIELDOPS_CHECK_OK(step(stack_.size() - 1));
    if (!region_.angle_follows && at_punct('>')) return failure(region_.expected);
    return TokenIndex{uint32_t(pos_)};
  }

 private:
  // --- positions and tokens
  bool done() const { return pos_ >= end_; }
  const Token& tok() const { return ts_[pos_]; }
  void bump() { pos_ = ts_.next(pos_); }
  void bump(size_t n) {
    while (n--) bump();
  }
  bool at_punct(char c) const { return !done() && tok().is_punct(c); }
  bool at_ident(Str s) const { return !done() && ts_.is_ident(pos_, s); }
  bool at_group(Delimiter d) const { return !done() && tok().is_group(d); }
  bool at_literal() const { return !done() && tok().kind() == TokenKind::Literal; }
  // The punctuation after the one here when the two are joined, else 0.
  char joined(size_t at) const {
    if (at + 1 >= end_ || !ts_[at].joint() || ts_[at + 1].kind() != TokenKind::Punct) return 0;
    return ts_[at + 1].punct_char();
  }
  // A lifetime: a joint `'` and an identifier, or a `$lt:lifetime` capture
  // (an invisible group holding exactly that).
  bool at_lifetime() const {
    if (at_group(Delimiter::None)) {
      const size_t inner = pos_ + 1;
      return tok().close_index() == inner + 2 && ts_[inner].is_punct('\'') && ts_[inner].joint() &&
             ts_[inner + 1].is_ident();
    }
    return at_punct('\'') && tok().joint() && pos_ + 1 < end_ && ts_[pos_ + 1].is_ident();
  }
  void bump_lifetime() { bump(tok().is_open() ? 1 : 2); }
  bool at_path_sep() const { return at_punct(':') && joined(pos_) == ':'; }
  bool at_lone_colon() const { return at_punct(':') && joined(pos_) != ':'; }
  bool at_arrow() const { return at_punct('-') && joined(pos_) == '>'; }
  // A `!` that calls a macro, not the head of `!=`.
  bool at_macro_bang() const { return at_punct('!') && joined(pos_) != '='; }
  // `=` alone: not `==`, and not the head of `=>`.
  bool at_lone_equals() const {
    return at_punct('=') && joined(pos_) != '=' && joined(pos_) != '>';
  }
  // An identifier that can be a path segment.
  bool at_segment() const {
    if (done() || !tok().is_ident()) return false;
    if (tok().raw()) return true;
    const Str s = ts_.text(pos_);
    if (!is_keyword(s)) return s != Str("_");
    return s == Str("self") || s == Str("Self") || s == Str("super") || s == Str("crate");
  }

  // --- the stack
  // Reads rule r from its step `step` (from its start unless a caller read
  // its first tokens).
  void call(Rule r, uint16_t flags = 0, uint32_t mark = 0, uint8_t step = 0) {
    stack_.push_back(Frame{r, step, flags, mark});
  }
  // Frame i resumes at `step` once what it pushes next has been read.
  void resume(size_t i, uint8_t step) { stack_[i].step = step; }
  void ret() { stack_.pop_back(); }
  // The running rule ends here.
  Outcome<Done> end() {
    ret();
    return Done{};
  }
  // Frame i ends by reading rule r.
  void become(size_t i, Rule r, uint16_t flags = 0) { stack_[i] = Frame{r, 0, flags, 0}; }
  // Enters the group here; frame i resumes at `step` after it.
  void enter(size_t i, uint8_t step) {
    resume(i, step);
    stack_.push_back(Frame{Rule::Close, 0, 0, uint32_t(end_)});
    end_ = ts_[pos_].close_index();
    pos_ += 1;
  }

  // --- failures
  String describe() const {
    if (pos_ >= outer_end_) return "end of input";
    if (done()) return describe_at(end_);
    return describe_at(pos_);
  }
  String describe_at(size_t at) const { return describe_tree(ts_, at); }
  // The failures return the Outcome of a step, made here once.
  Outcome<Done> fail(Str expected) const { return failure(expected); }
  Failure failure(Str expected) const {
    String message("expected ");
    message.append(expected).append(", found ").append(describe());
    return parse_failure(message);
  }
  // What is missing: the region's own words when nothing of it was read.
  Outcome<Done> fail_start(const char* expected) const {
    return fail(pos_ == begin_ ? region_.expected : expected);
  }
  Outcome<Done> unclosed(char c) const {
    String message("unclosed `");
    message.append(Str(&c, 1)).append("` in ").append(region_.inside);
    return parse_failure(message);
  }
  // The closing delimiter of the group being read, for "expected `,` or `)`".
  const char* closer() const {
    if (end_ >= ts_.size() || !ts_[end_].is_close()) return "end of input";
    static constexpr const char* kClose[] = {"`)`", "`}`", "`]`", "the group's end"};
    return kClose[size_t(ts_[end_].delimiter())];
  }
  Outcome<Done> fail_list(const char* separator) const {
    String expected(separator);
    expected.append(" or ").append(closer());
    return fail(expected);
  }

  Outcome<Done> expect_group(Delimiter d, const char* what) {
    if (!at_group(d)) return fail(what);
    return Done{};
  }

  // Skips trees up to the first that `stop` accepts, at this level; false
  // when the range ends first.
  template <typename Stop>
  bool skip_to(Stop stop) {
    while (!done() && !stop()) bump();
    return !done();
  }

  Outcome<Done> step(size_t i) {
    switch (stack_[i].rule) {
      case Rule::Attributes:
        return attributes(i);
      case Rule::Attribute:
        return attribute(i);
      case Rule::Type:
        return type(i);
      case Rule::TypeList:
        return type_list(i);
      case Rule::ArrayType:
        return array_type(i);
      case Rule::FnPointer:
        return fn_pointer(i);
      case Rule::Path:
        return path(i);
      case Rule::GenericArgs:
        return generic_args(i);
      case Rule::Argument:
        return argument(i);
      case Rule::Binder:
        return binder(i);
      case Rule::Bounds:
        return bounds(i);
      case Rule::Where:
        return where(i);
      case Rule::Expr:
        return expr(i);
      case Rule::Operand:
        return operand(i);
      case Rule::ExprList:
        return expr_list(i);
      case Rule::StructFields:
        return struct_fields(i);
      case Rule::ArrayExpr:
        return array_expr(i);
      case Rule::Block:
        return block(i);
      case Rule::If:
        return if_expr(i);
      case Rule::Match:
        return match_expr(i);
      case Rule::Arms:
        return arms(i);
      case Rule::Loop:
        return loop_expr(i);
      case Rule::Closure:
        return closure(i);
      case Rule::Close:
        return close();
    }
    return Done{};
  }

  Outcome<Done> close() {
    if (!done()) return fail(closer());
    pos_ = end_ + 1;
    end_ = stack_.back().mark;
    return end();
  }

  // Outer attributes, `#[…]`, any number of them.
  Outcome<Done> attributes(size_t i) {
    if (!at_punct('#')) return end();
    bump();
    if (!at_group(Delimiter::Bracket)) {
      --pos_;
      return fail("`[` after `#` of an attribute");
    }
    enter(i, 0);
    call(Rule::Attribute);
    return Done{};
  }

  // Inside an attribute's brackets: `unsafe(…)` around the rest, or a path
  // and then nothing, a delimited group, or `=` and an expression.
  Outcome<Done> attribute(size_t i) {
    if (stack_[i].step == 1) return end();
    if (at_ident("unsafe") && pos_ + 1 < end_ && ts_[pos_ + 1].is_group(Delimiter::Parenthesis)) {
      bump();
      enter(i, 1);
      call(Rule::Attribute);
      return Done{};
    }
    if (at_path_sep()) bump(2);
    while (true) {
      // A `$m:meta` or `$p:path` capture stands for the whole or the path.
      if (at_group(Delimiter::None)) {
        bump();
        break;
      }
      if (done() || !tok().is_ident()) return fail("the path of an attribute");
      bump();
      if (!at_path_sep()) break;
      bump(2);
    }
    if (!done() && tok().is_open()) {
      bump();
    } else if (at_punct('=')) {
      bump();
      resume(i, 1);
      call(Rule::Expr);
      return Done{};
    }
    return end();  // the Close after it checks that the brackets end here
  }

  // A type. Steps: 0 its start; 1 after a parenthesised type; 2 after a
  // path; 3 after `for<…>`.
  Outcome<Done> type(size_t i) {
    const uint16_t flags = stack_[i].flags;
    const uint16_t one = (flags & kNoPlus) ? kOneBound : 0;
    switch (stack_[i].step) {
      case 0:
        if (done()) return fail_start("a type");
        stack_[i].mark = uint32_t(pos_);
        if (at_segment()) {
          bump();  // the path's first segment, maybe its only one
          resume(i, 2);
          if (path_goes_on(false)) call(Rule::Path, 0, 0, kAfterSegment);
        } else if (at_path_sep() || at_punct('<')) {
          resume(i, 2);
          call(Rule::Path);
        } else if (at_group(Delimiter::None) || at_punct('!') || at_ident("_")) {
          bump();
          ret();
        } else if (at_group(Delimiter::Parenthesis)) {
          enter(i, 1);
          call(Rule::TypeList);
        } else if (at_group(Delimiter::Bracket)) {
          enter(i, 4);
          call(Rule::ArrayType);
        } else if (at_punct('&')) {
          bump();
          if (at_lifetime()) bump_lifetime();
          if (at_ident("mut")) bump();
          become(i, Rule::Type, kNoPlus);
        } else if (at_punct('*')) {
          bump();
          if (!at_ident("const") && !at_ident("mut")) return fail("`const` or `mut` after `*`");
          bump();
          become(i, Rule::Type, kNoPlus);
        } else if ((at_lifetime() && pos_ + 2 < end_ && ts_[pos_ + 2].is_punct('+')) ||
                   at_punct('?') || at_punct('~') || at_ident("const") || at_ident("async")) {
          become(i, Rule::Bounds, one);  // a trait object without `dyn`
        } else if (at_ident("dyn") || at_ident("impl")) {
          bump();
          become(i, Rule::Bounds, one);
        } else if (at_ident("for")) {
          resume(i, 3);
          call(Rule::Binder);
        } else if (at_ident("unsafe") || at_ident("extern") || at_ident("fn")) {
          become(i, Rule::FnPointer);
        } else {
          return fail_start("a type");
        }
        return Done{};
      case 1:
      case 2:
        if (stack_[i].step == 2 && at_macro_bang()) {
          bump();
          if (done() || !tok().is_open()) return fail("`(`, `[` or `{` after `!`");
          bump();
          ret();
        } else if (!(flags & kNoPlus) && at_punct('+') && takes_bounds(i)) {
          bump();
          become(i, Rule::Bounds);
        } else {
          if (stack_[i].step == 2 && !ts_[stack_[i].mark].is_punct('<')) path_type_end_ = pos_;
          ret();
        }
        return Done{};
      case 3:
        if (at_ident("unsafe") || at_ident("extern") || at_ident("fn")) {
          become(i, Rule::FnPointer);
        } else {
          resume(i, 2);
          call(Rule::Path);
        }
        return Done{};
      default:
        return end();
    }
  }

  // Whether the type frame i read (a parenthesised type at step 1, a path at
  // step 2) can be the first bound of a trait object: a path can, but not a
  // qualified one, and so can a path in parentheses, alone.
  bool takes_bounds(size_t i) const {
    if (stack_[i].step == 2) return !ts_[stack_[i].mark].is_punct('<');
    const size_t close = pos_ - 1, open = ts_[close].open_index();
    if (path_type_end_ != close) return false;
    for (size_t k = open + 1; k < close; k = ts_.next(k))
      if (ts_[k].is_punct(',')) return false;
    return true;
  }

  // The types of a tuple, of a fn pointer's parameters or of a `Fn(…)`
  // bound, inside their parentheses.
  Outcome<Done> type_list(size_t i) {
    if (stack_[i].step == 1) {
      if (done()) return end();
      if (!at_punct(',')) return fail_list("`,`");
      bump();
    }
    if (done()) return end();
    if (stack_[i].flags & kFnParams) {
      if (at_punct('#')) {
        resume(i, 0);  // back here after them
        call(Rule::Attributes);
        return Done{};
      }
      if (at_punct('.') && joined(pos_) == '.' && joined(pos_ + 1) == '.') {
        bump(3);  // a variadic C function's `...`
        resume(i, 1);
        return Done{};
      }
      // A parameter's name: `name:`, `_:` or `mut name:`.
      size_t name = pos_;
      if (at_ident("mut")) name = ts_.next(name);
      if (name + 1 < end_ && ts_[name].is_ident() &&
          (ts_[name].raw() || !is_keyword(ts_.text(name))) && ts_[name + 1].is_punct(':') &&
          !(ts_[name + 1].joint() && name + 2 < end_ && ts_[name + 2].is_punct(':'))) {
        pos_ = name + 2;
      }
    }
    // rustc reads these as a function's parameters, where `self` is a
    // method's receiver.
    if ((stack_[i].flags & kParams) && at_ident("self") &&
        (pos_ + 1 == end_ || ts_[pos_ + 1].is_punct(',')))
      return fail("a parameter's type (`self` is a method's)");
    resume(i, 1);
    call(Rule::Type);
    return Done{};
  }

  // `[T]` or `[T; N]`, inside the brackets.
  Outcome<Done> array_type(size_t i) {
    switch (stack_[i].step) {
      case 0:
        resume(i, 1);
        call(Rule::Type);
        return Done{};
      case 1:
        if (done()) return end();
        if (!at_punct(';')) return fail_list("`;`");
        bump();
        resume(i, 2);
        call(Rule::Expr);
        return Done{};
      default:
        return end();
    }
  }

  // `for<…>`? `unsafe`? (`extern` "abi"?)? `fn` `(` parameters `)` (`->` T)?
  // (the binder read already).
  Outcome<Done> fn_pointer(size_t i) {
    if (stack_[i].step == 0) {
      if (at_ident("unsafe")) bump();
      if (at_ident("extern")) {
        bump();
        if (at_literal()) bump();
      }
      if (!at_ident("fn")) return fail("`fn`");
      bump();
      FIELDOPS_CHECK_OK(expect_group(Delimiter::Parenthesis, "`(` after `fn`"));
      enter(i, 1);
      call(Rule::TypeList, kFnParams | kParams);
      return Done{};
    }
    if (at_arrow()) {
      bump(2);
      become(i, Rule::Type, kNoPlus);
      return Done{};
    }
    return end();
  }

  // The step of a path after its first segment.
  static constexpr uint8_t kAfterSegment = 2;
  // Whether a path goes on after the segment before: with `::`, or in a
  // type with `<…>` or `(…)`.
  bool path_goes_on(bool expression) const {
    return at_path_sep() || (!expression && (at_punct('<') || at_group(Delimiter::Parenthesis)));
  }

  // A path: `::`? segments joined by `::`, each with generic arguments
  // (`::<…>`, or in a type `<…>` and `(…) -> T`), or a qualified path
  // `<T as Tr>::…`. Steps: 0 start; 1 a segment; 2 after a segment; 3 after
  // arguments; 4 after `(…)`; 5 after a qualified path's type; 6 its `>`.
  Outcome<Done> path(size_t i) {
    const bool expression = stack_[i].flags & kExprPath;
    switch (stack_[i].step) {
      case 0:
        if (at_punct('<')) {
          bump();
          resume(i, 5);
          call(Rule::Type);
          return Done{};
        }
        if (at_path_sep()) bump(2);
        [[fallthrough]];
      case 1:
        if (!at_segment()) return fail("an identifier in a path");
        bump();
        [[fallthrough]];
      case 2:
        if (at_path_sep()) {
          bump(2);
          if (at_punct('<')) {
            bump();
            resume(i, 3);
            call(Rule::GenericArgs, 0, uint32_t(pos_));
          } else if (!expression && at_group(Delimiter::Parenthesis)) {
            enter(i, 4);
            call(Rule::TypeList, kParams);
          } else {
            resume(i, 1);
          }
        } else if (!expression && at_punct('<')) {
          bump();
          resume(i, 3);
          call(Rule::GenericArgs, 0, uint32_t(pos_));
        } else if (!expression && at_group(Delimiter::Parenthesis)) {
          enter(i, 4);
          call(Rule::TypeList, kParams);
        } else {
          ret();
        }
        return Done{};
      case 3:
        if (at_path_sep()) {
          bump(2);
          resume(i, 1);
        } else {
          ret();
        }
        return Done{};
      case 4:
        if (at_arrow()) {
          bump(2);
          become(i, Rule::Type, kNoPlus);
        } else if (at_path_sep()) {
          bump(2);
          resume(i, 1);
        } else {
          ret();
        }
        return Done{};
      case 5:
        resume(i, 6);
        if (at_ident("as")) {
          bump();
          call(Rule::Path);
        }
        return Done{};
      default:
        if (!at_punct('>')) return fail("`>` after the type of a qualified path");
        bump();
        if (!at_path_sep()) return fail("`::` after a qualified path's `>`");
        bump(2);
        resume(i, 1);
        return Done{};
    }
  }

  // Generic arguments after their `<`, up to and with their `>`: lifetimes,
  // types, const arguments, `Name = T`, `Name: Bounds` (a name may take
  // arguments of its own). The frame's mark is where the argument began.
  // Steps: 0 an argument or `>`; 1 after an argument; 2 after an associated
  // item's name; 3 after a binding or constraint.
  Outcome<Done> generic_args(size_t i) {
    switch (stack_[i].step) {
      case 0:
        if (at_punct('>')) {
          bump();
          return end();
        }
        if (done()) return unclosed('<');
        stack_[i].mark = uint32_t(pos_);
        // `Name =`, `Name:`, and `Name(…):` (the item's return type).
        if (at_segment() && pos_ + 1 < end_ &&
            (ts_[pos_ + 1].is_punct('=') || ts_[pos_ + 1].is_punct(':') ||
             ts_[pos_ + 1].is_group(Delimiter::Parenthesis))) {
          bump();
          if (at_group(Delimiter::Parenthesis)) bump();
          if (at_lone_equals() || at_lone_colon()) {
            resume(i, 2);
            return Done{};
          }
          pos_ = stack_[i].mark;
        }
        resume(i, 1);
        call(Rule::Argument);
        return Done{};
      case 1: {
        // `Name<…> =` and `Name<…>:` bind an associated item that takes arguments.
        const uint32_t at = stack_[i].mark;
        if ((at_lone_equals() || at_lone_colon()) && ts_[at].is_ident() && at + 1 < end_ &&
            ts_[at + 1].is_punct('<')) {
          resume(i, 2);
          return Done{};
        }
        return after_argument(i);
      }
      case 2:
        resume(i, 3);
        if (at_punct('=')) {
          bump();
          call(Rule::Argument);
        } else {
          bump();
          call(Rule::Bounds);
        }
        return Done{};
      default:
        return after_argument(i);
    }
  }
  Outcome<Done> after_argument(size_t i) {
    if (at_punct(',')) {
      bump();
      resume(i, 0);
    } else if (at_punct('>')) {
      bump();
      ret();
    } else if (done() || at_punct(';') || at_group(Delimiter::Brace)) {
      return unclosed('<');
    } else {
      return fail("`,` or `>` in generic arguments");
    }
    return Done{};
  }

  // One generic argument's value: a lifetime, a literal (`-` allowed), a
  // block, or a type; a const parameter's default takes no type but one
  // identifier.
  Outcome<Done> argument(size_t i) {
    if (stack_[i].step == 1) return end();
    const bool const_only = stack_[i].flags & kConstOnly;
    if (at_literal() || at_group(Delimiter::None) || at_ident("true") || at_ident("false")) {
      bump();
    } else if (at_punct('-')) {
      bump();
      if (!at_literal()) return fail("a literal after `-`");
      bump();
    } else if (at_group(Delimiter::Brace)) {
      enter(i, 1);
      call(Rule::Block);
      return Done{};
    } else if (!const_only && at_lifetime()) {
      bump_lifetime();
    } else if (const_only) {
      if (!at_segment()) return fail_start("a const argument");
      bump();
    } else {
      become(i, Rule::Type);
      return Done{};
    }
    return end();
  }

  // `for<'a, 'b: 'c>`, from `for`.
  Outcome<Done> binder(size_t i) {
    switch (stack_[i].step) {
      case 0:
        bump();
        if (!at_punct('<')) return fail("`<` after `for`");
        bump();
        resume(i, 1);
        return Done{};
      case 1:
        if (at_punct('>')) {
          bump();
          return end();
        }
        if (!at_lifetime()) return done() ? unclosed('<') : fail("a lifetime in `for<…>`");
        bump_lifetime();
        resume(i, 2);
        if (at_lone_colon()) {
          bump();
          call(Rule::Bounds, kLifetimesOnly);
        }
        return Done{};
      default:
        if (at_punct(',')) {
          bump();
          resume(i, 1);
        } else if (at_punct('>')) {
          bump();
          ret();
        } else {
          return done() ? unclosed('<') : fail("`,` or `>` in `for<…>`");
        }
        return Done{};
    }
  }

  // Bounds joined by `+`, a trailing `+` allowed: lifetimes, and trait
  // bounds `for<…>`? modifiers (`?`, `!`, `const`, `~const`, `async`) and a
  // path, or one in parentheses; `use<…>` too. Steps: 0 a bound or the end;
  // 1 after a bound; 2 a trait bound's modifiers and path; 3 the same after
  // `for<…>`, which takes no `?` or `!`.
  Outcome<Done> bounds(size_t i) {
    const uint16_t flags = stack_[i].flags;
    switch (stack_[i].step) {
      case 0:
        if (at_lifetime() && !(flags & kTraitOnly)) {
          bump_lifetime();
        } else if (at_group(Delimiter::None)) {
          bump();
        } else if (flags & kLifetimesOnly) {
          return end();
        } else if (at_segment()) {  // a trait bound without modifiers
          bump();
          resume(i, 1);
          if (path_goes_on(false)) call(Rule::Path, 0, 0, kAfterSegment);
          return Done{};
        } else if (at_group(Delimiter::Parenthesis) && !(flags & kTraitOnly)) {
          enter(i, 1);
          call(Rule::Bounds, kOneBound | kTraitOnly);
          return Done{};
        } else if (at_ident("for")) {
          resume(i, 3);
          call(Rule::Binder);
          return Done{};
        } else if (at_ident("use") && pos_ + 1 < end_ && ts_[pos_ + 1].is_punct('<')) {
          bump(2);
          resume(i, 1);
          call(Rule::GenericArgs, 0, uint32_t(pos_));
          return Done{};
        } else if (at_trait_bound()) {
          resume(i, 2);
          return Done{};
        } else if (flags & kTraitOnly) {
          return fail("a trait bound");
        } else {
          return end();
        }
        resume(i, 1);
        return Done{};
      case 1:
        if (!(flags & kOneBound) && at_punct('+')) {
          bump();
          resume(i, 0);
        } else if ((flags & kOneBound) && !(flags & kTraitOnly) && at_punct('+')) {
          // `&dyn A + B`: rustc asks for parentheses.
          return fail("parentheses around a `dyn` or `impl` type with `+`");
        } else {
          ret();
        }
        return Done{};
      default:  // 2: modifiers and the path; 3: the same after `for<…>`
        if (!at_segment()) {
          if (at_punct('~')) {
            bump();
            if (!at_ident("const")) return fail("`const` after `~`");
          }
          if (at_ident("const")) bump();
          if (at_ident("async")) bump();
          if (stack_[i].step == 2 && (at_punct('?') || at_punct('!'))) bump();
        }
        resume(i, 1);
        if (!at_path_sep() && !at_segment()) return fail("a trait path in a bound");
        call(Rule::Path);
        return Done{};
    }
  }
  bool at_trait_bound() const {
    return at_punct('?') || at_punct('~') || (at_punct('!') && joined(pos_) != '=') ||
           at_ident("const") || at_ident("async") || at_path_sep() || at_segment();
  }

  // Where predicates joined by `,`, a trailing `,` allowed: `'a: 'b + 'c`,
  // `for<…>`? T `:` bounds, and `T = U` (which rustc parses, to refuse it
  // later). Steps: 0 a predicate or the end; 1 after `for<…>`; 2 after a
  // predicate; 3 after the bounded type.
  Outcome<Done> where(size_t i) {
    switch (stack_[i].step) {
      case 0:
        // Attributes on a predicate: rustc parses them, and gates them later.
        if (at_punct('#')) {
          call(Rule::Attributes);  // back to this step after them
          return Done{};
        }
        if (done() || at_punct(';') || at_group(Delimiter::Brace)) {
          ret();
        } else if (at_lifetime()) {
          bump_lifetime();
          if (!at_lone_colon()) return fail("`:` after a lifetime");
          bump();
          resume(i, 2);
          call(Rule::Bounds, kLifetimesOnly);
        } else if (at_ident("for")) {
          resume(i, 1);
          call(Rule::Binder);
        } else {
          resume(i, 3);
          call(Rule::Type, kNoPlus);
        }
        return Done{};
      case 1:
        resume(i, 3);
        call(Rule::Type, kNoPlus);
        return Done{};
      case 2:
        if (at_punct(',')) {
          bump();
          resume(i, 0);
        } else {
          ret();
        }
        return Done{};
      default:
        resume(i, 2);
        if (at_lone_colon()) {
          bump();
          call(Rule::Bounds);
        } else if (at_punct('=')) {
          bump(joined(pos_) == '=' ? 2 : 1);
          call(Rule::Type);
        } else {
          return fail("`:` after the type of a where predicate");
        }
        return Done{};
    }
  }

  // --- expressions

  // The length of the binary operator here, 0 when there is none.
  size_t binary_operator() const {
    if (done() || tok().kind() != TokenKind::Punct) return 0;
    const char c = tok().punct_char(), n = joined(pos_);
    const char nn = n ? joined(pos_ + 1) : 0;
    switch (c) {
      case '+':
      case '*':
      case '/':
      case '%':
      case '^':
        return n == '=' ? 2 : 1;
      case '-':
        return n == '=' ? 2 : n == '>' ? 0 : 1;
      case '&':
        return n == '&' || n == '=' ? 2 : 1;
      case '|':
        return n == '|' || n == '=' ? 2 : 1;
      case '<':
      case '>':
        if (n == c) return nn == '=' ? 3 : 2;
        return n == '=' ? 2 : 1;
      case '=':
        return n == '=' ? 2 : n == '>' ? 0 : 1;
      case '!':
        return n == '=' ? 2 : 0;
      case '.':
        if (n != '.') return 0;
        return nn == '=' ? 3 : nn == '.' ? 0 : 2;
      default:
        return 0;
    }
  }

  bool can_start_operand(uint16_t flags) const {
    if (done()) return false;
    const Token& t = tok();
    switch (t.kind()) {
      case TokenKind::Literal:
        return true;
      case TokenKind::Ident: {
        if (at_segment() || t.raw()) return true;
        const Str s = ts_.text(pos_);
        return s == Str("if") || s == Str("match") || s == Str("loop") || s == Str("while") ||
               s == Str("for") || s == Str("unsafe") || s == Str("async") || s == Str("move") ||
               s == Str("return") || s == Str("break") || s == Str("continue") ||
               s == Str("yield") || s == Str("true") || s == Str("false") || s == Str("const") ||
               s == Str("_") || ((flags & kNoStruct) && s == Str("let"));
      }
      case TokenKind::Open:
        return !(flags & kNoStruct) || !t.is_group(Delimiter::Brace);
      case TokenKind::Punct:
        switch (t.punct_char()) {
          case '-':
          case '!':
          case '*':
          case '&':
          case '|':
          case '<':
          case '\'':
            return true;
          case '.':
            return joined(pos_) == '.';
          case ':':
            return at_path_sep();
          default:
            return false;
        }
      case TokenKind::Close:
        return false;
    }
    return false;
  }

  // Operands joined by binary operators; a range's ends may be missing.
  Outcome<Done> expr(size_t i) {
    const uint16_t flags = stack_[i].flags;
    if (stack_[i].step == 0) {
      resume(i, 1);
      call(Rule::Operand, flags);
      return Done{};
    }
    const size_t n = binary_operator();
    if (n == 0) return end();
    // Comparisons do not chain (`a < b < c`, `a == b != c`) unless an
    // operator that binds less (`&&`, `||`, a range, an assignment) stands
    // between them. The frame's mark is 1 after a comparison.
    const char c = tok().punct_char(), second = n > 1 ? joined(pos_) : 0;
    const bool comparison = ((c == '<' || c == '>') && (n == 1 || second == '=')) ||
                            ((c == '=' || c == '!') && second == '=');
    if (comparison) {
      if (stack_[i].mark) return fail("`&&` or `||` between two comparisons");
      stack_[i].mark = 1;
    } else if (c == '.' || (n == 2 && second == c && (c == '&' || c == '|')) ||
               (c == '=' && n == 1) || (n > 1 && ts_[pos_ + n - 1].is_punct('='))) {
      stack_[i].mark = 0;
    }
    const bool range = c == '.';
    const bool open_range = range && n == 2;  // `..` may end here, `..=` may not
    bump(n);
    if (open_range && !can_start_operand(flags)) return end();
    call(Rule::Operand, flags);
    return Done{};
  }

  // Prefix operators, a primary expression, and its postfix forms. Steps:
  // 0 the start; 1 after a path; 2 postfix forms; 3 after a method's
  // turbofish.
  Outcome<Done> operand(size_t i) {
    const uint16_t flags = stack_[i].flags;
    switch (stack_[i].step) {
      case 0:
        return primary(i, flags);
      case 1:
        if (at_macro_bang()) {
          bump();
          if (done() || !tok().is_open()) return fail("`(`, `[` or `{` after `!`");
          bump();
        } else if (!(flags & kNoStruct) && at_group(Delimiter::Brace)) {
          enter(i, 2);  // a struct expression's fields
          call(Rule::StructFields);
          return Done{};
        }
        resume(i, 2);
        return Done{};
      case 3:
        if (at_group(Delimiter::Parenthesis)) {
          enter(i, 2);
          call(Rule::ExprList);
          return Done{};
        }
        resume(i, 2);
        return Done{};
      default:
        return postfix(i);
    }
  }

  Outcome<Done> primary(size_t i, uint16_t flags) {
    while (at_punct('-') || at_punct('!') || at_punct('*') || at_punct('&')) {
      const bool ref = at_punct('&');
      bump();
      if (ref && at_ident("mut")) bump();
    }
    if (at_punct('.') && joined(pos_) == '.') {
      const bool inclusive = joined(pos_ + 1) == '=';
      bump(inclusive ? 3 : 2);
      if (!inclusive && !can_start_operand(flags)) return end();
      stack_[i].flags = flags;
      return Done{};  // step 0 again: the range's end
    }
    if (done()) return fail_start("an expression");
    if (at_lifetime()) {  // a label
      bump_lifetime();
      if (!at_lone_colon()) return fail("`:` after a label");
      bump();
      if (!at_ident("loop") && !at_ident("while") && !at_ident("for") &&
          !at_group(Delimiter::Brace))
        return fail("`while`, `for`, `loop` or `{` after a label");
    }
    const Token& t = tok();
    if (at_segment()) {
      bump();  // the path's first segment, maybe its only one
      resume(i, 1);
      if (path_goes_on(true)) call(Rule::Path, kExprPath, 0, kAfterSegment);
    } else if (at_path_sep() || at_punct('<')) {
      resume(i, 1);
      call(Rule::Path, kExprPath);
    } else if (t.kind() == TokenKind::Literal || t.is_group(Delimiter::None) || at_ident("true") ||
               at_ident("false") || at_ident("_")) {
      bump();
      resume(i, 2);
    } else if (t.is_group(Delimiter::Parenthesis)) {
      enter(i, 2);
      call(Rule::ExprList);
    } else if (t.is_group(Delimiter::Bracket)) {
      enter(i, 2);
      call(Rule::ArrayExpr);
    } else if (t.is_group(Delimiter::Brace)) {
      enter(i, 2);
      call(Rule::Block);
    } else if (at_punct('|')) {
      become(i, Rule::Closure, flags);
    } else if (at_ident("move")) {
      bump();
      if (!at_punct('|')) return fail("`|` after `move`");
      become(i, Rule::Closure, flags);
    } else if (at_ident("async") || at_ident("unsafe") || at_ident("const")) {
      const bool async = at_ident("async");
      bump();
      if (async && at_ident("move")) bump();
      if (async && at_punct('|')) {
        become(i, Rule::Closure, flags);
      } else {
        FIELDOPS_CHECK_OK(expect_group(Delimiter::Brace, "`{`"));
        enter(i, 2);
        call(Rule::Block);
      }
    } else if (at_ident("if")) {
      resume(i, 2);
      call(Rule::If);
    } else if (at_ident("match")) {
      resume(i, 2);
      call(Rule::Match);
    } else if (at_ident("loop") || at_ident("while") || at_ident("for")) {
      resume(i, 2);
      call(Rule::Loop);
    } else if (at_ident("return") || at_ident("break") || at_ident("yield") ||
               at_ident("continue")) {
      const bool value = !at_ident("continue");
      bump();
      if (at_lifetime()) bump_lifetime();
      if (value && can_start_operand(flags)) {
        become(i, Rule::Expr, flags);
      } else {
        ret();
      }
    } else if ((flags & kNoStruct) && at_ident("let")) {
      bump();  // the pattern, up to the `=`
      if (!skip_to([this] { return at_lone_equals(); })) return fail("`=` after a `let` pattern");
      bump();
      become(i, Rule::Expr, flags);
    } else {
      return fail_start("an expression");
    }
    return Done{};
  }

  Outcome<Done> postfix(size_t i) {
    if (at_punct('?')) {
      bump();
    } else if (at_punct('.') && joined(pos_) != '.') {
      bump();
      if (at_literal() || at_ident("await")) {
        bump();
      } else if (at_segment()) {
        bump();
        if (at_path_sep()) {
          bump(2);
          if (!at_punct('<')) return fail("`<` after `::` in a method call");
          bump();
          resume(i, 3);
          call(Rule::GenericArgs, 0, uint32_t(pos_));
        }
      } else {
        return fail("a field or method name after `.`");
      }
    } else if (at_group(Delimiter::Parenthesis)) {
      enter(i, 2);
      call(Rule::ExprList);
    } else if (at_group(Delimiter::Bracket)) {
      enter(i, 2);
      call(Rule::Expr);
    } else if (at_ident("as")) {
      bump();
      call(Rule::Type, kNoPlus);
    } else {
      ret();
    }
    return Done{};
  }

  // A struct expression's fields, inside the braces: `name: expression`,
  // `name`, `0: expression`, joined by `,`, and last `..` or `..base`.
  Outcome<Done> struct_fields(size_t i) {
    if (stack_[i].step == 1) {
      if (done()) return end();
      if (!at_punct(',')) return fail_list("`,`");
      bump();
    }
    if (done()) return end();
    if (at_punct('.') && joined(pos_) == '.') {
      bump(2);
      if (done()) return end();
      become(i, Rule::Expr);
      return Done{};
    }
    if (!at_segment() && !at_literal()) return fail("a field name");
    const bool shorthand = at_segment();
    bump();
    resume(i, 1);
    if (at_lone_colon()) {
      bump();
      call(Rule::Expr);
    } else if (!shorthand) {
      return fail("`:` after a field's number");
    }
    return Done{};
  }

  // Expressions joined by `,`, a trailing `,` allowed: a tuple, a call's
  // arguments, an array's elements.
  Outcome<Done> expr_list(size_t i) {
    if (stack_[i].step == 1) {
      if (done()) return end();
      if (!at_punct(',')) return fail_list("`,`");
      bump();
    }
    if (done()) return end();
    resume(i, 1);
    call(Rule::Expr);
    return Done{};
  }

  // `[a, b]` or `[a; n]`, inside the brackets.
  Outcome<Done> array_expr(size_t i) {
    switch (stack_[i].step) {
      case 0:
        if (done()) return end();
        resume(i, 1);
        call(Rule::Expr);
        return Done{};
      case 1:
        if (at_punct(';')) {
          bump();
          resume(i, 2);
          call(Rule::Expr);
        } else {
          // The rest is a list, the first element read already.
          stack_[i] = Frame{Rule::ExprList, 1, 0, 0};
        }
        return Done{};
      default:
        return end();
    }
  }

  // A block's statements, inside the braces: expressions ended by `;` (or
  // by their own block), `let` statements, `const` and `static` items, and
  // other items, from which on the block is left to rustc. Steps: 0 a
  // statement; 1 after an expression; 2 after a constant's type; 3 after
  // its value.
  Outcome<Done> block(size_t i) {
    if (stack_[i].step == 2) {
      if (!at_lone_equals()) return fail("`=` after the type of a constant");
      bump();
      resume(i, 3);
      call(Rule::Expr);
      return Done{};
    }
    if (stack_[i].step == 3) {
      if (!at_punct(';')) return fail("`;` after a constant");
      bump();
      resume(i, 0);
      return Done{};
    }
    if (stack_[i].step == 1) {
      if (at_punct(';')) {
        bump();
      } else if (!done() &&
                 !(ts_[pos_ - 1].is_close() && ts_[pos_ - 1].delimiter() == Delimiter::Brace)) {
        return fail_list("`;`");
      }
    }
    while (at_punct(';')) bump();
    if (at_punct('#')) {
      resume(i, 0);  // back here after them
      call(Rule::Attributes);
      return Done{};
    }
    if (done()) return end();
    if (at_ident("let")) {
      if (!skip_to([this] { return at_punct(';'); })) return fail("`;` after a `let` statement");
      bump();
      resume(i, 0);
      return Done{};
    }
    if ((at_ident("const") || at_ident("static")) && pos_ + 1 < end_ && ts_[pos_ + 1].is_ident()) {
      bump();
      if (at_ident("mut")) bump();
      if (!at_segment() && !at_ident("_")) return fail("the name of a constant");
      bump();
      if (!at_lone_colon()) return fail("`:` after the name of a constant");
      bump();
      resume(i, 2);
      call(Rule::Type);
      return Done{};
    }
    const bool item = (tok().is_ident() && !tok().raw() && starts_item(ts_.text(pos_))) ||
                      (at_ident("const") && pos_ + 1 < end_ && !ts_[pos_ + 1].is_open()) ||
                      (at_ident("unsafe") && pos_ + 1 < end_ && !ts_[pos_ + 1].is_open());
    if (item) {
      pos_ = end_;
      return end();
    }
    resume(i, 1);
    call(Rule::Expr);
    return Done{};
  }

  // The block after `if`, `while`, `loop` and `for`'s heads, or an `else`.
  Outcome<Done> then_block(size_t i, uint8_t step) {
    FIELDOPS_CHECK_OK(expect_group(Delimiter::Brace, "`{`"));
    enter(i, step);
    call(Rule::Block);
    return Done{};
  }

  // `if` condition block (`else` `if` … | `else` block)?
  Outcome<Done> if_expr(size_t i) {
    switch (stack_[i].step) {
      case 0:
        bump();
        resume(i, 1);
        call(Rule::Expr, kNoStruct);
        return Done{};
      case 1:
        return then_block(i, 2);
      case 2:
        if (!at_ident("else")) return end();
        bump();
        if (at_ident("if")) {
          resume(i, 0);
          return Done{};
        }
        return then_block(i, 3);
      default:
        return end();
    }
  }

  // `match` scrutinee `{` arms `}`.
  Outcome<Done> match_expr(size_t i) {
    if (stack_[i].step == 0) {
      bump();
      resume(i, 1);
      call(Rule::Expr, kNoStruct);
      return Done{};
    }
    if (stack_[i].step == 2) return end();
    FIELDOPS_CHECK_OK(expect_group(Delimiter::Brace, "`{` after the scrutinee of a `match`"));
    enter(i, 2);
    call(Rule::Arms);
    return Done{};
  }

  // A match's arms, inside the braces: a pattern (and guard), left to rustc
  // up to the `=>`, then an expression, ended by `,` or by its own block.
  Outcome<Done> arms(size_t i) {
    if (stack_[i].step == 1) {
      if (at_punct(',')) {
        bump();
      } else if (!done() &&
                 !(ts_[pos_ - 1].is_close() && ts_[pos_ - 1].delimiter() == Delimiter::Brace)) {
        return fail_list("`,`");
      }
      resume(i, 0);
    }
    if (at_punct('#')) {
      call(Rule::Attributes);  // back to this step after them
      return Done{};
    }
    if (done()) return end();
    if (!skip_to([this] { return at_punct('=') && joined(pos_) == '>'; }))
      return fail("`=>` after the pattern of a match arm");
    bump(2);
    resume(i, 1);
    call(Rule::Expr);
    return Done{};
  }

  // `loop` block, `while` condition block, `for` pattern `in` expression
  // block.
  Outcome<Done> loop_expr(size_t i) {
    switch (stack_[i].step) {
      case 0:
        if (at_ident("loop")) {
          bump();
          return then_block(i, 2);
        }
        if (at_ident("for")) {
          bump();
          if (!skip_to([this] { return at_ident("in"); })) return fail("`in` in a `for` loop");
        }
        bump();  // `while` or `in`
        resume(i, 1);
        call(Rule::Expr, kNoStruct);
        return Done{};
      case 1:
        return then_block(i, 2);
      default:
        return end();
    }
  }

  // `|params|` body or `|params| -> T` block, from the first `|`.
  Outcome<Done> closure(size_t i) {
    switch (stack_[i].step) {
      case 0:
        if (joined(pos_) == '|') {
          bump(2);
        } else {
          bump();
          if (!skip_to([this] { return at_punct('|'); })) return unclosed('|');
          bump();
        }
        if (at_arrow()) {
          bump(2);
          resume(i, 1);
          call(Rule::Type, kNoPlus);
        } else {
          become(i, Rule::Expr, stack_[i].flags);
        }
        return Done{};
      case 1:
        return then_block(i, 2);
      default:
        return end();
    }
  }

  const TokenStream& ts_;
  size_t pos_;
  size_t end_;              // the end of the range being read: a group's Close inside one
  const size_t begin_;      // where the form starts
  const size_t outer_end_;  // the end of the whole range
  const Region& region_;
  Vec<Frame>& stack_;         // empty between reads
  size_t path_type_end_ = 0;  // where the last type that was an unqualified path ended
};

}  // namespace

GrammarStack::GrammarStack(Arena* arena) : frames(arena) {}
GrammarStack::~GrammarStack() = default;

Outcome<TokenIndex> read_form(const TokenStream& ts, TokenIndex begin, TokenIndex end,
                              const Region& r, GrammarStack& stack) {
  stack.frames.clear();  // what a failed read left
  return Grammar(ts, begin, end, r, stack.frames).run();
}

}  // namespace fieldops
