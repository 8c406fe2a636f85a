// The flat token stream, the lexer and the printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/std_interop.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/token_stream.h"

namespace fieldops {
namespace {

// Checks the token stream, lexer and printer against each other: streams are built by hand or
// lexed from source, then compared by entry, by group link or by printed text. A stream is flat,
// so a group is an Open and a Close entry holding each other's index, and edits must keep those
// indexes true. An illegal edit leaves the stream as it was and marks it broken; check() reports
// that later. Lexer tests mostly work from tables of sources, using this helper where lexing has
// to succeed, and the printed form serves as a compact view of the tokens.
TokenStream lexed(std::string_view src, bool number_spans = true) {
  Outcome<Lexed> r = lex(src, number_spans);
  EXPECT_TRUE(r.ok()) << "lexing " << src << ": " << message_of(r);
  return std::move(r->tokens);
}

// Every Open points at a Close of the same delimiter and span that points back,
// and the links nest.
void expect_links_consistent(const TokenStream& ts) {
  // Works as a stack of the indexes of groups still open. A Close must name the index on top,
  // which is what proves nesting: two groups that cross would each have matching links and still
  // fail here.
  std::vector<size_t> open;
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (t.is_open()) {
      open.push_back(i);
      const size_t close = t.close_index();
      // The range check comes before ts[close] is read, so a bad link ends the helper instead of
      // indexing past the end. An ASSERT in a helper returns from the helper only; the calling
      // test runs on.
      ASSERT_LT(close, ts.size());
      ASSERT_TRUE(ts[close].is_close());
      EXPECT_EQ(ts[close].open_index(), i);
      EXPECT_EQ(ts[close].delimiter(), t.delimiter());
      EXPECT_EQ(ts[close].span(), t.span());
    } else if (t.is_close()) {
      ASSERT_FALSE(open.empty()) << "close without open at " << i;
      EXPECT_EQ(t.open_index(), open.back());
      open.pop_back();
    }
  }
  // Anything left on the stack is an Open whose Close was not met by the end of the stream.
  EXPECT_TRUE(open.empty());
}

// ---------------------------------------------------------------- TokenStream

TEST(TokenStream, GroupsLinkOpenAndCloseAndNextSkipsThem) {
  // The entries are f, (, x, [, ], ), ; at indexes 0 to 6. The outer group therefore spans 1 to 5
  // and the empty bracket group 3 to 4.
  TokenStream ts;
  ts.push_ident("f", SpanId(7));
  TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(8));
  ts.push_ident("x", SpanId(9));
  TokenIndex inner = ts.open(Delimiter::Bracket, SpanId(10));
  ts.close(inner);
  ts.close(g);
  ts.push_punct(';', Spacing::Alone, SpanId(11));

  ASSERT_EQ(ts.size(), 7u);
  expect_links_consistent(ts);
  EXPECT_EQ(ts[1].close_index(), 5u);
  // close() is given only the index from open(), so the Close entry takes its span and delimiter
  // from the matching Open.
  EXPECT_EQ(ts[5].span(), SpanId(8));
  EXPECT_EQ(ts[5].delimiter(), Delimiter::Parenthesis);
  EXPECT_EQ(ts.next(0), 1u);
  // From an Open, next() lands just behind the matching Close: 5 + 1 = 6 for the parentheses, 4 +
  // 1 = 5 for the brackets. From a plain token it is simply the following index.
  EXPECT_EQ(ts.next(1), 6u);
  EXPECT_EQ(ts.next(3), 5u);
  EXPECT_TRUE(ts.is_ident(0, "f"));
  EXPECT_FALSE(ts.is_ident(0, "g"));
  EXPECT_TRUE(ts.is_punct(6, ';'));
  EXPECT_FALSE(ts.is_punct(7, ';'));  // out of range
}

// The accessors name the kinds they read; any other kind is an engine fault
// that the assertions of this build stop at once.
TEST(TokenStreamDeathTest, AccessorsRefuseTheWrongKind) {
  // The indexes are a 0, + 1, 'b' 2, ( 3, x 4, ) 5. The valid reads come first, to show that each
  // death below is due to the kind of the entry and not to its position.
  TokenStream ts = lexed("a + 'b' (x)");  // a + 'b' ( x )
  EXPECT_EQ(ts[1].punct_char(), '+');
  EXPECT_EQ(ts[3].close_index(), 5u);
  EXPECT_EQ(ts[5].open_index(), 3u);
  EXPECT_DEATH(ts[0].punct_char(), "punct_char");
  EXPECT_DEATH(ts[0].spacing(), "spacing");
  EXPECT_DEATH(ts[1].raw(), "raw");
  EXPECT_DEATH(ts[2].delimiter(), "delimiter");
  EXPECT_DEATH(ts[5].close_index(), "close_index");
  EXPECT_DEATH(ts[3].open_index(), "open_index");
  EXPECT_DEATH(ts.text(1), "text");
  // The predicates answer for every kind.
  EXPECT_FALSE(ts[0].is_punct('+') || ts[0].joint() || ts[0].is_open() ||
               ts[2].is_group(Delimiter::None));
}

