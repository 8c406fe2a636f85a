// The expanders' output, token for token: inputs and expected impls are
// written as Rust text and compared in the canonical printed form, which
// shows spacing (a joint "::" prints as "::", an alone ":" as ": ").
#include <gtest/gtest.h>

#include <string>

#include "add_assign_like.h"
#include "add_like.h"
#include "support/std_interop.h"
#include "syntax/parser.h"
#include "text/lexer.h"
#include "text/printer.h"

namespace fieldops {
namespace {

// Runs the lexer and then the parser over src. Both must succeed, because the value is taken out
// of each outcome right after its check, so inputs that are meant to fail while being lexed or
// parsed do not belong in these tests.
TypeDefinition parse(const std::string& src) {
  Outcome<Lexed> lexed = lex(src);
  EXPECT_TRUE(lexed.ok()) << message_of(lexed);
  // The tokens are moved into the parser, so lexed no longer has them to read after this line.
  Outcome<TypeDefinition> def = parse_type_definition(std::move(lexed->tokens));
  EXPECT_TRUE(def.ok()) << message_of(def);
  return std::move(*def);
}

// Sends the expected text through the same print that formats the expander's output. Line breaks
// and the amount of blank space in the literals therefore do not count, but whether two
// punctuation characters touch does, since that decides how they are spaced in print.
std::string canonical(const std::string& src) {
  Outcome<Lexed> lexed = lex(src, false);
  EXPECT_TRUE(lexed.ok()) << message_of(lexed);
  return print(lexed->tokens);
}

Outcome<TokenStream> expand(const std::string& derive, const TypeDefinition& def) {
  // The suffix picks the expander: "AddAssign" has 9 characters, substr(3) is "Assign", and it
  // goes to add_assign_like. "Add" has 3 and stops at the length test, which must come first: 3 -
  // 6 would wrap around in the unsigned size and substr would throw.
  if (derive.size() > 6 && derive.substr(derive.size() - 6) == "Assign")
    return add_assign_like::expand(def, from_std(derive));
  return add_like::expand(def, from_std(derive));
}

// The expansion printed, or what failed.
std::string printed(const Outcome<TokenStream>& out) {
  // A failure becomes text that no expected impl equals, so a comparison with it fails and shows
  // the message instead of reading a value that is not there.
  return out.ok() ? print(*out) : "(failed: " + message_of(out) + ")";
}

// Gives the message with which the expander turned src down. An expansion that succeeds yields a
// marker text that matches no expected message, so the caller's comparison fails.
std::string refusal_of(const std::string& derive, const std::string& src) {
  Outcome<TokenStream> out = expand(derive, parse(src));
  if (out.ok()) return "(no refusal)";
  // The kind is checked apart from the text, because a failure of another kind could carry the
  // same words and the message alone would not tell them apart.
  EXPECT_EQ(out.failure().kind, FailureKind::Refusal) << message_of(out);
  return message_of(out);
}

// One row of the table: input goes through parse, derive selects the expander in expand, and
// expected goes through canonical before the two printed forms are compared.
struct Case {
  // The bare trait name, without a path; its ending decides which expander runs.
  const char* derive;
  const char* input;
  // Only the impl, without the type definition, since the expander returns nothing but the impl.
  const char* expected;
};

// Expected texts put a space between tokens that stand alone, so that only
// "::", "->", "=>" and lifetimes are written joined.
const Case kCases[] = {
    {"Add", "struct P { x: i32, y: i32 }",
     "impl ::core::ops::Add for P { type Output = P ; # [ inline ] fn add ( self , rhs : P ) -> P "
     "{ P { x : self . x . add ( rhs . x ) , y : self . y . add ( rhs . y ) } } }"},
    {"Sub", "pub struct T(pub u8, u16, [u8; 4]);",
     "impl ::core::ops::Sub for T { type Output = T ; # [ inline ] fn sub ( self , rhs : T ) -> T "
     "{ T ( self . 0 . sub ( rhs . 0 ) , self . 1 . sub ( rhs . 1 ) , self . 2 . sub ( rhs . 2 ) ) "
     "} }"},
    {"BitXor", "struct E {}",
     "impl ::core::ops::BitXor for E { type Output = E ; # [ inline ] fn bitxor ( self , rhs : E ) "
     "-> E { E { } } }"},
    {"BitAnd", "struct U();",
     "impl ::core::ops::BitAnd for U { type Output = U ; # [ inline ] fn bitand ( self , rhs : U ) "
     "-> U { U ( ) } }"},
    // Lifetimes with bounds, a bound list ending in "+", a default, a const
    // parameter with a default, an unused parameter, a where clause.
    {"BitOr",
     "#[repr(C)] pub(crate) struct G<'a: 'b, 'b, T: Copy +, U = i32, V, const N: usize = 3> "
     "where T: Default { a: &'a T, u: U, p: core::marker::PhantomData<&'b V> }",
     "impl < 'a : 'b , 'b , T : Copy + ::core::ops::BitOr < Output = T > , "
     "U : ::core::ops::BitOr < Output = U > , V : ::core::ops::BitOr < Output = V > , "
     "const N : usize > ::core::ops::BitOr for G < 'a , 'b , T , U , V , N > where T : Default "
     "{ type Output = G < 'a , 'b , T , U , V , N > ; # [ inline ] fn bitor ( self , rhs : "
     "G < 'a , 'b , T , U , V , N > ) -> G < 'a , 'b , T , U , V , N > "
     "{ G { a : self . a . bitor ( rhs . a ) , u : self . u . bitor ( rhs . u ) , "
     "p : self . p . bitor ( rhs . p ) } } }"},
    // A where clause after the fields of a tuple struct; ?Sized and a
    // higher-ranked bound keep their place before the added bound.
    {"Add", "struct W<T: ?Sized + for<'x> Fn(&'x u8) -> u8>(Box<T>) where T: 'static;",
     "impl < T : ? Sized + for < 'x > Fn ( & 'x u8 ) -> u8 + ::core::ops::Add < Output = T > > "
     "::core::ops::Add for W < T > where T : 'static { type Output = W < T > ; # [ inline ] "
     "fn add ( self , rhs : W < T > ) -> W < T > { W ( self . 0 . add ( rhs . 0 ) ) } }"},
    // The mixed enum: a tuple variant, a named one, a unit one, then the catch-all.
    {"Add", "enum E { A(i32, i32), B { x: u8 }, C = 3 }",
     "impl ::core::ops::Add for E { type Output = ::core::result::Result < E , & 'static str > ; "
     "# [ inline ] fn add ( self , rhs : E ) -> ::core::result::Result < E , & 'static str > "
     "{ match ( self , rhs ) { "
     "( E::A ( __l_0 , __l_1 ) , E::A ( __r_0 , __r_1 ) ) => "
     "{ ::core::result::Result::Ok ( E::A ( __l_0 . add ( __r_0 ) , __l_1 . add ( __r_1 ) ) ) } , "
     "( E::B { x : __l_0 } , E::B { x : __r_0 } ) => "
     "{ ::core::result::Result::Ok ( E::B { x : __l_0 . add ( __r_0 ) } ) } , "
     "( E::C , E::C ) => ::core::result::Result::Err ( \"Cannot add() unit variants\" ) , "
     "_ => ::core::result::Result::Err ( \"Trying to add mismatched enum variants\" ) } } }"},
    {"BitXor", "enum Never {}",
     "impl ::core::ops::BitXor for Never { type Output = ::core::result::Result < Never , & "
     "'static "
     "str > ; # [ inline ] fn bitxor ( self , rhs : Never ) -> ::core::result::Result < Never , & "
     "'static str > { match ( self , rhs ) { } } }"},
    // One variant: no catch-all. Empty parentheses and braces are not unit variants.
    {"Sub", "enum One<T> { V() }",
     "impl < T : ::core::ops::Sub < Output = T > > ::core::ops::Sub for One < T > { type Output = "
     "::core::result::Result < One < T > , & 'static str > ; # [ inline ] fn sub ( self , rhs : "
     "One < T > ) -> ::core::result::Result < One < T > , & 'static str > { match ( self , rhs ) { "
     "( One::V ( ) , One::V ( ) ) => { ::core::result::Result::Ok ( One::V ( ) ) } } } }"},
    {"BitAnd", "enum Two { A {}, B }",
     "impl ::core::ops::BitAnd for Two { type Output = ::core::result::Result < Two , & 'static "
     "str "
     "> ; # [ inline ] fn bitand ( self , rhs : Two ) -> ::core::result::Result < Two , & 'static "
     "str > { match ( self , rhs ) { ( Two::A { } , Two::A { } ) => { ::core::result::Result::Ok ( "
     "Two::A { } ) } , ( Two::B , Two::B ) => ::core::result::Result::Err ( \"Cannot bitand() unit "
     "variants\" ) , _ => ::core::result::Result::Err ( \"Trying to bitand mismatched enum "
     "variants\" ) } } }"},
    {"AddAssign", "struct P { a: u8, b: u8, c: u8 }",
     "impl ::core::ops::AddAssign for P { # [ inline ] fn add_assign ( & mut self , rhs : P ) "
     "{ self . a . add_assign ( rhs . a ) ; self . b . add_assign ( rhs . b ) ; "
     "self . c . add_assign ( rhs . c ) ; } }"},
    {"BitAndAssign", "struct N<'a, T: Copy, const K: u8 = 1>(&'a T, T) where T: Eq;",
     "impl < 'a , T : Copy + ::core::ops::BitAndAssign , const K : u8 > ::core::ops::BitAndAssign "
     "for N < 'a , T , K > where T : Eq { # [ inline ] fn bitand_assign ( & mut self , rhs : "
     "N < 'a , T , K > ) { self . 0 . bitand_assign ( rhs . 0 ) ; "
     "self . 1 . bitand_assign ( rhs . 1 ) ; } }"},
    {"BitXorAssign", "struct Z();",
     "impl ::core::ops::BitXorAssign for Z { # [ inline ] fn bitxor_assign ( & mut self , rhs : Z "
     ") { } }"},
    {"SubAssign", "struct Z {}",
     "impl ::core::ops::SubAssign for Z { # [ inline ] fn sub_assign ( & mut self , rhs : Z ) { } "
     "}"},
    {"BitOrAssign", "struct D<T: BitOrAssign>{ t: T }",
     "impl < T : BitOrAssign + ::core::ops::BitOrAssign > ::core::ops::BitOrAssign for D < T > "
     "{ # [ inline ] fn bitor_assign ( & mut self , rhs : D < T > ) "
     "{ self . t . bitor_assign ( rhs . t ) ; } }"},
};

TEST(Expand, TokenExactOutput) {
  for (const Case& c : kCases) {
    TypeDefinition def = parse(c.input);
    // A mismatch is recorded without leaving the loop, so one run reports each row that differs;
    // the streamed derive and input tell which row it was.
    EXPECT_EQ(printed(expand(c.derive, def)), canonical(c.expected))
        << c.derive << " on " << c.input;
  }
}

// Keeps the struct down to one unnamed field, so that between rounds nothing varies but the trait
// and its method.
TEST(Expand, EveryBinaryDeriveNamesItsTraitAndMethod) {
  const char* names[][2] = {{"Add", "add"},
                            {"Sub", "sub"},
                            {"BitAnd", "bitand"},
                            {"BitOr", "bitor"},
                            {"BitXor", "bitxor"}};
  for (auto& n : names) {
    TypeDefinition def = parse("struct S(u8);");
    // The method name goes in twice, as the function defined and as the call on the field: for
    // BitAnd the text holds "fn bitand" and "self . 0 . bitand ( rhs . 0 )". The first literal is
    // made a std::string because two plain character pointers cannot be added.
    std::string expected = std::string("impl ::core::ops::") + n[0] +
                           " for S { type Output = S ; "
                           "# [ inline ] fn " +
                           n[1] + " ( self , rhs : S ) -> S { S ( self . 0 . " + n[1] +
                           " ( rhs . 0 ) ) } }";
    EXPECT_EQ(printed(expand(n[0], def)), canonical(expected));
  }
}

// Well-formed definitions that a derive does not support. An enum is refused by the assigning
// derives even with no variants, and a unit struct stays one when it has generics and a where
// clause, whereas "struct U();" and "struct E {}" expand in the table above.
TEST(Expand, Refusals) {
  struct Refusal {
    const char* derive;
    const char* input;
    const char* message;
  } refusals[] = {
      {"Add", "struct S;", "Unit structs cannot use derive(Add)"},
      {"BitAnd", "struct S<T> where T: Copy;", "Unit structs cannot use derive(BitAnd)"},
      {"BitOr", "union U { a: u8, b: u16 }", "Only structs and enums can use derive(BitOr)"},
      {"BitOrAssign", "struct S;", "Unit structs cannot use derive(BitOrAssign)"},
      {"AddAssign", "enum E { A(u8) }", "Only structs can use derive(AddAssign)"},
      {"AddAssign", "enum E {}", "Only structs can use derive(AddAssign)"},
      {"SubAssign", "union U { a: u8 }", "Only structs can use derive(SubAssign)"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(refusal_of(r.derive, r.input), r.message) << r.input;
}

// Identifiers copied from the input keep their span; everything created has
// the call-site span.
TEST(Expand, SpansOfCopiedAndCreatedTokens) {
  // T stands here three times, but input_span finds the first, the declared parameter. The
  // comparison holds because the output takes T from the parameter list and never writes out the
  // field types.
  const std::string src = "enum Shape<T> { Dot(T), Box { w: T }, Empty }";
  TypeDefinition def = parse(src);
  Outcome<TokenStream> expanded = add_like::expand(def, "Add");
  ASSERT_TRUE(expanded.ok()) << message_of(expanded);
  const TokenStream& out = *expanded;
  // The source is lexed again because parse keeps its tokens to itself. Comparing spans across the
  // two relies on the lexer giving the same text the same spans each time.
  Outcome<Lexed> in = lex(src);
  auto input_span = [&](Str text) {
    for (size_t i = 0; i < in->tokens.size(); ++i)
      if (in->tokens.is_ident(i, text)) return in->tokens[i].span();
    // A name not found yields the call-site span, which the EXPECT_NE below rules out for the
    // output token, so a failed lookup cannot pass as a match.
    return kCallSite;
  };
  size_t copied = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    // Tokens other than identifiers get an empty text, so they match none of the names below and
    // fall to the call-site check.
    Str text = t.is_ident() ? out.text(i) : Str();
    // These are the names that src declares; a change to src must be repeated here, or a copied
    // token would be held to the call-site span.
    bool from_input = text == "Shape" || text == "T" || text == "Dot" || text == "Box" ||
                      text == "w" || text == "Empty";
    if (from_input) {
      EXPECT_NE(t.span(), kCallSite) << text;
      EXPECT_EQ(t.span(), input_span(text)) << text;
      ++copied;
    } else if (!t.is_punct('<') && !t.is_punct('>')) {
      // Only the "<" and ">" of the written generics may carry input spans.
      EXPECT_EQ(t.span(), kCallSite) << "token " << i;
    }
  }
  // Guards against a loop that compared nothing. The header "impl<T: ...<Output = T>> ... for
  // Shape<T>" and the two result types hold 4 + 2 + 2 = 8 copied names, so passing 10 takes names
  // from the match arms too.
  EXPECT_GT(copied, 10u);
}

TEST(Expand, InputIsNotChangedAndOutputIsStable) {
  TypeDefinition def = parse("struct S<T: Copy, U>(T, U) where U: Clone;");
  // Must be copied before the first expansion, or a change made by it would be in both sides of
  // the comparison.
  GenericParams before = def.generics;
  std::string first = printed(add_like::expand(def, "Add"));
  // If expanding added its operator bound to def itself, the second output would show that bound
  // twice.
  EXPECT_EQ(printed(add_like::expand(def, "Add")), first);
  // Stops the test on a difference, since the loop below indexes both lists with one count.
  ASSERT_EQ(def.generics.params.size(), before.params.size());
  for (size_t i = 0; i < before.params.size(); ++i)
    EXPECT_EQ(def.generics.params[i].bounds, before.params[i].bounds);
}

TEST(Expand, TwelveTupleFieldsUseDecimalIndices) {
  // Twelve fields give the indices 0 to 11, so the last two are the first with two digits.
  TypeDefinition def = parse("struct T(u8,u8,u8,u8,u8,u8,u8,u8,u8,u8,u8,u8);");
  std::string out = printed(add_like::expand(def, "Add"));
  // This text is searched for as print writes it, without passing through canonical, so it follows
  // the printer's own spacing: "add (rhs . 10)" has no blanks inside the parentheses.
  EXPECT_NE(out.find("self . 10 . add (rhs . 10) , self . 11 . add (rhs . 11)"), std::string::npos)
      << out;
}

// A field type nested far deeper than any recursion could go.
TEST(Expand, DeeplyNestedFieldType) {
  // Builds "struct S(((...u8...)));" token by token, with 100000 groups around the type inside the
  // field list, so the parser and expander are tested without the lexer.
  TokenStream ts;
  ts.push_ident("struct", SpanId(0));
  ts.push_ident("S", SpanId(1));
  TokenIndex body = ts.open(Delimiter::Parenthesis, SpanId(2));
  // An explicit stack of the groups still open, so that the test does not recurse either.
  std::vector<TokenIndex> open;
  for (int i = 0; i < 100000; ++i) open.push_back(ts.open(Delimiter::Parenthesis, SpanId(3)));
  ts.push_ident("u8", SpanId(4));
  while (!open.empty()) {
    // Groups are closed from the innermost outwards, the reverse of the order in which they were
    // opened, and the field list's own group comes last.
    ts.close(open.back());
    open.pop_back();
  }
  ts.close(body);
  ts.push_punct(';', Spacing::Alone, SpanId(5));
  Outcome<TypeDefinition> def = parse_type_definition(std::move(ts));
  ASSERT_TRUE(def.ok());
  std::string out = printed(add_like::expand(*def, "Add"));
  // The expected impl is as short as for a plain field, because the output names the field by its
  // index and leaves its type out.
  EXPECT_EQ(out, canonical("impl ::core::ops::Add for S { type Output = S ; # [ inline ] fn add ( "
                           "self , rhs : S ) -> S { S ( self . 0 . add ( rhs . 0 ) ) } }"));
}

}  // namespace
}  // namespace fieldops
