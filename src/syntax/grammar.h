// The grammar of what an item's skeleton holds: types, bounds, where
// predicates and expressions.
//
// The item parser (parser.cpp) reads the skeleton of a definition (attributes,
// visibility, name, generic parameters, fields, variants) and hands every
// piece the expanders copy whole to `read_form`, which checks it against
// Rust's grammar and says where it ends. The caller then checks what follows
// (a `,`, a `>`, the body), so a piece that stops early is reported where it
// stops.
#pragma once

#include "base/outcome.h"
#include "tokens/token_stream.h"

namespace fieldops {

enum class Form : uint8_t {
  Attributes,       // outer attributes, possibly none
  Type,             // a type, `+` bounds included (`dyn A + B`, `A + 'a`)
  Bound,            // one trait or lifetime bound
  Bounds,           // trait and lifetime bounds joined by `+`, possibly none
  LifetimeBounds,   // lifetimes joined by `+`, possibly none
  Expression,       // an expression, as in a discriminant or an array length
  WherePredicates,  // the predicates after `where`, possibly none
  ConstArgument,    // a const parameter's default: a literal, `-` one, a block or a name
};

// What is read, and the words of its messages.
struct Region {
  Form form;
  const char* expected;  // what is missing when nothing of the form is there
  const char* inside;    // where a `<` or `|` left open is
  // Whether a `>` may follow: in generic parameters it closes them; after a
  // field type or a where clause it closes nothing, and the message says
  // what was expected where it stands.
  bool angle_follows;
};

// The stack the grammar reads with. A caller keeps one for all the pieces
// of an item, so that reading them allocates it once.
struct GrammarFrame;
struct GrammarStack {
  explicit GrammarStack(Arena* arena);
  ~GrammarStack();
  GrammarStack(const GrammarStack&) = delete;
  GrammarStack& operator=(const GrammarStack&) = delete;
  Vec<GrammarFrame> frames;
};

// Reads one `r.form` starting at `begin` in [begin, end) of `ts` (whose
// groups are whole within that range) and returns where it ends: the first
// tree that cannot continue it. Nesting, of groups and of the grammar alike,
// is kept on `stack`, so no input makes it recurse.
Outcome<TokenIndex> read_form(const TokenStream& ts, TokenIndex begin, TokenIndex end,
                              const Region& r, GrammarStack& stack);

// The words both parsers use (defined in parser.cpp, which compiles beside
// this grammar's unit): whether `s` is a strict or reserved keyword (no
// name can be one, unless raw), and how a message names the tree at `at`.
bool is_keyword(Str s);
String describe_tree(const TokenStream& ts, size_t at);

}  // namespace fieldops