// Closing `outer` while `inner` is open would make the links cross, so the call is refused and the
// size stays at the two Open entries. Both groups then close in the right order, yet check() still
// fails: a refusal cannot be repaired by later calls.
TEST(TokenStream, CloseMustMatchTheInnermostGroup) {
  TokenStream ts;
  TokenIndex outer = ts.open(Delimiter::Brace, kCallSite);
  TokenIndex inner = ts.open(Delimiter::Parenthesis, kCallSite);
  ts.close(outer);
  EXPECT_TRUE(ts.broken());
  EXPECT_EQ(ts.size(), 2u);  // refused: nothing changed
  ts.close(inner);           // later steps go on; the first refusal stays
  ts.close(outer);
  Outcome<Done> checked = ts.check();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.failure().kind, FailureKind::Internal);
  EXPECT_EQ(message_of(checked), "close() of a group that is not the innermost open one");
  // A stream finished with a group open does not pass either.
  TokenStream open;
  // An open group is not an error while building, so broken() is false and only check() objects.
  // Code that takes a finished stream must therefore ask check(), not broken().
  open.open(Delimiter::Brace, kCallSite);
  EXPECT_FALSE(open.broken());
  EXPECT_EQ(message_of(open.check()), "token stream finished with a group open");
  String wire;
  // Encoding refuses the unfinished stream and writes nothing to the output, so a caller is not
  // left with half a message.
  EXPECT_FALSE(encode_wire(open, wire).ok());
  EXPECT_TRUE(wire.empty());
}

// same_head compares kind, rawness, spacing, character, delimiter and span,
// and no text: each entry of `b` differs from the one of `a` at its place in
// one of them, and `c` has a's entries with other texts.
TEST(TokenStream, SameHeadComparesEveryFieldButTheText) {
  // The streams are filled in step, so index i means the same place in all three. In `b` the
  // entries differ by rawness, span, kind, spacing, character and delimiter, in that order.
  TokenStream a, b, c;
  a.push_ident("x", SpanId(1));
  b.push_ident("x", SpanId(1), true);  // raw
  c.push_ident("y", SpanId(1));
  a.push_ident("x", SpanId(1));
  b.push_ident("x", SpanId(2));  // span
  c.push_ident("xy", SpanId(1));
  a.push_literal("1", SpanId(1));
  b.push_ident("1", SpanId(1));  // kind
  c.push_literal("2", SpanId(1));
  a.push_punct('+', Spacing::Alone, kCallSite);
  b.push_punct('+', Spacing::Joint, kCallSite);  // spacing
  c.push_punct('+', Spacing::Alone, kCallSite);
  a.push_punct('+', Spacing::Alone, kCallSite);
  b.push_punct('-', Spacing::Alone, kCallSite);  // character
  c.push_punct('+', Spacing::Alone, kCallSite);
  // open() returns the index that close() needs, so this adds an empty group, which is two
  // entries. The delimiter difference in `b` is thus tested on both the Open and the Close.
  a.close(a.open(Delimiter::Brace, SpanId(3)));
  b.close(b.open(Delimiter::Bracket, SpanId(3)));  // delimiter
  c.close(c.open(Delimiter::Brace, SpanId(3)));
  // Equal sizes are asserted first because the loop uses one index for all three streams.
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), c.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].same_head(a[i])) << i;
    EXPECT_FALSE(a[i].same_head(b[i])) << i;
    EXPECT_TRUE(a[i].same_head(c[i])) << i;
  }
}

// The text is stored without the r# prefix, so text() alone cannot tell `r#type` from the keyword
// `type`. is_ident() has to look at the raw flag as well, or a raw identifier would be taken for a
// keyword.
TEST(TokenStream, RawIdentifiersNeverMatchIsIdent) {
  TokenStream ts;
  ts.push_ident("type", kCallSite, true);
  EXPECT_TRUE(ts[0].raw());
  EXPECT_EQ(ts.text(0), "type");
  EXPECT_FALSE(ts.is_ident(0, "type"));
}

