/*
 * Pins down the text helpers at their edges: number parsing, formatting, splitting and joining,
 * ASCII case, replacing and UTF conversion. The number parsers run over tables of inputs through
 * parameterised tests, the rest through single tests with literal expectations.
 */
#include "Platform/Core/QVKText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FNumberCase {
  const char* Text;
  bool bOk;
  double Value;
};

class DoubleParse : public ::testing::TestWithParam<FNumberCase> {};

TEST_P(DoubleParse, TakesOnlyAWholeFiniteNumber) {
  // An unlikely start value shows that a refused text leaves the caller's variable untouched.
  double value = -1234.5;
  ASSERT_EQ(qvk::ParseDouble(GetParam().Text, value), GetParam().bOk) << GetParam().Text;
  EXPECT_EQ(value, GetParam().bOk ? GetParam().Value : -1234.5) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DoubleParse,
    ::testing::Values(FNumberCase{"1.5", true, 1.5}, FNumberCase{"  -0.25\t", true, -0.25},
                      FNumberCase{"+3", true, 3.0}, FNumberCase{"1e3", true, 1000.0},
                      FNumberCase{".5", true, 0.5}, FNumberCase{"1.5x", false, 0},
                      FNumberCase{"1.5 2", false, 0}, FNumberCase{"", false, 0},
                      FNumberCase{"   ", false, 0}, FNumberCase{"nan", false, 0},
                      FNumberCase{"inf", false, 0}, FNumberCase{"-infinity", false, 0},
                      FNumberCase{"1e400", false, 0}, FNumberCase{"0x10", false, 0},
                      FNumberCase{"+-1", false, 0}, FNumberCase{"1,5", false, 0}));

// One text goes through both parsers: 2147483648 is one above the 32-bit maximum, so it passes as
// 64-bit and fails as 32-bit.
struct FIntegerCase {
  const char* Text;
  bool bOk64;
  bool bOk32;
  int64_t Value;
};

class IntegerParse : public ::testing::TestWithParam<FIntegerCase> {};

TEST_P(IntegerParse, TakesOnlyAWholeIntegerInRange) {
  int64_t value64 = 0;
  int32_t value32 = 0;
  EXPECT_EQ(qvk::ParseInt64(GetParam().Text, value64), GetParam().bOk64);
  EXPECT_EQ(qvk::ParseInt32(GetParam().Text, value32), GetParam().bOk32);
  if (GetParam().bOk64) {
    EXPECT_EQ(value64, GetParam().Value);
  }
  if (GetParam().bOk32) {
    EXPECT_EQ(value32, GetParam().Value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, IntegerParse,
    ::testing::Values(FIntegerCase{" 42 ", true, true, 42}, FIntegerCase{"-7", true, true, -7},
                      FIntegerCase{"2147483647", true, true, 2147483647},
                      FIntegerCase{"2147483648", true, false, 2147483648LL},
                      FIntegerCase{"9223372036854775807", true, false, INT64_MAX},
                      FIntegerCase{"9223372036854775808", false, false, 0},
                      FIntegerCase{"1.0", false, false, 0}, FIntegerCase{"12a", false, false, 0},
                      FIntegerCase{"", false, false, 0}));

TEST(FloatParse, RefusesValuesBeyondFloatRange) {
  float value = 0.f;
  EXPECT_TRUE(qvk::ParseFloat("3.25", value));
  EXPECT_EQ(value, 3.25f);
  // 1e39 is an ordinary double, but the largest float is about 3.4e38.
  EXPECT_FALSE(qvk::ParseFloat("1e39", value));
  EXPECT_FALSE(qvk::ParseFloat("nan", value));
}

TEST(Printf, FormatsLongTexts) {
  // Long enough to show a result cut off at a small fixed buffer.
  const std::string long300(300, 'x');
  EXPECT_EQ(qvk::Printf("%s|%d", long300.c_str(), 7), long300 + "|7");
  // 12.25 is exact in binary, so one decimal is a tie, which goes to the even digit: 12.2, not
  // 12.3.
  EXPECT_EQ(qvk::Printf("%.1f cfs", 12.25), "12.2 cfs");
}

TEST(Split, KeepsOrDropsEmptyParts) {
  // A trailing separator counts as followed by one more, empty part: three commas give four parts.
  EXPECT_EQ(qvk::Split("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(qvk::Split("a,,b,", ',', false), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(qvk::Join({"a", "b", "c"}, "; "), "a; b; c");
}

TEST(CaseAndReplace, AsciiOnly) {
  EXPECT_TRUE(qvk::EqualsIgnoreCase("QVKSite", "qvksite"));
  EXPECT_FALSE(qvk::EqualsIgnoreCase("QVKSite", "QVKSit"));
  // The two bytes of a non-ASCII letter must pass unchanged. The literal is split because "A" and
  // "b" are hex digits and would join the escape before them.
  EXPECT_EQ(qvk::ToLower("\xC3\x89"
                         "Ab"),
            "\xC3\x89"
            "ab");
  // Inserted text is not searched again, or this would never end; three letters become six. An
  // empty search text changes nothing.
  EXPECT_EQ(qvk::ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(qvk::ReplaceAll("abc", "", "x"), "abc");
}

TEST(Utf8ToUtf16, MalformedBytesBecomeReplacementCharacters) {
  // A lone continuation byte and a truncated sequence must not swallow their neighbours.
  const std::string utf16 = qvk::Utf8ToUtf16LE("a\x80"
                                               "b\xE2\x82");
  std::string back;
  ASSERT_TRUE(qvk::Utf16LEToUtf8(utf16, back));
  // EF BF BD is U+FFFD in UTF-8. The lone byte gives one, and the unfinished sequence gives one
  // for each of its two bytes, while "a" and "b" survive.
  EXPECT_EQ(back, "a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
