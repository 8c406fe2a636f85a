// The engine's strings, arrays and per-call arena. Run under the sanitizers
// too, where a block freed twice, used after its arena or copied short fails.
#include <gtest/gtest.h>

#include <string>

#include "base/base.h"
#include "base/std_interop.h"
#include "engine/check.h"

namespace fieldops {
namespace {

TEST(Base, StringsAppendTheirOwnBytesAndConvert) {
  String s = "abc";
  for (int i = 0; i < 6; ++i) s.append(s.view().substr(1));  // grows while reading itself
  EXPECT_EQ(s.size(), 3u + 2u * 63u);
  EXPECT_EQ(s.view().substr(0, 5), "abcbc");
  EXPECT_EQ(s.view().substr(1000), "");
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(size_t(-1)), "18446744073709551615");
  EXPECT_EQ(format1("a{}b{}", "-"), "a-b-");
  std::string standard = String("x") + Str("yz");
  EXPECT_EQ(standard, "xyz");
  EXPECT_TRUE(Str("BitAndAssign").ends_with("Assign"));
  EXPECT_FALSE(Str("As").ends_with("Assign"));
}

TEST(Base, VecsCopyMoveAndPushTheirOwnElements) {
  Vec<String> v;
  v.push_back(String("first"));
  for (int i = 0; i < 40; ++i) v.push_back(v[0]);  // the argument lives in the storage that moves
  ASSERT_EQ(v.size(), 41u);
  EXPECT_EQ(v.back(), "first");
  Vec<String> copy = v;
  Vec<String> taken = moved(v);
  EXPECT_TRUE(v.empty());
  copy[3].append("!");
  EXPECT_EQ(taken[3], "first");
  EXPECT_EQ(copy[3], "first!");
  copy.resize(2);
  copy.resize(4);
  EXPECT_EQ(copy[1], "first");
  EXPECT_TRUE(copy[3].empty());
}

TEST(Base, ArenaBlocksMixWithHeapBlocks) {
  String outside = "made before the arena";
  Vec<String> kept;
  {
    Arena arena;
    // A heap block grown and freed inside the arena stays a heap block.
    outside.append(", grown inside it");
    String inner = "arena";
    for (int i = 0; i < 2000; ++i) inner.push_back(char('a' + i % 26));  // in-place growth, then copies
    String other = inner;  // no longer the newest block: growing `inner` now copies it
    inner.append(inner.view());
    EXPECT_EQ(inner.size(), 2 * other.size());
    EXPECT_EQ(inner.view().substr(other.size()), other.view());
    {
      Arena nested;
      String deep(Str("nested"));
      EXPECT_EQ(deep, "nested");
    }
    String big;
    big.resize(5 * 1024 * 1024);  // larger than any chunk
    big[big.size() - 1] = 'z';
    EXPECT_EQ(big[big.size() - 1], 'z');
  }
  EXPECT_EQ(outside, "made before the arena, grown inside it");
  kept.push_back(outside);
  {
    Arena again;  // takes the chunk the last call kept
    String s(Str("reused"));
    EXPECT_EQ(s, "reused");
  }
  EXPECT_EQ(kept[0], outside);
}

}  // namespace
}  // namespace fieldops
