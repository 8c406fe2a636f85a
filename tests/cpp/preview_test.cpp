// The expansion preview: which items it finds, how it lays the impls out,
// and where it says a derive failed.
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "derive_items.h"
#include "preview/layout.h"
#include "support/std_interop.h"
#include "text/lexer.h"
#include "text/printer.h"

namespace fieldops::tools {
namespace {

// The tokens one per word, spacing left out: what a layout may not change.
std::string spelled(const TokenStream& ts) {
  std::string out;
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    // A space goes before each token but the first, so two neighbours can't run together: `>>` and
    // `> >` both spell as `> >`, while a lost or added token changes the string.
    if (!out.empty()) out += ' ';
    switch (t.kind()) {
      case TokenKind::Ident:
        // The `r#` is put back from the token's raw flag, so a layout that turned `r#type` into
        // `type` shows up as a difference.
        out += t.raw() ? "r#" + to_std(ts.text(t)) : to_std(ts.text(t));
        break;
      case TokenKind::Literal:
        out += to_std(ts.text(t));
        break;
      case TokenKind::Punct:
        out += t.punct_char();
        break;
      case TokenKind::Open:
        // The delimiter's integer value indexes the string: 0 gives `(`, 1 `{`, 2 `[` and 3 a
        // blank. The string for closing delimiters below must keep the same order, and both depend
        // on the order of the enumerators.
        out += "({[ "[int(t.delimiter())];
        break;
      case TokenKind::Close:
        out += ")}] "[int(t.delimiter())];
        break;
    }
  }
  return out;
}

// Lexes text first and then spells its tokens, so laid-out text can be compared with the token
// stream it came from.
std::string spelled(const std::string& src) {
  Outcome<Lexed> r = lex(src, false);
  EXPECT_TRUE(r.ok()) << message_of(r) << "\n" << src;
  return spelled(r->tokens);
}

// "NAME: D1 D2" per item found in `src`.
std::vector<std::string> found(const std::string& src, bool nested) {
  Outcome<Lexed> r = lex(src, false);
  EXPECT_TRUE(r.ok()) << message_of(r);
  std::vector<std::string> out;
  for (const DeriveItem& item : find_derive_items(r->tokens, nested)) {
    // The item's name is the token right after its `struct`, `enum` or `union` keyword.
    std::string s = to_std(r->tokens.text(item.keyword + 1));
    s += ":";
    // Only the derive's own name is added, not its path: `::fieldops::Sub` and a bare `Sub` both
    // give " Sub".
    for (const DerivePath& d : item.derives) s += " " + d.derive;
    out.push_back(s);
  }
  return out;
}

TEST(DeriveItems, FindsTheItemsThatNameFieldopsDerives) {
  // `top` is what the search gives with `nested` false, `nested` what it gives with true. The two
  // lists differ only for the source that has items inside a module, a function and a const block.
  struct Case {
    const char* src;
    std::vector<std::string> top, nested;
  };
  const Case cases[] = {
      // Every path form, other derives and other crates' derives of the same name.
      {"#[derive(Debug, fieldops::Add, ::fieldops::Sub, BitOr, other::BitAnd, fieldops::Debug, "
       "r#BitXor)]"
       " #[derive(Clone)] #[derive(fieldops::AddAssign)] pub(crate) struct P(u8);",
       {"P: Add Sub BitOr AddAssign"},
       {"P: Add Sub BitOr AddAssign"}},
      // Items after other attributes, on enums, unions, generics with `->` and where clauses.
      {"#[repr(C)] #[derive(BitXor)] enum E { A } #[derive(fieldops::BitOr)] union U { a: u8 }"
       " #[derive(Sub)] struct G<F: Fn() -> u8> where F: Copy { f: F }",
       {"E: BitXor", "U: BitOr", "G: Sub"},
       {"E: BitXor", "U: BitOr", "G: Sub"}},
      // Nested items: in modules, function bodies and blocks; never in macro bodies.
      {"mod m { #[derive(Add)] pub struct A(u8); } fn f() { if !x { #[derive(Sub)] struct B(u8); } "
       "}"
       " macro_rules! m { () => { #[derive(Add)] struct C(u8); } } m! { #[derive(Add)] struct "
       "D(u8); }"
       " const _: () = { #[derive(BitAnd)] struct E(u8); };",
       {},
       {"A: Add", "B: Sub", "E: BitAnd"}},
      // Attributes on what is not a type definition, or with no fieldops derive.
      {"#[derive(Add)] fn f() {} #[derive(Debug)] struct S; #[derive(Add)] impl X {} #[derive()] "
       "struct T;",
       {},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.src, false), c.top) << c.src;
    EXPECT_EQ(found(c.src, true), c.nested) << c.src;
  }
}

