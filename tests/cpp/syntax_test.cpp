// The derive-input parser and the generic-parameter split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quote/quote.h"
#include "support/std_interop.h"
#include "syntax/generics.h"
#include "syntax/parser.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/ident.h"
#include "utils.h"

namespace fieldops {
namespace {

Outcome<TypeDefinition> parse_text(const std::string& src) {
  Outcome<Lexed> lexed = lex(src);
  EXPECT_TRUE(lexed.ok()) << src << ": " << message_of(lexed);
  return parse_type_definition(std::move(lexed->tokens));
}

std::string range_text(const TypeDefinition& def, TokenRange r) {
  TokenStream ts;
  ts.append(def.tokens, r.begin, r.end);
  return print(ts);
}

std::string canonical(const std::string& src) { return print(lex(src, false)->tokens); }

// Every form rustc accepts in a type definition parses, and each field's type
// is found whole.
TEST(Parser, AcceptsTypeDefinitions) {
  struct Case {
    const char* src;
    std::vector<std::string> field_types;
  } cases[] = {
      {"struct S { a: u8, pub b: Vec<Vec<u8>>, pub(crate) c: (u8, u16), }",
       {"u8", "Vec < Vec < u8 >>", "(u8 , u16)"}},
      {"pub(in crate::m) struct S(pub(super) u8, pub (u8, u16), crate::X);",
       {"u8", "(u8 , u16)", "crate :: X"}},
      {"struct S { f: fn(u8, u16) -> u8, g: &'static dyn for<'a> Fn(&'a u8) -> Box<u8>, }",
       {"fn (u8 , u16) -> u8", "& 'static dyn for < 'a > Fn (& 'a u8) -> Box < u8 >"}},
      {"struct S { q: <T as Iterator>::Item, r: *const [u8], m: m!(a, b), n: !, i: impl Copy }",
       {"<T as Iterator>::Item", "* const [u8]", "m ! (a , b)", "!", "impl Copy"}},
      {"struct S<T, const N: usize = { 1 + 2 }> where [(); N]: Sized, T: Into<[u8; N]> "
       "{ a: [T; N], b: Foo<{ N }, u8> }",
       {"[T ; N]", "Foo < { N } , u8 >"}},
      {"#[doc = \"x\"] #[repr(C)] union U { a: u32, b: f32 }", {"u32", "f32"}},
      {"struct S<T>(T) where T: Fn() -> u8;", {"T"}},
  };
  for (const Case& c : cases) {
    Outcome<TypeDefinition> def = parse_text(c.src);
    ASSERT_TRUE(def.ok()) << c.src << ": " << message_of(def);
    const auto& fields = def->body.fields.fields;
    ASSERT_EQ(fields.size(), c.field_types.size()) << c.src;
    for (size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(range_text(*def, fields[i].ty), canonical(c.field_types[i])) << c.src;
  }
}

TEST(Parser, EnumVariantsAndDiscriminants) {
  Outcome<TypeDefinition> def = parse_text(
      "enum E { #[default] A = 1 << 2, B(u8) = Foo::<u8, u16>::X, C { x: u8 }, D = <u8 as T>::N, "
      "F = if a < b { 1 } else { 2 } }");
  ASSERT_TRUE(def.ok()) << message_of(def);
  const auto& v = def->body.variants;
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].fields.kind, FieldsKind::Unit);
  EXPECT_EQ(range_text(*def, v[0].discriminant), canonical("1 << 2"));
  EXPECT_EQ(v[1].fields.kind, FieldsKind::Unnamed);
  EXPECT_EQ(range_text(*def, v[1].discriminant), canonical("Foo::<u8, u16>::X"));
  EXPECT_EQ(v[2].fields.kind, FieldsKind::Named);
  EXPECT_EQ(v[2].fields.fields[0].name->text, "x");
  EXPECT_EQ(range_text(*def, v[3].discriminant), canonical("<u8 as T>::N"));
  EXPECT_EQ(v[4].name.text, "F");
}

// One scanner finds every opaque region; each case would be cut short, run
// on, or refused by a rule that is missing or too wide.
TEST(Parser, ScannerRules) {
  const char* discriminants[] = {
      // A `<` opens generic arguments at an operand's start, also after a
      // prefix operator, and after `::`; after an operand it compares.
      "-<Vec<u8, u16> as Tr<A, B>>::N",
      "1 << <T as Tr<A, B>>::N",
      "f::<A, B>() < g::<C, D>()",
      // In a type (after `as`, a closure parameter's `:`, a closure's `->`),
      // a segment's `<` opens its arguments.
      "x as *const Alias<A, B> as usize",
      "|x: Vec<A, B>, y: &'a Map<C, D>| x < y",
      "move |(a, b): (u8, u8), c| a | b || c",
      "|| -> Vec<A, B> { 0 }",
      "'a: loop { break 'a 1 } < 2",
      // `!` after a name calls a macro; `!=` is an operator.
      "m![1, 2][0] != n!{ 3, 4 }",
  };
  for (const char* e : discriminants) {
    const std::string src = std::string("enum E { A = ") + e + ", B }";
    Outcome<TypeDefinition> def = parse_text(src);
    ASSERT_TRUE(def.ok()) << src << ": " << def.failure().message;
    ASSERT_EQ(def->body.variants.size(), 2u) << src;
    EXPECT_EQ(range_text(*def, def->body.variants[0].discriminant), canonical(e)) << src;
  }
  // The group after a macro's `!` is its arguments, never the body; a weak
  // keyword (`union`, `gen`) or a raw identifier names a macro, a keyword
  // or a lifetime's name does not.
  const char* wheres[] = {
      "where gen! { x }: Copy, union! { y }: Copy",
      "where T: Tr<Item = m! { a }>, r#mut! {}: Copy",
      "where T: Fn() -> &'a !",
      "where T: Fn() -> *mut !",
      "where for<'b> <T as Tr<{ 1 }>>::X: Fn(&'b u8) -> Box<dyn Fn() -> u8>",
  };
  for (const char* w : wheres) {
    const std::string src = std::string("struct S<'a, T> ") + w + " { a: T }";
    Outcome<TypeDefinition> def = parse_text(src);
    ASSERT_TRUE(def.ok()) << src << ": " << def.failure().message;
    ASSERT_EQ(def->body.fields.fields.size(), 1u) << src;
    EXPECT_EQ(range_text(*def, def->generics.where_clause), canonical(w)) << src;
  }
}

TEST(Parser, RawIdentifiersAndInvisibleGroups) {
  // `$vis:vis` and `$t:ty` captures arrive as invisible groups.
  TokenStream ts;
  ts.push_ident("struct", SpanId(0));
  ts.push_ident("type", SpanId(1), true);
  TokenIndex body = ts.open(Delimiter::Brace, SpanId(2));
  TokenIndex vis = ts.open(Delimiter::None, SpanId(3));
  ts.push_ident("pub", SpanId(4));
  ts.close(vis);
  ts.push_ident("fn", SpanId(5), true);
  ts.push_punct(':', Spacing::Alone, SpanId(6));
  TokenIndex ty = ts.open(Delimiter::None, SpanId(7));
  ts.push_ident("u8", SpanId(8));
  ts.close(ty);
  ts.close(body);
  Outcome<TypeDefinition> def = parse_type_definition(std::move(ts));
  ASSERT_TRUE(def.ok()) << message_of(def);
  EXPECT_TRUE(def->name.raw);
  const FieldDef& f = def->body.fields.fields[0];
  EXPECT_EQ(f.vis.end - f.vis.begin, 3u);
  EXPECT_TRUE(f.name->raw);
  EXPECT_EQ(f.name->text, "fn");
}

// A `$lt:lifetime` capture is a lifetime parameter, bounds and all.
TEST(Parser, CapturedLifetimeParameter) {
  TokenStream ts;
  ts.push_ident("struct", SpanId(0));
  ts.push_ident("S", SpanId(1));
  ts.push_punct('<', Spacing::Alone, SpanId(2));
  TokenIndex lt = ts.open(Delimiter::None, SpanId(3));
  ts.push_punct('\'', Spacing::Joint, SpanId(4));
  ts.push_ident("a", SpanId(5));
  ts.close(lt);
  ts.append(lex(": 'static, T> { x: &'a T }")->tokens);
  Outcome<TypeDefinition> def = parse_type_definition(std::move(ts));
  ASSERT_TRUE(def.ok()) << message_of(def);
  const GenericParams& g = def->generics;
  ASSERT_EQ(g.params.size(), 2u);
  EXPECT_EQ(g.params[0].kind, GenericParam::Kind::Lifetime);
  SplitGenerics split = split_for_impl(*utils::add_extra_ty_param_bound_op(g, *make_ident("Add")));
  EXPECT_EQ(print(split.impl_generics), canonical("< 'a : 'static , T : ::core::ops::Add >"));
  EXPECT_EQ(print(split.type_generics), canonical("< 'a , T >"));
}

// Malformed or partial input gives a message saying what was expected.
TEST(Parser, RejectsWithMessages) {
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      {"", "expected `struct`, `enum` or `union`, found end of input"},
      {"fn f() {}", "expected `struct`, `enum` or `union`, found `fn`"},
      {"struct", "expected the name of the type, found end of input"},
      {"struct S", "expected `{`, `(`, `;` or `where`, found end of input"},
      {"struct S(u8)", "expected `;` after the fields of a tuple struct, found end of input"},
      {"struct S; struct T;", "expected end of input after the type definition, found `struct`"},
      {"struct S { a }", "expected `:` after a field name, found end of input"},
      {"struct S { a: }", "expected a field type, found end of input"},
      {"struct S { a: u8; b: u8 }", "expected `,` after a field, found `;`"},
      {"struct S(u8; 2);", "expected `,` after a field, found `;`"},
      {"struct S<T; U> {}", "expected `,` or `>` after a generic parameter, found `;`"},
      {"struct S<T { a: T }", "expected `,` or `>` after a generic parameter, found `{`"},
      {"struct S { a: Vec<u8 }", "unclosed `<` in a field type"},
      {"struct S<T> where T: Iterator<Item = u8 {}", "unclosed `<` in the where clause"},
      {"struct S<>(T) where T!;", "expected `(`, `[` or `{` after `!`, found `;`"},
      {"struct S where T: m!;", "expected `{` or `;`, found `!`"},
      {"struct S(m!);", "expected `(`, `[` or `{` after `!`, found end of input"},
      {"struct S<T: Tr<m!>>(T);", "expected `(`, `[` or `{` after `!`, found `>`"},
      {"enum E { A = m!, B }", "expected `(`, `[` or `{` after `!`, found `,`"},
      {"enum E { A = f::<u8, B }", "unclosed `<` in an expression"},
      {"enum E { A = |x, B }", "unclosed `|` in an expression"},
      {"enum E", "expected `{` and the variants of the enum, found end of input"},
      {"enum E { A = }", "expected an expression after `=`, found end of input"},
      {"union U(u8);", "expected `{` and the fields of the union, found `(`"},
      {"struct S<'a = u8> {}", "expected `,` or `>`, found `=`"},
      {"#", "expected `[` after `#` of an attribute, found `#`"},
  };
  for (const Case& c : cases) {
    Outcome<TypeDefinition> def = parse_text(c.src);
    ASSERT_FALSE(def.ok()) << c.src;
    ASSERT_FALSE(def.ok());
    EXPECT_EQ(def.failure().message, c.message) << c.src;
  }
}

