// The engine's strings, arrays, optional values and per-call arena. Run under
// the sanitizers too, where a block used after it moved or freed fails.
#include "base/base.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/outcome.h"
#include "support/std_interop.h"

namespace fieldops {
namespace {

TEST(Base, StringsAppendTheirOwnBytes) {
  String s = "abc";
  for (int i = 0; i < 6; ++i) s.append(s.view().substr(1));  // grows while reading itself
  EXPECT_EQ(s.size(), 3u + 2u * 63u);
  EXPECT_EQ(s.view().substr(0, 5), "abcbc");
  EXPECT_EQ(s.view().substr(1000), "");
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(size_t(-1)), "18446744073709551615");
  EXPECT_EQ(Digits(907).view(), "907");
  EXPECT_EQ(format1("a{}b{}", "-"), "a-b-");
  EXPECT_TRUE(Str("BitAndAssign").ends_with("Assign"));
  EXPECT_FALSE(Str("As").ends_with("Assign"));
}

// Knows the address it was built at: a bitwise move leaves `self` behind,
// and reading one from freed or moved-away storage finds it wrong.
struct Pinned {
  const Pinned* self;
  int value;
  explicit Pinned(int v = 0) : self(this), value(v) {}
  Pinned(const Pinned& o) : self(this), value(o.intact() ? o.value : -1) {}
  Pinned(Pinned&& o) noexcept : self(this), value(o.intact() ? o.value : -1) { o.value = -2; }
  Pinned& operator=(const Pinned&) = delete;
  ~Pinned() { self = nullptr; }
  bool intact() const { return self == this; }
};
static_assert(!kRelocatable<Pinned>, "a type with a pointer to itself declares nothing");
static_assert(kRelocatable<String> && kRelocatable<Vec<Pinned>> && kRelocatable<Str>,
              "the engine's own types move by their bytes");

template <class T>
void fill_to_capacity(Vec<T>& v, int first) {
  v.push_back(T(first));
  while (v.size() < v.capacity()) v.push_back(T(first + int(v.size())));
}

// push_back(v[0]) when the storage must move: the argument is read after the
// move, from where it went, for both overloads and both kinds of element.
TEST(Base, VecsPushTheirOwnElementsAtFullCapacity) {
  for (bool arena_backed : {false, true}) {
    Arena arena(4096);
    Arena* a = arena_backed ? &arena : nullptr;
    Vec<String> strings(a);
    strings.push_back(String(a, "first"));
    for (int round = 0; round < 2; ++round) {
      while (strings.size() < strings.capacity()) strings.push_back(String(a, "filler"));
      // Another block after it: the storage cannot grow in place in the arena.
      String after(a, "after");
      if (round == 0) {
        strings.push_back(strings[0]);
      } else {
        strings.push_back(moved(strings[0]));
      }
      EXPECT_EQ(strings.back(), "first") << arena_backed << round;
    }
    EXPECT_TRUE(strings[0].empty()) << arena_backed;  // moved from

    Vec<Pinned> pinned(a);
    fill_to_capacity(pinned, 10);
    pinned.push_back(pinned[0]);
    EXPECT_EQ(pinned.back().value, 10) << arena_backed;
    fill_to_capacity(pinned, 20);
    pinned.push_back(moved(pinned[1]));
    EXPECT_EQ(pinned.back().value, 11) << arena_backed;
    EXPECT_EQ(pinned[1].value, -2) << arena_backed;
    for (const Pinned& p : pinned) EXPECT_TRUE(p.intact()) << arena_backed;
  }
}

// Only types that allow it move by memcpy: the others through their move
// constructor, one by one, whatever the growth.
TEST(Base, VecsMoveUndeclaredTypesOneByOne) {
  Vec<Pinned> v;
  for (int i = 0; i < 1000; ++i) v.push_back(Pinned(i));
  Vec<Pinned> copy = v;
  v.resize(2000);
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_TRUE(v[i].intact()) << i;
    EXPECT_EQ(v[i].value, i < 1000 ? int(i) : 0);
  }
  for (const Pinned& p : copy) EXPECT_TRUE(p.intact());
}

struct Counted {
  static int made, gone;
  Counted() { ++made; }
  Counted(const Counted&) { ++made; }
  ~Counted() { ++gone; }
};
int Counted::made = 0;
int Counted::gone = 0;

// An Outcome made in place holds the value its arguments make; one that a
// function builds and returns from every return holds one live value, and
// a failure assigned to it ends the value.
Outcome<Counted> counted_in_place(bool fail) {
  Outcome<Counted> out(InPlace{});
  if (fail) out = internal_failure("refused");
  return out;
}