// A derive list that still names something keeps its other paths in order, here `Debug, Clone`.
// The second attribute named only `Sub`, so it goes away whole instead of staying as
// `#[derive()]`. The doc attribute is untouched.
TEST(DeriveItems, DeriveInputDropsOnlyTheFieldopsPaths) {
  Outcome<Lexed> r =
      lex("#[doc = \"d\"] #[derive(Debug, fieldops::Add, Clone)] #[derive(Sub)] pub struct P(u8);",
          false);
  ASSERT_TRUE(r.ok());
  std::vector<DeriveItem> items = find_derive_items(r->tokens, false);
  // Stops the test here unless there is exactly one item, because `items[0]` is read next.
  ASSERT_EQ(items.size(), 1u);
  // Both sides go through the same printer, so the spacing of the two source strings plays no part
  // in the comparison.
  EXPECT_EQ(print(derive_input(r->tokens, items[0])),
            print(lex("#[doc = \"d\"] #[derive(Debug, Clone)] pub struct P(u8);", false)->tokens));
}

TEST(DeriveItems, RunDeriveReportsEachOutcome) {
  struct Case {
    const char* derive;
    const char* src;
    Expansion::Status status;
    const char* text;  // the impl's start, or the message
  };
  // One row per status. In the `Sub` row the parser takes `unsafe` as the field's name and then
  // meets `len` where the colon belongs. `Mul` is no derive the engine knows, which counts as
  // Broken, not as a refusal of the item.
  const Case cases[] = {
      {"Add", "struct P(u8);", Expansion::Status::Ok, "impl :: core :: ops :: Add for P {"},
      {"BitOrAssign", "struct U;", Expansion::Status::Refused,
       "Unit structs cannot use derive(BitOrAssign)"},
      {"Sub", "struct G { unsafe len: usize }", Expansion::Status::ParseError,
       "expected `:` after a field name, found `len`"},
      {"Mul", "struct P(u8);", Expansion::Status::Broken,
       "fieldops internal error: unknown derive `Mul`"},
  };
  for (const Case& c : cases) {
    Expansion e = run_derive(c.derive, lex(c.src, false)->tokens);
    EXPECT_EQ(e.status, c.status) << c.src;
    // The expansion's tokens are printed only for Ok; the other statuses carry their text in
    // `message`.
    std::string text = e.status == Expansion::Status::Ok ? print(e.tokens) : e.message;
    // With start position 0, `rfind` can match only at the beginning, so this is a prefix test and
    // a row may give just the start of a long impl.
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  }
}

// `expected` is the whole layout, compared byte for byte, with its indentation and the final
// newline.
struct LayoutCase {
  const char* derive;
  const char* src;
  const char* expected;
};