TEST(TokenStream, AppendRangeShiftsGroupLinksAndCopiesText) {
  // The indexes are a 0, [ 1, b 2, ( 3, c 4, ) 5, d 6, ] 7, e 8. The range 1 to 8 excludes its
  // end, so it holds the whole bracket group and not `e`.
  TokenStream src = lexed("a [b (c) d] e");  // a [ b ( c ) d ] e
  ASSERT_EQ(src.size(), 9u);
  TokenStream dst = lexed("x y");
  dst.append(src, 1, 8);  // the bracket group only

  ASSERT_EQ(dst.size(), 9u);
  expect_links_consistent(dst);
  EXPECT_EQ(dst[2].kind(), TokenKind::Open);
  // Links are stored as absolute indexes and must move with the entries. Source index 1 lands at
  // 2, a shift of +1, so the bracket's link goes from 7 to 8 and the parenthesis's from 5 to 6.
  EXPECT_EQ(dst[2].close_index(), 8u);
  EXPECT_EQ(dst[4].close_index(), 6u);
  EXPECT_EQ(dst.text(3), "b");
  EXPECT_EQ(dst.text(5), "c");
  EXPECT_EQ(dst.text(7), "d");
  EXPECT_EQ(dst[5].span(), src[4].span());
  EXPECT_EQ(print(dst), "x y [b (c) d]");

  TokenStream tree;
  // append_tree() takes one tree by its first index. Index 3 is the inner Open, so the group is
  // copied up to its Close, and its links are rebased to start at 0.
  tree.append_tree(src, 3);
  EXPECT_EQ(print(tree), "(c)");
  expect_links_consistent(tree);
}

TEST(TokenStream, AppendRefusesRangesThatSplitAGroupOrAreOutOfBounds) {
  TokenStream src = lexed("a (b c) d");  // a ( b c ) d
  // With ( at 1 and ) at 4 in a stream of size 6: 1..3 and 0..4 take the Open without its Close,
  // 2..5 and 4..6 take the Close without its Open, 3..7 runs past the end, and 5..4 is reversed.
  struct Case {
    size_t begin, end;
  } cases[] = {{1, 3}, {2, 5}, {0, 4}, {4, 6}, {3, 7}, {5, 4}};
  for (const Case& c : cases) {
    TokenStream dst = lexed("x");
    dst.append(src, c.begin, c.end);
    EXPECT_TRUE(dst.broken()) << c.begin << ".." << c.end;
    EXPECT_EQ(print(dst), "x") << c.begin << ".." << c.end;  // left as it was, text included
    // print() would not show stray bytes in the text storage, so the byte count is checked too: it
    // is still the single `x`, which means nothing was copied before the refusal.
    EXPECT_EQ(dst.text_bytes(), 1u);
  }
  TokenStream dst;
  // The range 1..5 is exactly the group, so it is accepted. This shows that the refusals above
  // come from the bounds, and gives the self-append below a healthy stream to break.
  dst.append(src, 1, 5);
  EXPECT_TRUE(dst.check().ok());
  dst.append(dst);
  EXPECT_EQ(message_of(dst.check()), "a stream cannot append itself");
  // A broken stream passes its failure on to the streams it is appended to.
  TokenStream whole;
  whole.append(dst);
  EXPECT_EQ(message_of(whole.check()), "a stream cannot append itself");

  // A group still being built has no Close to link to.
  TokenStream building;
  building.open(Delimiter::Brace, kCallSite);
  building.push_ident("x", kCallSite);
  TokenStream sink;
  // The range covers the Open and `x`, which is all there is of the group so far. The message
  // differs from that of a stream finished with an open group, because here the fault lies in the
  // source range.
  sink.append(building, 0, 2);
  EXPECT_EQ(message_of(sink.check()), "token range holds an unclosed group");
  TokenStream part;
  // The source stream is still unfinished, but this range holds just `x`. What matters is whether
  // the range itself is complete.
  part.append(building, 1, 2);
  EXPECT_TRUE(part.check().ok());
}