// Items rustc's parser accepts (each checked with rustc), the grammar's
// corners among them: they parse, whatever rustc refuses later.
TEST(Parser, AcceptsWhatRustcParses) {
  const char* items[] = {
      "struct S { a: u8 = 3, b: [u8; 2] = [1, 2] }",
      "struct S<T>(T) where T == u8, #[cfg(all())] T: Copy;",
      "struct S(unsafe extern \"C\" fn(u8, ...) -> u8, for<'a> fn(&'a u8, _: u8, mut x: u16));",
      "struct S<T: ?Sized + !Send + ~const Tr + async Fn() + (Copy) + for<'a> Fn(&'a u8)>(Box<T>);",
      "struct S<'a>(&'a (dyn 'a + Send), Box<dyn Tr<Item<'a> = u8, N = 3, C: Copy>>, "
      "impl Sized + use<'a>);",
      "struct S(<Vec<u8> as IntoIterator>::Item, <T>::X, ::std::vec::Vec<u8>, Self::X, crate::A);",
      "struct S([u8; { let x = 1; x + 1 }], [u8; f::<u8>(1, 2).0 as usize], "
      "[(); 'b: { break 'b 1 }]);",
      "enum E { A = -(1 + 2) * 3 % 4 << 1 | !0 & 5 ^ 6, B = (1, 2).0, C = [1, 2][0], "
      "D = if a { 1 } else if b { 2 } else { 3 } }",
      "enum E { A = match x { _ => 1 }, B = loop { break 2 }, C = { |x: u8| -> u8 { x } }(3), "
      "D = S { a: 1 }.a, E = ..=3, F = m!() }",
      "enum E { A = (|| 1)(), B = x?.y.await, C = a..b, D = &mut 1 as *const u8 as usize, "
      "E = while x {}, F = for i in 0..1 {} }",
      "struct S<const N: usize = 3, const M: i8 = -1, const K: bool = { true }, const C: char = "
      "C>;",
      "struct S<const B: bool = true>(Foo<false, -1, 'a', { N }>);",
      "struct S(m!{}, m![], ::m!(), r#dyn, !, _, ?Sized);",
  };
  for (const char* item : items) {
    Outcome<TypeDefinition> def = parse_text(item);
    EXPECT_TRUE(def.ok()) << item << ": " << message_of(def);
  }
}