// Between them the rows cover value and assigning operators on structs and enums. Braced fields of
// a struct go one to a line, while a tuple struct's constructor stays on one line. An enum's impl
// returns a Result, its Ok arms get a block of their own and its Err arms stay inline. An enum
// without variants ends in an empty `match` on a single line.
const LayoutCase kLayouts[] = {
    {"Add", "struct P { x: i32, y: i32 }",
     "impl ::core::ops::Add for P {\n"
     "    type Output = P;\n"
     "    #[inline]\n"
     "    fn add(self, rhs: P) -> P {\n"
     "        P {\n"
     "            x: self.x.add(rhs.x),\n"
     "            y: self.y.add(rhs.y)\n"
     "        }\n"
     "    }\n"
     "}\n"},
    {"SubAssign", "struct G<'a, T: Copy, const N: usize>(&'a [T; N], T) where T: Default;",
     "impl<'a, T: Copy + ::core::ops::SubAssign, const N: usize> ::core::ops::SubAssign for G<'a, "
     "T, N> "
     "where T: Default {\n"
     "    #[inline]\n"
     "    fn sub_assign(&mut self, rhs: G<'a, T, N>) {\n"
     "        self.0.sub_assign(rhs.0);\n"
     "        self.1.sub_assign(rhs.1);\n"
     "    }\n"
     "}\n"},
    {"BitXor", "enum E { A(u8, u8), B { x: u8 }, C, D {} }",
     "impl ::core::ops::BitXor for E {\n"
     "    type Output = ::core::result::Result<E, &'static str>;\n"
     "    #[inline]\n"
     "    fn bitxor(self, rhs: E) -> ::core::result::Result<E, &'static str> {\n"
     "        match (self, rhs) {\n"
     "            (E::A(__l_0, __l_1), E::A(__r_0, __r_1)) => {\n"
     "                ::core::result::Result::Ok(E::A(__l_0.bitxor(__r_0), __l_1.bitxor(__r_1)))\n"
     "            },\n"
     "            (E::B { x: __l_0 }, E::B { x: __r_0 }) => {\n"
     "                ::core::result::Result::Ok(E::B { x: __l_0.bitxor(__r_0) })\n"
     "            },\n"
     "            (E::C, E::C) => ::core::result::Result::Err(\"Cannot bitxor() unit variants\"),\n"
     "            (E::D {}, E::D {}) => {\n"
     "                ::core::result::Result::Ok(E::D {})\n"
     "            },\n"
     "            _ => ::core::result::Result::Err(\"Trying to bitxor mismatched enum variants\")\n"
     "        }\n"
     "    }\n"
     "}\n"},
    // The input's `>>,` is joint; the added bound still gets its space.
    {"BitAnd", "struct W<T: Into<Vec<u8>>, U>(T, U);",
     "impl<T: Into<Vec<u8>> + ::core::ops::BitAnd<Output = T>, U: ::core::ops::BitAnd<Output = U>> "
     "::core::ops::BitAnd for W<T, U> {\n"
     "    type Output = W<T, U>;\n"
     "    #[inline]\n"
     "    fn bitand(self, rhs: W<T, U>) -> W<T, U> {\n"
     "        W(self.0.bitand(rhs.0), self.1.bitand(rhs.1))\n"
     "    }\n"
     "}\n"},
    {"BitAnd", "enum Z {}",
     "impl ::core::ops::BitAnd for Z {\n"
     "    type Output = ::core::result::Result<Z, &'static str>;\n"
     "    #[inline]\n"
     "    fn bitand(self, rhs: Z) -> ::core::result::Result<Z, &'static str> {\n"
     "        match (self, rhs) {}\n"
     "    }\n"
     "}\n"},
};

TEST(PlainLayout, LaysOutEachShapeTheDerivesGenerate) {
  for (const LayoutCase& c : kLayouts) {
    Expansion e = run_derive(c.derive, lex(c.src, false)->tokens);
    // A failed expansion has no impl to lay out, so the test stops and shows the engine's message.
    ASSERT_EQ(e.status, Expansion::Status::Ok) << e.message;
    std::string laid_out = plain_layout(e.tokens);
    EXPECT_EQ(laid_out, c.expected) << c.src;
    // Checks the layout independently of the handwritten text: lexed again, it must give the
    // tokens it was made from. A token missing from both the layout and `expected` would pass the
    // comparison above but not this one.
    EXPECT_EQ(spelled(laid_out), spelled(e.tokens)) << c.src;
  }
}