TEST(TokenStream, EqualityComparesEveryAttributeButNotTheArenaLayout) {
  // The reference is a :: (1u8), six entries. It is a lambda so that each comparison gets a fresh
  // stream.
  auto base = [] {
    TokenStream ts;
    ts.push_ident("a", SpanId(1));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
    return ts;
  };
  // The same tokens with text placed elsewhere in the arena.
  TokenStream padded;
  padded.push_literal("\"unrelated text\"", SpanId(0));
  padded.push_ident("a", SpanId(1));
  TokenStream same;
  // Only the `a` is taken from `padded`, leaving the literal in front of it behind. The rest comes
  // from index 1 of a second reference stream, so `same` is put together from two sources and must
  // still compare equal.
  same.append(padded, 1, 2);
  TokenStream rest = base();
  same.append(rest, 1, rest.size());
  EXPECT_EQ(base(), same);

  struct Variant {
    const char* what;
    TokenStream ts;
  };
  std::vector<Variant> variants;
  // Each edit builds a whole stream from nothing, repeating the reference with one change. When
  // the reference changes, every variant must change with it, or it would differ in more than the
  // attribute it is named for.
  auto variant = [&](const char* what, auto&& edit) {
    TokenStream ts;
    edit(ts);
    variants.push_back({what, std::move(ts)});
  };
  variant("span", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(9));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
  });
  variant("raw", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(1), true);
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
  });
  variant("spacing", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(1));
    ts.push_punct(':', Spacing::Alone, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
  });
  variant("char", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(1));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(';', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
  });
  variant("delimiter", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(1));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Bracket, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
  });
  variant("literal text", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(1));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u16", SpanId(5));
    ts.close(g);
  });
  variant("kind", [](TokenStream& ts) {
    ts.push_literal("a", SpanId(1));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
    TokenIndex g = ts.open(Delimiter::Parenthesis, SpanId(4));
    ts.push_literal("1u8", SpanId(5));
    ts.close(g);
  });
  // Stops after the two colons, so it is a true prefix of the reference: comparing only the shared
  // entries would wrongly find them equal.
  variant("length", [](TokenStream& ts) {
    ts.push_ident("a", SpanId(1));
    ts.push_punct(':', Spacing::Joint, SpanId(2));
    ts.push_punct(':', Spacing::Alone, SpanId(3));
  });
  for (const Variant& v : variants) {
    // This check goes through operator!= and the next through operator==, so both operators are
    // covered.
    EXPECT_NE(base(), v.ts) << v.what;
    EXPECT_FALSE(base() == v.ts) << v.what;
  }
}

TEST(TokenStream, ClearForgetsOpenGroups) {
  TokenStream ts;
  ts.open(Delimiter::Brace, kCallSite);
  ts.clear();
  TokenIndex g = ts.open(Delimiter::Parenthesis, kCallSite);
  ts.close(g);
  EXPECT_EQ(print(ts), "()");
  // A group left open before clear() must not be closable afterwards.
  TokenStream other;
  // After clear() the old index refers to a group that no longer exists. The call has to be
  // refused rather than act on whatever may later sit at that index.
  TokenIndex stale = other.open(Delimiter::Brace, kCallSite);
  other.clear();
  other.close(stale);
  EXPECT_TRUE(other.broken());
}

// ---------------------------------------------------------------- printer

TEST(Printer, FollowsTheSpacingRuleAcrossGroupBoundaries) {
  // Streams are built by hand because some of these shapes, such as invisible groups, have no
  // source text. The builders capture nothing, which lets them convert to plain function pointers
  // in the table.
  struct Case {
    const char* what;
    void (*build)(TokenStream&);
    const char* printed;
  } cases[] = {
      {"empty", [](TokenStream&) {}, ""},
      {"joint before a group",
       [](TokenStream& ts) {
         ts.push_punct('#', Spacing::Joint, kCallSite);
         TokenIndex g = ts.open(Delimiter::Bracket, kCallSite);
         ts.push_ident("a", kCallSite);
         ts.close(g);
       },
       "#[a]"},
      {"joint last in a group",
       [](TokenStream& ts) {
         // The Joint mark affects only the next tree of the same sequence. Here `+` is last in its
         // group, so the mark does not carry over the Close, and `x` still gets its space.
         TokenIndex g = ts.open(Delimiter::Parenthesis, kCallSite);
         ts.push_punct('+', Spacing::Joint, kCallSite);
         ts.close(g);
         ts.push_ident("x", kCallSite);
       },
       "(+) x"},
      {"joint last in a brace group",
       [](TokenStream& ts) {
         // Braces print a space inside each end when they hold something, and a Joint token before
         // the closing brace does not remove it.
         TokenIndex g = ts.open(Delimiter::Brace, kCallSite);
         ts.push_punct('+', Spacing::Joint, kCallSite);
         ts.close(g);
       },
       "{ + }"},
      {"invisible group prints its contents",
       [](TokenStream& ts) {
         ts.push_ident("a", kCallSite);
         TokenIndex g = ts.open(Delimiter::None, kCallSite);
         ts.push_ident("b", kCallSite);
         ts.push_ident("c", kCallSite);
         ts.close(g);
         ts.push_ident("d", kCallSite);
       },
       "a b c d"},
      {"joint before an invisible group",
       [](TokenStream& ts) {
         // The group prints no delimiters, but it is the tree after the Joint `-`. The separator
         // is dropped before the group, and `1` is first inside it, so the two texts touch.
         ts.push_punct('-', Spacing::Joint, kCallSite);
         TokenIndex g = ts.open(Delimiter::None, kCallSite);
         ts.push_literal("1", kCallSite);
         ts.close(g);
       },
       "-1"},
      {"empty invisible group still takes its separator",
       [](TokenStream& ts) {
         // The group is a tree like any other, so it takes a space before it, and `d` takes
         // another. With nothing printed between them, two spaces appear in a row.
         ts.push_ident("a", kCallSite);
         TokenIndex g = ts.open(Delimiter::None, kCallSite);
         ts.close(g);
         ts.push_ident("d", kCallSite);
       },
       "a  d"},
      {"raw identifier and literal",
       [](TokenStream& ts) {
         // The printer adds r# back from the flag, while a literal's text is printed just as
         // stored.
         ts.push_ident("match", kCallSite, true);
         ts.push_literal("b\"x\"", kCallSite);
       },
       "r#match b\"x\""},
  };
  for (const Case& c : cases) {
    TokenStream ts;
    c.build(ts);
    EXPECT_EQ(print(ts), c.printed) << c.what;
  }
}