// Items rustc's parser rejects, one or more for each rule that reads them,
// with what the message names: the tree where the item stops being Rust.
TEST(Parser, RejectsMalformedItemsWhereTheyBreak) {
  struct Case {
    const char* src;
    const char* message;
  } cases[] = {
      // A missing separator, which once merged a field into the one before.
      {"struct P { x: i32 y: i32 }", "expected `,` after a field, found `y`"},
      {"struct P(i32 i32);", "expected `,` after a field, found `i32`"},
      {"struct P { x: fn() -> i32 y: i32 }", "expected `,` after a field, found `y`"},
      {"union U { x: u8 y: u16 }", "expected `,` after a field, found `y`"},
      {"enum E { A = 1 B }", "expected `,` after a variant, found `B`"},
      {"struct P { a: [u8 3] }", "expected `;` or `]`, found literal `3`"},
      {"struct S<T: Copy Clone>(T);",
       "expected `,` or `>` after a generic parameter, found `Clone`"},
      // Types.
      {"struct P('b);", "expected a field type, found lifetime `'b`"},
      {"struct P<T = fn(&)>(T);", "expected a type, found `)`"},
      {"struct S(Vec<u8,,>);", "expected a type, found `,`"},
      {"struct S(<T as>::X);", "expected an identifier in a path, found `>`"},
      {"struct S(*u8);", "expected `const` or `mut` after `*`, found `u8`"},
      {"struct S(fn(u8) ->);", "expected a type, found end of input"},
      {"struct S(&mut dyn A + B);",
       "expected parentheses around a `dyn` or `impl` type with `+`, found `+`"},
      {"struct S(Foo<Item = >);", "expected a type, found `>`"},
      // Bounds and where predicates.
      {"struct P<T> where T: Fn('a u8) { x: T }", "expected a type, found lifetime `'a`"},
      {"struct S<T: for<'a Copy>(T);", "expected `,` or `>` in `for<…>`, found `Copy`"},
      {"struct S<T: ~Copy>(T);", "expected `const` after `~`, found `Copy`"},
      {"struct S<T: ?for<'a> Tr>(T);", "expected a trait path in a bound, found `for`"},
      {"struct S<T>(T) where T Copy;",
       "expected `:` after the type of a where predicate, found `Copy`"},
      {"struct S<T>(T) where 'a 'b;", "expected `:` after a lifetime, found lifetime `'b`"},
      // Const parameters' defaults take a literal, a block or a name.
      {"struct S<const N: usize = 3 + 4>;",
       "expected `,` or `>` after a generic parameter, found `+`"},
      // Visibility and attributes.
      {"struct P { pub(in crate acc_outer) x: u8 }",
       "expected `::` or `)` in the path of `pub(in …)`, found `acc_outer`"},
      {"#[doc \"x\"] struct S(u8);", "expected `]`, found literal `\"x\"`"},
      {"#[] struct S(u8);", "expected the path of an attribute, found `]`"},
      // Expressions.
      {"enum E { A = 1 + }", "expected an expression, found end of input"},
      {"enum E { A = (1 2) }", "expected `,` or `)`, found literal `2`"},
      {"enum E { A = [1; 2; 3] }", "expected `]`, found `;`"},
      {"enum E { A = { 1 2 } }", "expected `;` or `}`, found literal `2`"},
      {"enum E { A = x. }", "expected a field or method name after `.`, found end of input"},
      {"enum E { A = if x { 1 } else 2 }", "expected `{`, found literal `2`"},
      {"enum E { A = 'a: 1 }",
       "expected `while`, `for`, `loop` or `{` after a label, found literal `1`"},
      {"struct S([u8; 1 +]);", "expected an expression, found `]`"},
      {"struct S(u8 = );", "expected an expression after `=`, found end of input"},
  };
  for (const Case& c : cases) {
    Outcome<TypeDefinition> def = parse_text(c.src);
    ASSERT_FALSE(def.ok()) << c.src;
    EXPECT_EQ(def.failure().message, c.message) << c.src;
  }
}