TEST(PlainLayout, KeepsEveryTokenOfNestedAndGenericInput) {
  // Types and bounds from the input pass through the layout token for token.
  const char* inputs[] = {
      "struct N<T: ::core::fmt::Debug + Iterator<Item = Vec<u8>>, F: Fn(u8) -> [u8; 2]> "
      "where for<'x> &'x T: Copy { a: Option<Vec<Vec<T>>>, f: F, b: [u8; { 1 + 2 }] }",
      "enum M<'a> { A { r: &'a str, s: (u8, (u16,)) }, B(r#type), C = 3 }",
  };
  for (const char* src : inputs) {
    for (const char* derive : {"Add", "BitOrAssign"}) {
      Expansion e = run_derive(derive, lex(src, false)->tokens);
      if (e.status != Expansion::Status::Ok) continue;  // BitOrAssign refuses the enum
      // No fixed text is expected here: line breaks may fall anywhere as long as the tokens
      // survive, including nested `>>`, the braces in an array length and the raw identifier.
      EXPECT_EQ(spelled(plain_layout(e.tokens)), spelled(e.tokens)) << derive << " " << src;
    }
  }
}

TEST(Preview, NamesEachItemWithItsLineAndReportsFailuresAtTheDerive) {
  const std::string src =
      "// a file\n"
      "#[derive(fieldops::Add, Debug)]\n"
      "struct P(u8);\n"
      "\n"
      "mod inner {\n"
      "    #[derive(\n"
      "        fieldops::Sub,\n"
      "        fieldops::SubAssign,\n"
      "    )]\n"
      "    enum E { A(u8) }\n"
      "}\n"
      "#[derive(fieldops::BitOr)] struct U;\n"
      "#[derive(fieldops::Add)]\n"
      "struct G { unsafe len: usize }\n";
  Preview p = preview("src/x.rs", src, PreviewOptions{});
  // An error carries the line of the derive's path, while the header in the output carries that of
  // the item: 8 against 10 for `E`, 13 against 14 for `G`. `Sub` on `E` succeeds and adds no line
  // here.
  EXPECT_EQ(p.errors,
            "src/x.rs:8: error: derive(SubAssign) on E: Only structs can use derive(SubAssign)\n"
            "src/x.rs:12: error: derive(BitOr) on U: Unit structs cannot use derive(BitOr)\n"
            "src/x.rs:13: error: derive(Add) on G: cannot parse the item: "
            "expected `:` after a field name, found `len`\n");
  EXPECT_FALSE(p.ok());
  EXPECT_TRUE(p.notes.empty());
  // The headers and failures, in order, with the impls between them.
  std::vector<std::string> comments;
  for (size_t at = 0, end; at < p.out.size(); at = end + 1) {
    end = p.out.find('\n', at);
    std::string line = p.out.substr(at, end - at);
    // Keeps lines that start in the first column with a comment or an impl; the indented bodies
    // and closing braces drop out.
    if (line.rfind("//", 0) == 0 || line.rfind("impl", 0) == 0) comments.push_back(line);
  }
  // Each failure appears as a comment where its impl would have stood, under the item's header and
  // in the order of the derives. An item that cannot be parsed still gets its header.
  const std::vector<std::string> expected = {
      "// src/x.rs:3: struct P: derive(Add)",
      "impl ::core::ops::Add for P {",
      "// src/x.rs:10: enum E: derive(Sub, SubAssign)",
      "impl ::core::ops::Sub for E {",
      "// derive(SubAssign) on E: Only structs can use derive(SubAssign)",
      "// src/x.rs:12: struct U: derive(BitOr)",
      "// derive(BitOr) on U: Unit structs cannot use derive(BitOr)",
      "// src/x.rs:14: struct G: derive(Add)",
      "// derive(Add) on G: cannot parse the item: expected `:` after a field name, found `len`",
  };
  EXPECT_EQ(comments, expected) << p.out;
}

// Lines and columns count from 1. In the first source the string opens after the 14 characters
// `struct P { a: `, hence 2:15. Invalid UTF-8 is reported for the file as a whole, without a
// position. A lexing failure leaves no partial output, even with a derive ahead of it.
TEST(Preview, ReportsAFileThatDoesNotLexAtItsPosition) {
  struct Case {
    const char* src;
    const char* error;
  };
  const Case cases[] = {
      {"#[derive(Add)]\nstruct P { a: \"x }",
       "f.rs:2:15: error: unterminated double quote string\n"},
      {"struct P(u8));", "f.rs:1:13: error: unexpected closing delimiter `)`\n"},
      {"a \xff", "f.rs: error: source is not valid UTF-8\n"},
  };
  for (const Case& c : cases) {
    Preview p = preview("f.rs", c.src, PreviewOptions{});
    EXPECT_EQ(p.errors, c.error);
    EXPECT_TRUE(p.out.empty());
  }
}