// ---------------------------------------------------------------- lexer

// Expected texts follow the printing rule: a space before every tree except the
// first of a sequence and one right after joint punctuation.
TEST(Lexer, PrintsInTheCanonicalForm) {
  // Source spacing does not survive; only the tokens and their Joint marks shape the output. In
  // `a::<B>()` the `::<` runs together, while `>` stands before a group and so is Alone. A comment
  // between two `+` also separates them. A leading byte order mark is dropped; its string is split
  // in two because `f` would otherwise be read as part of the hex escape.
  struct Case {
    const char* src;
    const char* printed;
  } cases[] = {
      {"", ""},
      {"  \n\t ", ""},
      {"a::b", "a :: b"},
      {"a :: b", "a :: b"},
      {"x->y=>z", "x -> y => z"},
      {"a>>=b", "a >>= b"},
      {"a += -b", "a += - b"},
      {"a::<B>()", "a ::< B > ()"},
      {"<T as Tr>::f", "< T as Tr >:: f"},
      {"f(a, b)", "f (a , b)"},
      {"[1, 2]", "[1 , 2]"},
      {"{ }", "{}"},
      {"{x}", "{ x }"},
      {"{{}}", "{ {} }"},
      {"#[derive(Add)] struct S;", "# [derive (Add)] struct S ;"},
      {"#![no_std]", "#! [no_std]"},
      {"x+(+)+y", "x + (+) + y"},
      {"a+//c\n+b", "a + + b"},
      {"a+/*c*/+b", "a + + b"},
      {"a /* x /* y */ z */ b", "a b"},
      {"1..2", "1 .. 2"},
      {"1..=2", "1 ..= 2"},
      {"1.e5", "1 . e5"},
      {"x.0.1", "x . 0.1"},
      {"$x:ty", "$ x : ty"},
      {"a?;", "a ?;"},
      {"r#type r#fn", "r#type r#fn"},
      {"&'a T", "& 'a T"},
      {"<'a, 'b: 'a>", "< 'a , 'b : 'a >"},
      {"x='a'", "x = 'a'"},
      {"é_ü ñ1", "é_ü ñ1"},
      {"a\u2028b", "a b"},
      {"\xEF\xBB\xBF"
       "fn",
       "fn"},
  };
  for (const Case& c : cases) {
    Outcome<Lexed> r = lex(c.src);
    ASSERT_TRUE(r.ok()) << c.src << ": " << message_of(r);
    EXPECT_EQ(print(r->tokens), c.printed) << "source: " << c.src;
    expect_links_consistent(r->tokens);
  }
}

TEST(Lexer, PunctuationIsJointOnlyBeforeAnotherPunctuationToken) {
  // A token is Joint when another punctuation token follows with nothing between, so `..=` gives
  // JJA. In `&'a` the `&` is Alone, though the lifetime's quote is itself a Joint punctuation
  // token, hence AJ.
  struct Case {
    const char* src;
    const char* spacing;  // J or A for each punct token in order
  } cases[] = {
      {"::", "JA"},      {"..=", "JJA"},    {"+ +", "AA"}, {"+=x", "JA"}, {"#[a]", "A"},
      {"#!", "JA"},      {"&'a", "AJ"},  // the quote of a lifetime is not punctuation for the '&'
      {"='x'", "A"},                     // nor is a char literal
      {"+//c\n+", "AA"}, {"+/*c*/+", "AA"}, {"/x", "A"},   {"-1", "A"},   {"<<>>", "JJJA"},
  };
  for (const Case& c : cases) {
    TokenStream ts = lexed(c.src);
    std::string got;
    for (const Token& t : ts.tokens())
      if (t.kind() == TokenKind::Punct) got += t.joint() ? 'J' : 'A';
    EXPECT_EQ(got, c.spacing) << c.src;
  }
}

