// The golden wire files (tests/golden/cases.txt): through the C ABI, the
// engine decodes each input the Rust encoder made, expands it and answers
// with exactly the golden answer's bytes. The Rust tests read the same files.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fieldops.h"

#ifndef FIELDOPS_SOURCE_DIR
#error "FIELDOPS_SOURCE_DIR must name the repository"
#endif

namespace {

std::string golden_path(const std::string& file) {
  return std::string(FIELDOPS_SOURCE_DIR) + "/tests/golden/" + file;
}

std::string read(const std::string& file) {
  std::ifstream in(golden_path(file), std::ios::binary);
  EXPECT_TRUE(in) << golden_path(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Case {
  std::string name;
  std::string derive;
  uint32_t spans;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  std::stringstream lines(read("cases.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream fields(line);
    Case c;
    fields >> c.name >> c.derive >> c.spans;
    EXPECT_TRUE(fields && fields.eof()) << "cases.txt: " << line;
    out.push_back(c);
  }
  return out;
}

// The first offset where `a` and `b` differ.
size_t first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST(Golden, EachInputGetsItsGoldenAnswer) {
  std::vector<Case> all = cases();
  ASSERT_FALSE(all.empty());
  for (const Case& c : all) {
    std::string input = read(c.name + ".in");
    std::string expected = read(c.name + ".out");
    FieldopsBuffer out{};
    uint32_t status = fieldops_expand(
        reinterpret_cast<const uint8_t*>(c.derive.data()), c.derive.size(),
        reinterpret_cast<const uint8_t*>(input.data()), input.size(), c.spans, &out);
    std::string answer(reinterpret_cast<const char*>(out.ptr), out.len);
    fieldops_free(out);
    EXPECT_EQ(status, uint32_t(FIELDOPS_OK)) << c.name << ": " << answer;
    EXPECT_EQ(answer.size(), expected.size()) << c.name;
    EXPECT_TRUE(answer == expected) << c.name << ": the answer differs from " << c.name
                                    << ".out at byte " << first_difference(answer, expected);
  }
}

}  // namespace