TEST(Preview, WithoutFieldopsDerivesThereIsNothingToShow) {
  // The options name a formatter although there is nothing to format; a failed attempt to run it
  // would leave a note, and the notes must stay empty.
  Preview p =
      preview("f.rs", "#[derive(Debug)] struct P(u8); fn main() {}", PreviewOptions{"rustfmt"});
  EXPECT_TRUE(p.ok());
  EXPECT_TRUE(p.out.empty());
  EXPECT_TRUE(p.notes.empty());
}

// Each item sits on one line, so the headers read `f.rs:1` and `f.rs:2`. The sample has a generic
// struct with two derives and an enum with a tuple, a braced and a unit variant.
const char* const kSample =
    "#[derive(fieldops::Add, fieldops::BitXorAssign)] pub struct P<T> { x: T, y: T }\n"
    "#[derive(fieldops::Sub)] enum E { A(u8), B { x: u8 }, C }\n";

TEST(Preview, RustfmtLaysOutTheImplsAndKeepsTheComments) {
  std::string rustfmt = find_on_path("rustfmt");
  if (rustfmt.empty()) GTEST_SKIP() << "rustfmt is not on PATH";
  Preview plain = preview("f.rs", kSample, PreviewOptions{});
  Preview formatted = preview("f.rs", kSample, PreviewOptions{rustfmt});
  ASSERT_TRUE(formatted.ok()) << formatted.errors;
  // A failing formatter leaves `ok()` true and falls back to the plain layout, so it is the empty
  // notes that show rustfmt really produced this text.
  ASSERT_TRUE(formatted.notes.empty()) << formatted.notes;
  // rustfmt reads the impls whatever their layout: formatting the plain
  // layout gives the same text.
  std::string again, error;
  ASSERT_TRUE(run_rustfmt(rustfmt, plain.out, again, error)) << error;
  EXPECT_EQ(formatted.out, again);
  // Guards the comparison above: if formatting changed nothing, equal texts would prove little.
  EXPECT_NE(formatted.out, plain.out);
  for (const char* line :
       {"// f.rs:1: struct P: derive(Add, BitXorAssign)\n", "// f.rs:2: enum E: derive(Sub)\n",
        "    fn bitxor_assign(&mut self, rhs: P<T>) {\n", "        self.y.bitxor_assign(rhs.y);\n",
        "            (E::C, E::C) => ::core::result::Result::Err(\"Cannot sub() unit "
        "variants\"),\n"})
    EXPECT_NE(formatted.out.find(line), std::string::npos) << line << formatted.out;
}

TEST(Preview, FallsBackToThePlainLayoutWhenRustfmtFails) {
  // The `false` program exits with status 1 whatever its arguments and input, which gives a
  // formatter that fails the same way each time.
  std::string fails = find_on_path("false");
  if (fails.empty()) GTEST_SKIP() << "no `false` on PATH to stand for a failing rustfmt";
  Preview plain = preview("f.rs", kSample, PreviewOptions{});
  Preview p = preview("f.rs", kSample, PreviewOptions{fails});
  // Losing the formatter is no error of the preview: the impls are still shown, and the reason
  // goes to `notes` instead of `errors`.
  EXPECT_TRUE(p.ok());
  EXPECT_EQ(p.out, plain.out);
  EXPECT_EQ(p.notes, "fieldops-preview: rustfmt exited with status 1; laid out without it\n");
}

TEST(FindOnPath, FindsExecutablesOnly) {
  EXPECT_TRUE(find_on_path("fieldops-no-such-program").empty());
  std::string sh = find_on_path("sh");
  // Besides skipping where there is no shell, this keeps the `size() - 3` below from wrapping
  // around on an empty string.
  if (sh.empty()) GTEST_SKIP() << "no sh on PATH";
  EXPECT_EQ(sh.substr(sh.size() - 3), "/sh");
}

}  // namespace
}  // namespace fieldops::tools