TEST(Parser, EveryPrefixOfAValidItemFailsCleanly) {
  const std::string src =
      "#[a] pub struct S<'a: 'b, T: Fn(u8) -> u8 + ?Sized, const N: usize = 3> where T: 'a "
      "{ pub x: &'a T, y: [u8; N] }";
  Outcome<Lexed> lexed = lex(src);
  ASSERT_TRUE(lexed.ok());
  // Cut after every top-level token tree.
  for (size_t cut = 0; cut < lexed->tokens.size(); cut = lexed->tokens.next(cut)) {
    TokenStream part;
    part.append(lexed->tokens, 0, cut);
    EXPECT_FALSE(parse_type_definition(std::move(part)).ok()) << cut;
  }
  EXPECT_TRUE(parse_type_definition(std::move(lexed->tokens)).ok());
}

TEST(Parser, TypeParamBounds) {
  const char* good[] = {"Copy",
                        "::core::ops::Add<Output = T>",
                        "'a",
                        "?Sized",
                        "for<'a> Fn(&'a u8) -> u8",
                        "(Copy)",
                        "a::b::C<u8>::D",
                        "~const Tr",
                        "Fn()"};
  for (const char* b : good) EXPECT_TRUE(check_type_param_bound(lex(b)->tokens).ok()) << b;
  const char* bad[] = {"", "Copy +", "Copy Clone", "::", "<u8>", "1", "Vec<u8"};
  for (const char* b : bad) EXPECT_FALSE(check_type_param_bound(lex(b)->tokens).ok()) << b;
}

