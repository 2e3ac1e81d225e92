/*
 * Sends numbers, whole documents and broken text through DumpJson and ParseJson and compares the
 * outcome with exact text or with the value that went in. Most cases stand in tables, and a trace
 * or streamed message names the row that failed. For refused input two things matter: the reason
 * handed back, and that the caller's output keeps its old value. The tests share no state.
 */
#include "Platform/Json/QVKJsonConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using qvk::FJson;

TEST(QVKJsonText, NumbersAreWrittenSoTheyReadBackExactly) {
  const struct {
    const char* Case;
    double Value;
    const char* Text;
  } cases[] = {
      {"float 0.1 widened", static_cast<double>(0.1f), "0.10000000149011612"},
      {"float 0.035 widened", static_cast<double>(0.035f), "0.035000000149011612"},
      {"whole", 48.0, "48"},
      {"negative zero keeps its sign", -0.0, "-0.0"},
      {"large", 1e20, "1e+20"},
      {"float denormal widened", static_cast<double>(std::numeric_limits<float>::denorm_min()),
       "1.4012984643248171e-45"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {"infinity", std::numeric_limits<double>::infinity(), "\"Infinity\""},
      {"minus infinity", -std::numeric_limits<double>::infinity(), "\"-Infinity\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // JSON has no number for NaN or the infinities, so these become strings. A finite value gets
    // enough digits to give the same double: 0.1f widened lies just above 0.1, so it is written as
    // 0.10000000149011612 and not as 0.1.
    const std::string text = qvk::DumpJson(qvk::FloatToJson(c.Value), false);
    EXPECT_EQ(text, c.Text);
    FJson parsed;
    ASSERT_TRUE(qvk::ParseJson(text, parsed));
    double back = 0;
    ASSERT_TRUE(qvk::JsonToDouble(parsed, back));
    // NaN is unequal to itself, so the comparison below would fail even after a correct round
    // trip.
    if (std::isnan(c.Value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, c.Value);
      // -0.0 == 0.0 holds, so only the sign bit shows that the sign survived.
      EXPECT_EQ(std::signbit(back), std::signbit(c.Value));
    }
  }
}

TEST(QVKJsonText, JsonToDoubleRefusesWhatIsNoNumber) {
  // Holds a known value through all six refusals; a conversion that wrote before failing would
  // change it.
  double value = 5;
  for (const char* text : {R"("five")", "true", "null", "[1]", R"({"a": 1})", R"("")"}) {
    FJson json;
    ASSERT_TRUE(qvk::ParseJson(text, json)) << text;
    std::string reason;
    EXPECT_FALSE(qvk::JsonToDouble(json, value, &reason)) << text;
    EXPECT_THAT(reason, ::testing::HasSubstr("is not a number")) << text;
  }
  EXPECT_EQ(value, 5);
}

TEST(QVKJsonText, CompactAndPrettyFormsParseBackToTheSameValue) {
  FJson value;
  ASSERT_TRUE(qvk::ParseJson(
      R"({"b": [1, -2, 18446744073709551615, {"c": []}, {}], "a": "x\"y\u00e9", "z": null,
          "t": true, "f": 2.5})",
      value));
  EXPECT_EQ(qvk::DumpJson(value, false),
            "{\"b\":[1,-2,18446744073709551615,{\"c\":[]},{}],\"a\":\"x\\\"y\xc3\xa9\",\"z\":null,"
            "\"t\":true,\"f\":2.5}");
  EXPECT_EQ(qvk::DumpJson(FJson::parse(R"({"a": [1, {}], "b": {"c": 2}})"), true),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {\n    \"c\": 2\n  }\n}");
  for (const bool pretty : {true, false}) {
    FJson back;
    ASSERT_TRUE(qvk::ParseJson(qvk::DumpJson(value, pretty), back));
    EXPECT_EQ(back, value);
    // Key order is kept, not sorted.
    EXPECT_EQ(back.begin().key(), "b");
  }
}

TEST(QVKJsonText, BadTextIsRefusedWithAPositionedReason) {
  const struct {
    const char* Case;
    std::string Text;
    const char* InReason;
  } cases[] = {
      {"empty", "", "line 1"},
      {"unfinished object", "{\"a\": 1", "line 1"},
      {"trailing comma", "[1, 2,]", "column"},
      {"third line", "{\n  \"a\": 1,\n  ]\n}", "line 3"},
      {"invalid UTF-8", "\"\xff\"", "UTF-8"},
      {"two values", "{} {}", "line 1"},
      {"nesting too deep", std::string(100000, '['), "nests deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Starts non-empty, so a failed parse that cleared or half filled it would show below.
    FJson json = FJson::array({1});
    std::string reason;
    EXPECT_FALSE(qvk::ParseJson(c.Text, json, &reason));
    EXPECT_NE(reason.find(c.InReason), std::string::npos) << reason;
    EXPECT_EQ(reason.back(), '.');
    EXPECT_EQ(json, FJson::array({1}));
  }
}

TEST(QVKJsonText, ModestNestingAndBracketsInsideStringsParse) {
  // 200 levels must pass, while the 100000 open brackets in the test above must be refused.
  std::string nested = std::string(200, '[') + std::string(200, ']');
  FJson json;
  EXPECT_TRUE(qvk::ParseJson(nested, json));
  const std::string brackets = "[\"" + std::string(1000, '[') + "\\\"" + "\"]";
  EXPECT_TRUE(qvk::ParseJson(brackets, json));
  // 1000 brackets plus the one quote that the escape \" stands for.
  EXPECT_EQ(json[0].get<std::string>().size(), 1001u);
}

} // namespace