TEST(Lexer, LiteralsKeepTheirExactSourceText) {
  // A single token with the full source text means that prefixes, suffixes, escapes and line
  // breaks stay in the literal as written. Even `1e5x` and `'a'suffix` stay whole, since the lexer
  // does not judge whether a suffix makes sense.
  const char* cases[] = {
      "1",
      "1u8",
      "1_000i64",
      "0xffu32",
      "0x1f32",
      "0b1_0u8",
      "0o17",
      "1.0",
      "1.",
      "1e10",
      "2.5e-3f64",
      "1E+5",
      "2.5e+7_f32",
      "1e5x",
      "\"\"",
      "\"a\\\"b\"",
      "\"multi\nline\"",
      "\"\\u{41}\\x7f\\0\\t\"",
      "\"line\\\n    continued\"",
      "\"s\"suffix",
      "r\"raw\\\"",
      "r#\"a\"b\"#",
      "r##\"a\"#b\"##",
      "b\"bytes\\xff\"",
      "br#\"x\"#",
      "c\"c str\"",
      "cr\"c\"",
      "'x'",
      "'\\n'",
      "'\\''",
      "'\"'",
      "'\\u{1F600}'",
      "'é'",
      "'😀'",
      "b'x'",
      "b'\\x7f'",
      "b'\\''",
      "'a'suffix",
  };
  for (const char* src : cases) {
    TokenStream ts = lexed(src);
    ASSERT_EQ(ts.size(), 1u) << src;
    EXPECT_EQ(ts[0].kind(), TokenKind::Literal) << src;
    EXPECT_EQ(ts.text(0), src);
  }
}

TEST(Lexer, TellsLifetimesFromCharLiterals) {
  // A lifetime is two tokens, a Joint quote and an identifier. The closing quote decides: `'a'` is
  // one literal, whereas in `'a 'b'` the first quote starts a lifetime and the second a literal,
  // giving the shape 'IL.
  struct Case {
    const char* src;
    const char* shape;  // per token: L literal, ' the joint quote, I ident, R raw ident
    const char* text;   // the ident or literal texts, space separated
  } cases[] = {
      {"'a", "'I", "a"},          {"'static", "'I", "static"},
      {"'_", "'I", "_"},          {"'ab_1", "'I", "ab_1"},
      {"'é", "'I", "é"},          {"'r#a", "'R", "a"},
      {"'a'", "L", "'a'"},        {"'a' 'b", "L'I", "'a' b"},
      {"'a 'b'", "'IL", "a 'b'"}, {"'\\''", "L", "'\\''"},
      {"' '", "L", "' '"},        {"'1'", "L", "'1'"},
      {"<'a>", "<'I>", "a"},      {"&'a mut", "&'II", "a mut"},
  };
  for (const Case& c : cases) {
    TokenStream ts = lexed(c.src);
    std::string shape, text;
    for (size_t i = 0; i < ts.size(); ++i) {
      const Token& t = ts[i];
      // The quote is also a Punct token, so it is tested before the general branch in order to
      // check its spacing.
      if (t.is_punct('\'')) {
        EXPECT_TRUE(t.joint()) << c.src;
        shape += '\'';
      } else if (t.kind() == TokenKind::Punct) {
        shape += t.punct_char();
      } else if (t.kind() == TokenKind::Ident || t.kind() == TokenKind::Literal) {
        // The kind is settled first so that raw() is asked of identifiers only; the accessor is
        // not meant for other kinds.
        shape += t.kind() == TokenKind::Literal ? 'L' : t.raw() ? 'R' : 'I';
        if (!text.empty()) text += ' ';
        text += to_std(ts.text(i));
      }
    }
    EXPECT_EQ(shape, c.shape) << c.src;
    EXPECT_EQ(text, c.text) << c.src;
  }
}

TEST(Lexer, RawIdentifiersDropThePrefixAndKeepTheFlag) {
  // A lone `r` and `rtype` begin like a raw identifier but lack the `#`, so they stay plain. `r#r`
  // shows that the prefix is removed once and the name `r` remains.
  TokenStream ts = lexed("r#type r r#r rtype");
  ASSERT_EQ(ts.size(), 4u);
  struct {
    const char* text;
    bool raw;
  } expected[] = {{"type", true}, {"r", false}, {"r", true}, {"rtype", false}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ts[i].kind(), TokenKind::Ident);
    EXPECT_EQ(ts.text(i), expected[i].text);
    EXPECT_EQ(ts[i].raw(), expected[i].raw) << i;
  }
}