TEST(Generics, SplitForImpl) {
  Outcome<TypeDefinition> def = parse_text(
      "struct S<#[cfg(all())] 'a: 'b, 'b, T: Copy = u8, U, const N: usize = 3> where U: Clone { a: "
      "T }");
  ASSERT_TRUE(def.ok()) << message_of(def);
  SplitGenerics s = split_for_impl(def->generics);
  EXPECT_EQ(print(s.impl_generics),
            canonical("< # [ cfg ( all ( ) ) ] 'a : 'b , 'b , T : Copy , U , const N : usize >"));
  EXPECT_EQ(print(s.type_generics), canonical("< 'a , 'b , T , U , N >"));
  EXPECT_EQ(print(s.where_clause), canonical("where U : Clone"));

  // The ">" joined to a default's "=" must not join the ">" that closes the
  // impl generics, nor the "," after it.
  Outcome<TypeDefinition> joined =
      parse_text("struct J<T: Iterator<Item = u8>= X, const N: Ty<u8>= 1> { a: T }");
  ASSERT_TRUE(joined.ok()) << joined.failure().message;
  EXPECT_EQ(print(split_for_impl(joined->generics).impl_generics),
            canonical("< T : Iterator < Item = u8 > , const N : Ty < u8 > >"));
  Outcome<TypeDefinition> last = parse_text("struct L<T: Iterator<Item = u8>= X> { a: T }");
  EXPECT_EQ(print(split_for_impl(last->generics).impl_generics),
            canonical("< T : Iterator < Item = u8 > >"));

  Outcome<TypeDefinition> plain = parse_text("struct P { a: u8 }");
  SplitGenerics e = split_for_impl(plain->generics);
  EXPECT_TRUE(e.impl_generics.empty() && e.type_generics.empty() && e.where_clause.empty());
}