TEST(Base, OutcomesMadeInPlace) {
  const Outcome<String> text(InPlace{}, nullptr, Str("abc"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(to_std(*text), "abc");
  Counted::made = Counted::gone = 0;
  {
    const Outcome<Counted> held = counted_in_place(false);
    EXPECT_TRUE(held.ok());
    EXPECT_EQ(Counted::made - Counted::gone, 1);
    const Outcome<Counted> failed = counted_in_place(true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(to_std(failed.failure().message), "refused");
    EXPECT_EQ(Counted::made - Counted::gone, 1);
  }
  EXPECT_EQ(Counted::made, Counted::gone);
}

// The value of a failed Outcome, or the failure of one that holds a value,
// stops the assertion build at once.
TEST(BaseDeathTest, OutcomeAccessIsAsserted) {
  Outcome<String> failed = refusal("no");
  Outcome<String> held = String("yes");
  EXPECT_DEATH((void)*failed, "the value of a failed Outcome");
  EXPECT_DEATH((void)failed->size(), "the value of a failed Outcome");
  EXPECT_DEATH((void)held.failure(), "the failure of an Outcome that holds a value");
  EXPECT_DEATH((void)held.take_failure(), "the failure of an Outcome that holds a value");
}

// An empty Maybe holds no T: nothing is constructed, and T needs no default.
TEST(Base, EmptyMaybesConstructNothing) {
  struct NoDefault {
    explicit NoDefault(int v) : v(v) {}
    int v;
  };
  Maybe<NoDefault> none;
  EXPECT_FALSE(none.has_value());
  none.emplace(7);
  EXPECT_EQ(none->v, 7);

  Counted::made = Counted::gone = 0;
  {
    Maybe<Counted> empty;
    Maybe<Counted> copy = empty;
    EXPECT_EQ(Counted::made, 0);
    copy.emplace();
    Maybe<Counted> other = copy;
    other.reset();
    other.reset();
    EXPECT_EQ(Counted::made, 2);
    EXPECT_EQ(Counted::gone, 1);
  }
  EXPECT_EQ(Counted::gone, 2);
}

// A block grows in the arena it came from, whatever other arenas exist, and
// stays intact when they end and their memory is used again.
TEST(Base, ArenaBlocksStayInTheirOwnArena) {
  Arena outer(4096);
  String s(&outer, "outer");
  String expected = "outer";
  {
    Arena inner(4096);
    String t(&inner, "inner");
    for (int i = 0; i < 2000; ++i) {
      s.append("0123456789");
      t.append("abcdefghij");
      expected.append("0123456789");
    }
    EXPECT_EQ(t.arena(), &inner);
  }
  {
    Arena next(1 << 20);
    String scribble(&next);
    scribble.resize(1 << 20);
    memset(scribble.data(), 'x', scribble.size());
  }
  EXPECT_EQ(s.arena(), &outer);
  EXPECT_EQ(s, expected);

  // A heap string grown or freed while an arena exists stays on the heap.
  String heap = "heap";
  {
    Arena arena(4096);
    String local(&arena, "local");
    heap.append(", grown");
    String copy = local;  // a copy goes to the arena of what it copies
    EXPECT_EQ(copy.arena(), &arena);
  }
  EXPECT_EQ(heap, "heap, grown");
  EXPECT_EQ(heap.arena(), nullptr);
}

// Nothing ties a block to the thread it was made on: grown and freed on
// another one, where no arena was ever made.
TEST(Base, ArenaBlocksGrowAndFreeOnAnyThread) {
  Arena arena(4096);
  String s(&arena, "made here");
  Vec<String> v(&arena);
  std::thread([&] {
    for (int i = 0; i < 1000; ++i) s.append(" and there");
    for (int i = 0; i < 100; ++i) v.push_back(String(&arena, "x"));
    v = Vec<String>();
  }).join();
  EXPECT_EQ(s.size(), 9u + 1000u * 10u);
  EXPECT_TRUE(v.empty());
}

// Blocks come from the first chunk while it lasts; a block larger than any
// chunk gets one of its own.
TEST(Base, ArenasCarveBlocksFromFewChunks) {
  Arena arena(64 * 1024);
  Vec<String> strings(&arena);
  for (int i = 0; i < 100; ++i) strings.push_back(String(&arena, "a string of some length"));
  EXPECT_EQ(arena.chunk_count(), 1u);
  String big(&arena);
  big.resize(1 << 20);
  big[big.size() - 1] = 'z';
  EXPECT_EQ(arena.chunk_count(), 2u);
  EXPECT_EQ(big[big.size() - 1], 'z');
  EXPECT_EQ(strings[99], "a string of some length");
}

// Chunks taken out of an arena outlive it with their blocks, every chunk of
// them; the arena, left empty, hands no block of theirs out again, and its
// blocks that grow afterwards move out with their bytes.
TEST(Base, TakenChunksOutliveTheirArena) {
  void* chunks = nullptr;
  const char* kept = nullptr;
  {
    Arena arena(4096);
    String small(&arena, "in the first chunk");
    String big(&arena);
    big.resize(64 * 1024);  // beyond the first chunk: a second one
    big[big.size() - 1] = 'z';
    kept = big.data();
    ASSERT_EQ(arena.chunk_count(), 2u);
    chunks = arena.take_chunks();
    EXPECT_EQ(arena.chunk_count(), 0u);
    small.append(", then moved");  // it was the newest block before the take
    String after(&arena, "after the take");
    EXPECT_EQ(arena.chunk_count(), 1u);
    EXPECT_EQ(small, "in the first chunk, then moved");
    EXPECT_EQ(after, "after the take");
  }
  // Read after the arena is gone (a sanitizer build sees a freed chunk).
  EXPECT_EQ(kept[64 * 1024 - 1], 'z');
  Arena::free_chunks(chunks);
  Arena::free_chunks(nullptr);
  Arena unused(4096);
  EXPECT_EQ(unused.take_chunks(), nullptr);
}

// Memory that cannot be had ends the process with Rust's own message. (The
// pattern is one that both of GoogleTest's regular expression syntaxes read:
// POSIX's on Linux, its own simple one, which has no [...], on Windows.)
TEST(BaseDeathTest, AllocationFailureEndsTheProcessAsRustDoes) {
  Arena arena(4096);
  EXPECT_DEATH(mem_allocate(nullptr, size_t(-1) / 2), "memory allocation of .+ bytes failed");
  EXPECT_DEATH(arena.allocate(size_t(-1) / 2), "memory allocation of .+ bytes failed");
  Vec<uint64_t> v;
  EXPECT_DEATH(v.reserve(size_t(-1) / 4), "memory allocation of .+ bytes failed");
}

}  // namespace
}  // namespace fieldops