TEST(Lexer, DocCommentsBecomeDocAttributes) {
  struct Case {
    const char* src;
    const char* printed;
  } cases[] = {
      {"/// hi\nstruct S;", "# [doc = \" hi\"] struct S ;"},
      {"///hi", "# [doc = \"hi\"]"},
      {"///", "# [doc = \"\"]"},
      {"//! inner", "# ! [doc = \" inner\"]"},
      {"/** block */ x", "# [doc = \" block \"] x"},
      {"/** two\n lines */", "# [doc = \" two\\n lines \"]"},
      {"/*! inner block */", "# ! [doc = \" inner block \"]"},
      {"/** a /* nested */ b */", "# [doc = \" a /* nested */ b \"]"},
      {"/// don't \"q\" \\ \t", "# [doc = \" don\\'t \\\"q\\\" \\\\ \\t\"]"},
      {"/// ctl\x01\x7f\xC2\x85 é", "# [doc = \" ctl\\u{1}\\u{7f}\\u{85} é\"]"},
      {"/// crlf\r\nx", "# [doc = \" crlf\"] x"},
      {"//// four slashes\nx", "x"},
      {"// plain\nx", "x"},
      {"/**/ x", "x"},
      {"/***/ x", "x"},
      {"/*** stars */ x", "x"},
      {"/* plain */ x", "x"},
  };
  for (const Case& c : cases) {
    Outcome<Lexed> r = lex(c.src);
    ASSERT_TRUE(r.ok()) << c.src << ": " << message_of(r);
    EXPECT_EQ(print(r->tokens), c.printed) << "source: " << c.src;
  }
  // Every punctuation of the attribute is Alone, and `doc` is a plain identifier.
  TokenStream ts = lexed("//! x");
  ASSERT_EQ(ts.size(), 7u);
  EXPECT_TRUE(ts.is_punct(0, '#') && !ts[0].joint());
  EXPECT_TRUE(ts.is_punct(1, '!') && !ts[1].joint());
  EXPECT_TRUE(ts[2].is_group(Delimiter::Bracket));
  EXPECT_TRUE(ts.is_ident(3, "doc"));
  EXPECT_TRUE(ts.is_punct(4, '=') && !ts[4].joint());
  EXPECT_EQ(ts[5].kind(), TokenKind::Literal);
}