TEST(Generics, ExtraBoundsFollowThePlusAndColonRules) {
  Outcome<TypeDefinition> def = parse_text(
      "struct S<'a, T, U: Copy, V: Copy +, W: ::core::ops::AddAssign, const N: usize> "
      "where T: Default { a: T }");
  ASSERT_TRUE(def.ok()) << message_of(def);
  const GenericParams& g = def->generics;
  GenericParams plain = moved(*utils::add_extra_ty_param_bound_op(g, *make_ident("AddAssign")));
  EXPECT_EQ(print(split_for_impl(plain).impl_generics),
            canonical("< 'a , T : ::core::ops::AddAssign , U : Copy + ::core::ops::AddAssign , "
                      "V : Copy + ::core::ops::AddAssign , W : ::core::ops::AddAssign + "
                      "::core::ops::AddAssign , const N : usize >"));
  EXPECT_EQ(print(split_for_impl(plain).where_clause), canonical("where T : Default"));
  GenericParams out = moved(*utils::add_extra_type_param_bound_op_output(g, *make_ident("Sub")));
  EXPECT_EQ(
      print(split_for_impl(out).impl_generics),
      canonical("< 'a , T : ::core::ops::Sub < Output = T > , U : Copy + ::core::ops::Sub < "
                "Output = U > , V : Copy + ::core::ops::Sub < Output = V > , W : "
                "::core::ops::AddAssign + ::core::ops::Sub < Output = W > , const N : usize >"));
  // The input is untouched, and the PARAM in each bound keeps the parameter's span.
  EXPECT_EQ(
      print(split_for_impl(g).impl_generics),
      canonical(
          "< 'a , T , U : Copy , V : Copy + , W : ::core::ops::AddAssign , const N : usize >"));
  const TokenStream& tb = out.params[1].added_bounds[0];
  EXPECT_EQ(tb[tb.size() - 2].span(), def->tokens[g.params[1].name.begin].span());
}

// The `impl … for NAME …` header an AddAssign impl gets, up to its body:
// the head of the split of the bounded copy.
std::string assign_header(const TypeDefinition& def) {
  const Ident trait = *make_ident("AddAssign");
  Outcome<GenericParams> bounded = utils::add_extra_ty_param_bound_op(def.generics, trait);
  EXPECT_TRUE(bounded.ok());
  Quote q;
  utils::impl_header(q, split_for_impl(*bounded), trait, def.name);
  q.brace([](Quote&) {});
  return print(q.tokens());
}

// A copied token meets a new neighbour in the impl (an added bound, a call-site
// `,` or `>`, the body): it ends Alone, so that a joint `:`, `+`, `>` or `=` of
// the item glues onto nothing. Inputs are written without spaces, as rustc
// hands them over Joint; the expected text is what rustc compiles (see
// tests/copied_tokens.rs, which builds each of these for real).
TEST(Generics, CopiedTokensMeetNewNeighbours) {
  struct Case {
    const char* src;
    const char* header;
  } cases[] = {
      {"struct S<T:>(T);",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      {"struct S<T:, U>(T, U);",
       "impl < T : ::core::ops::AddAssign , U : ::core::ops::AddAssign > ::core::ops::AddAssign "
       "for S < T , U >"},
      {"struct S<T:=u8>(T);",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      {"enum E<#[cfg(all())] T:> { A(T) }",
       "impl < # [cfg (all ())] T : ::core::ops::AddAssign > ::core::ops::AddAssign for E < T >"},
      {"struct S<T: Copy+>(T);",
       "impl < T : Copy + ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      {"struct S<T: Copy+=u8>(T);",
       "impl < T : Copy + ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      {"struct S<T: Into<u64>>(T);",
       "impl < T : Into < u64 > + ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      {"struct S<T: Into<Option<u8>>=u8>(T);",
       "impl < T : Into < Option < u8 >> + ::core::ops::AddAssign > ::core::ops::AddAssign for S < "
       "T >"},
      {"struct S<'a:, 'b: 'a+, T:'a+>(T);",
       "impl < 'a , 'b : 'a + , T :'a + ::core::ops::AddAssign > ::core::ops::AddAssign for S < 'a "
       ", 'b , T >"},
      {"struct S<const N: usize=3, const M: i8=-1, T>(T);",
       "impl < const N : usize , const M : i8 , T : ::core::ops::AddAssign > "
       "::core::ops::AddAssign for S < N , M , T >"},
      {"struct S<T>(T) where T: Copy+;",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T > where T : Copy +"},
      {"struct S<T> where T: Into<u64>,{ t: T }",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T > where T : Into < "
       "u64 >,"},
      // A where clause without predicates shows nothing.
      {"struct S<T> where { t: T }",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      {"struct S<T>(T) where;",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T >"},
      // What rustc refuses only after the derive ran passes through unchanged:
      // a lifetime after a type parameter, an equality predicate, attributes
      // on a predicate (a nightly feature).
      {"struct S<T, 'a>(T, &'a u8);",
       "impl < T : ::core::ops::AddAssign , 'a > ::core::ops::AddAssign for S < T , 'a >"},
      {"struct S<T>(T) where T = u8;",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T > where T = u8"},
      {"struct S<T>(T) where #[cfg(all())] T: Copy;",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T > where # [cfg (all "
       "())] T : Copy"},
      // C string literals are literals like any other.
      {"struct S<T>(T, [u8; { c\"a\"; 0 }]) where [(); { c\"b\"; 0 }]: Sized;",
       "impl < T : ::core::ops::AddAssign > ::core::ops::AddAssign for S < T > where [() ; { "
       "c\"b\" ; 0 }] : Sized"},
  };
  for (const Case& c : cases) {
    Outcome<TypeDefinition> def = parse_text(c.src);
    ASSERT_TRUE(def.ok()) << c.src << ": " << def.failure().message;
    EXPECT_EQ(assign_header(*def), canonical(std::string(c.header) + " {}")) << c.src;
  }

  // The `:` is the written one, span and all, only its spacing changes.
  Outcome<TypeDefinition> def = parse_text("struct S<T:>(T);");
  const TokenStream& in = def->tokens;
  SplitGenerics s =
      split_for_impl(*utils::add_extra_ty_param_bound_op(def->generics, *make_ident("Add")));
  ASSERT_TRUE(in[4].is_punct(':') && in[4].joint());
  ASSERT_TRUE(s.impl_generics[2].is_punct(':'));
  EXPECT_EQ(s.impl_generics[2].span(), in[4].span());
  EXPECT_EQ(s.impl_generics[2].spacing(), Spacing::Alone);
}

TEST(Generics, BadBoundFailsWithTheParserMessage) {
  Outcome<TypeDefinition> def = parse_text("struct S<T>(T);");
  TokenStream bad = lex("Copy Clone")->tokens;
  Outcome<GenericParams> out = utils::add_extra_ty_param_bound(def->generics, bad);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure().kind, FailureKind::Internal);
  EXPECT_EQ(message_of(out), "expected end of the bound, found `Clone`");
  // Parsed once even without type parameters.
  Outcome<TypeDefinition> none = parse_text("struct P(u8);");
  EXPECT_FALSE(utils::add_extra_ty_param_bound(none->generics, bad).ok());
}

TEST(Helpers, NumberedBindings) {
  Vec<Ident> l = utils::numbered_vars(3, "l_", nullptr);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].text, "__l_0");
  EXPECT_EQ(l[2].text, "__l_2");
  EXPECT_EQ(l[2].span, kCallSite);
  EXPECT_EQ(utils::numbered_vars(12, "r_", nullptr)[11].text, "__r_11");
  EXPECT_TRUE(utils::numbered_vars(0, "l_", nullptr).empty());
}

TEST(Quote, TemplatesAndLiterals) {
  Quote q;
  const String literal = string_literal("a\"b\\c\n\x01");
  q.code(FIELDOPS_CODE("::core::ops:: -> => & 'static $0"), Piece::literal_text(literal));
  const TokenStream& ts = q.tokens();
  EXPECT_TRUE(ts[0].joint() && !ts[1].joint());
  EXPECT_EQ(print(ts), ":: core :: ops :: -> => & 'static \"a\\\"b\\\\c\\n\\u{1}\"");
  EXPECT_FALSE(make_ident("1a").ok());
  EXPECT_FALSE(make_ident("").ok());
  EXPECT_FALSE(make_ident("a-b").ok());
  EXPECT_TRUE(make_ident("_").ok());
}

// An identifier's text is checked at every byte, whatever its length: one
// byte that is no identifier's (punctuation, a lone UTF-8 continuation byte)
// anywhere refuses it, a digit only first, and a whole non-ASCII character
// anywhere is taken.
TEST(Ident, TextIsCheckedAtEveryByte) {
  for (size_t n = 1; n <= 10; ++n) {
    const std::string plain(n, 'a');
    EXPECT_TRUE(is_ident_text(from_std(plain))) << n;
    for (size_t i = 0; i < n; ++i) {
      std::string text = plain;
      text[i] = '-';
      EXPECT_FALSE(is_ident_text(from_std(text))) << n << " - at " << i;
      text[i] = char(0x80);
      EXPECT_FALSE(is_ident_text(from_std(text))) << n << " 0x80 at " << i;
      text[i] = '7';
      EXPECT_EQ(is_ident_text(from_std(text)), i != 0) << n << " 7 at " << i;
      text = plain;
      text.replace(i, 1, "\xc3\xa9");
      EXPECT_TRUE(is_ident_text(from_std(text))) << n << " é at " << i;
    }
  }
}

// A template's groups open and close where it says, and its holes take the
// pieces in the order of their numbers, each as often as it is written.
TEST(Quote, HolesAndGroups) {
  const Ident field{String(nullptr, "x"), SpanId(7), false};
  const Ident raw{String(nullptr, "type"), SpanId(9), true};
  const Piece lit = Piece::literal_text("12");
  struct Case {
    TemplateView t;
    std::vector<Piece> pieces;
    const char* printed;
  } cases[] = {
      {FIELDOPS_CODE("self . $0 . $1 ( rhs . $0 ) ;"),
       {field, raw},
       "self . x . r#type (rhs . x) ;"},
      {FIELDOPS_CODE("$1 :: $0"), {field, raw}, "r#type :: x"},
      {FIELDOPS_CODE("( [ { $0 } ] , ( ) )"), {lit}, "([{ 12 }] , ())"},
      {FIELDOPS_CODE(", $0 : $1").drop_front(1), {field, lit}, "x : 12"},
      {FIELDOPS_CODE("-> $0 =>"), {field, field}, "-> x =>"},
  };
  for (const Case& c : cases) {
    Quote q;
    q.code(c.t, c.pieces.data(), c.pieces.size());
    Outcome<TokenStream> out = q.take();
    ASSERT_TRUE(out.ok()) << c.printed;
    EXPECT_EQ(print(*out), c.printed);
    for (size_t i = 0; i < out->size(); ++i) {
      const Token& t = (*out)[i];
      // Every Open is paired with the Close after its contents.
      if (t.is_open()) EXPECT_EQ((*out)[t.close_index()].open_index(), i) << c.printed;
      // Filled identifiers keep their spans; everything else is the call site's.
      const bool filled = t.is_ident() && (out->text(i) == "x" || out->text(i) == "type");
      EXPECT_EQ(t.span(), filled ? (t.raw() ? raw.span : field.span) : kCallSite) << c.printed;
      // Punctuation is joint only to the punctuation written next to it: the
      // last of a run before a hole or a group is alone.
      if (t.joint()) EXPECT_EQ((*out)[i + 1].kind(), TokenKind::Punct) << c.printed;
    }
  }

  // Groups written around code pair the same way, nested in templates and
  // in each other.
  Quote grouped;
  grouped.paren([](Quote& q) {
    q.code(FIELDOPS_CODE("a [ b ]")).brace([](Quote& q) { q.code(FIELDOPS_CODE("( c )")); });
    q.bracket([](Quote&) {});
  });
  Outcome<TokenStream> nested = grouped.take();
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(print(*nested), "(a [b] { (c) } [])");
  for (size_t i = 0; i < nested->size(); ++i)
    if ((*nested)[i].is_open()) EXPECT_EQ((*nested)[(*nested)[i].close_index()].open_index(), i);

  // A literal hole is a literal token, an identifier hole an identifier; the
  // run `::` before a hole keeps its first character joint.
  Quote q;
  q.code(FIELDOPS_CODE("$0 $1 ::$0"), lit, field);
  const TokenStream& ts = q.tokens();
  EXPECT_EQ(ts[0].kind(), TokenKind::Literal);
  EXPECT_EQ(ts[1].kind(), TokenKind::Ident);
  EXPECT_TRUE(ts[2].joint() && !ts[3].joint());
  EXPECT_EQ(ts[4].kind(), TokenKind::Literal);
}

}  // namespace
}  // namespace fieldops