TEST(Lexer, NumbersSpansInStreamOrderWithGroupsCountedOnce) {
  TokenStream ts = lexed("a (b [c]) d");
  // a ( b [ c ] ) d
  const uint32_t expected[] = {0, 1, 2, 3, 4, 3, 1, 5};
  ASSERT_EQ(ts.size(), 8u);
  for (size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(ts[i].span(), SpanId(expected[i])) << i;

  TokenStream doc = lexed("/// x\nfoo");  // # [ doc = "…" ] foo
  // The generated attribute entries are numbered like written ones, so a doc comment uses up five
  // numbers and `foo` gets 5.
  const uint32_t doc_expected[] = {0, 1, 2, 3, 4, 1, 5};
  ASSERT_EQ(doc.size(), 7u);
  for (size_t i = 0; i < doc.size(); ++i) EXPECT_EQ(doc[i].span(), SpanId(doc_expected[i])) << i;

  // The quote and the name of a lifetime are numbered separately, so `x` gets 2.
  TokenStream life = lexed("'a x");
  EXPECT_EQ(life[0].span(), SpanId(0));
  EXPECT_EQ(life[1].span(), SpanId(1));
  EXPECT_EQ(life[2].span(), SpanId(2));

  TokenStream plain = lexed("a (b [c]) d", false);
  ASSERT_EQ(plain.size(), 8u);
  for (const Token& t : plain.tokens()) EXPECT_EQ(t.span(), kCallSite);
}

TEST(Lexer, ReportsErrorsWithLineAndColumn) {
  // Unclosed groups and unterminated literals are reported where they start, a mismatched closer
  // at the closer, and a bad escape at its backslash. Columns count characters, not bytes: in the
  // source é, space, backquote, the backquote is at column 3 although é takes two bytes.
  struct Case {
    const char* src;
    const char* what;   // a word the message must contain
    const char* where;  // line:column
  } cases[] = {
      {"(a", "unclosed", "1:1"},
      {"x\n  [a (b)", "unclosed", "2:3"},
      {"a)", "unexpected closing", "1:2"},
      {"(a]", "mismatched", "1:3"},
      {"{\n(\n}", "mismatched", "3:1"},
      {"\"abc", "unterminated", "1:1"},
      {"x \"a\\\"", "unterminated", "1:3"},
      {"r#\"abc\"", "unterminated", "1:1"},
      {"b\"é\"", "non-ASCII", "1:3"},
      {"/* a /* b */", "unterminated", "1:1"},
      {"'ab'", "one codepoint", "1:1"},
      {"''", "empty", "1:1"},
      {"'\\q'", "escape", "1:2"},
      {"\"\\u{110000}\"", "unicode", "1:2"},
      {"b'é'", "non-ASCII", "1:1"},
      {"'1a", "number", "1:1"},
      {"0x", "digits", "1:1"},
      {"1e", "exponent", "1:1"},
      {"1.5e+", "exponent", "1:1"},
      {"a \\ b", "`\\`", "1:3"},
      {"é `", "`", "1:3"},
      {"x\x01", "\\u{1}", "1:2"},
      {"r#self", "raw identifier", "1:1"},
      {"r#_", "raw identifier", "1:1"},
      {"r#\"x\"# r#a r###x", "raw string", "1:12"},
  };
  for (const Case& c : cases) {
    Outcome<Lexed> r = lex(c.src);
    ASSERT_FALSE(r.ok()) << "accepted: " << c.src;
    EXPECT_NE(message_of(r).find(c.what), std::string::npos) << c.src << " -> " << message_of(r);
    // The leading space anchors the start of the position, so a longer line number that ends in
    // the same digits, such as 11:1 for 1:1, does not match.
    EXPECT_NE(message_of(r).find(std::string(" ") + c.where), std::string::npos)
        << c.src << " -> " << message_of(r);
  }
  // Closed raw strings and lifetimes at a line end are fine.
  EXPECT_TRUE(lex("r#\"abc\"#").ok());
  EXPECT_TRUE(lex("'a\n").ok());
  Outcome<Lexed> bad_utf8 = lex("a \xff b");
  EXPECT_FALSE(bad_utf8.ok());
  EXPECT_NE(message_of(bad_utf8).find("UTF-8"), std::string::npos);
}

TEST(Lexer, HandlesDeepNestingWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  std::string src;
  src.reserve(kDepth * 2 + 1);
  // Only parentheses and brackets are used, because braces print with inner spaces and the output
  // could then not equal the source.
  for (size_t i = 0; i < kDepth; ++i) src += i % 2 ? '[' : '(';
  src += 'x';
  // The index is lowered before the body runs, so it goes from kDepth - 1 down to 0 and its parity
  // picks the closers in mirror order.
  for (size_t i = kDepth; i-- > 0;) src += i % 2 ? ']' : ')';

  Outcome<Lexed> r = lex(src);
  ASSERT_TRUE(r.ok()) << message_of(r);
  ASSERT_EQ(r->tokens.size(), kDepth * 2 + 1);
  // With 100000 openers, one `x` and 100000 closers there are 200001 entries, so the first group
  // closes at index 200000 and next(0) is the end of the stream.
  EXPECT_EQ(r->tokens[0].close_index(), kDepth * 2);
  EXPECT_EQ(r->tokens.next(0), r->tokens.size());
  EXPECT_EQ(print(r->tokens), src);  // no spaces: each tree is first in its group

  TokenStream copy;
  copy.append(r->tokens);
  EXPECT_EQ(copy, r->tokens);

  std::string unclosed(kDepth, '{');
  Outcome<Lexed> bad = lex(unclosed);
  EXPECT_FALSE(bad.ok());
  // All the braces are on one line and the innermost unclosed one is reported, so the column
  // equals the depth.
  EXPECT_NE(message_of(bad).find("1:" + std::to_string(kDepth)), std::string::npos)
      << message_of(bad);
}

TEST(Lexer, RecordsTheSourceLineOfEveryEntryOnRequest) {
  // The line of each entry in stream order.
  struct Case {
    const char* src;
    std::vector<uint32_t> lines;
  };
  const Case cases[] = {
      {"a b\n\nc", {1, 1, 3}},
      // A group's Open and Close entries sit on their own delimiters' lines.
      {"struct S {\n  x: u8,\n}", {1, 1, 1, 2, 2, 2, 2, 3}},
      // A multi-line string is on its first line; comments count their newlines.
      {"\"a\nb\" x /* 1\n2 */ y // z\nw", {1, 2, 3, 4}},
      // A doc comment's six entries are all on the comment's line; CRLF is one line end.
      {"a\r\n/// d\r\nb", {1, 2, 2, 2, 2, 2, 2, 3}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Span numbering is off and line recording on, so the comparison below has to lex with
    // numbering off too, or the spans would differ.
    Outcome<Lexed> r = lex(c.src, false, true);
    ASSERT_TRUE(r.ok()) << message_of(r);
    EXPECT_EQ(r->lines, c.lines) << c.src;
    EXPECT_EQ(r->lines.size(), r->tokens.size()) << c.src;
    // The tokens themselves do not depend on the option.
    EXPECT_EQ(r->tokens, lexed(c.src, false)) << c.src;
  }
  // Without the request the list stays empty, so its size matches the token count only when lines
  // were asked for.
  EXPECT_TRUE(lex("a\nb")->lines.empty());
}

}  // namespace
}  // namespace fieldops
