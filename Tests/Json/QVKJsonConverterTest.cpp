/*
 * Checks that records survive the trip to JSON and back, and that a read which fails changes
 * nothing. Records go out through RecordToJson or RecordToJsonText and come back through
 * JsonToRecord or JsonTextToRecord, which report failure by their result and, for text, an
 * optional reason. Reads write over an existing record, so tests start from a default record or
 * from one with its fields changed, depending on whether defaults or kept values are to show.
 * Whole records are compared through their stored form.
 */
#include "Platform/Json/QVKJsonConverter.h"

#include "QVKTestRecords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using qvk::FJson;

FJson Parse(const std::string& text) {
  FJson json;
  std::string reason;
  // A parse failure marks the test as failed but does not stop it; the caller goes on with
  // whatever is in json.
  EXPECT_TRUE(qvk::ParseJson(text, json, &reason)) << reason;
  return json;
}

// A record with no default left, so that reads which must not change it are visible.
FQVKTestRecord EveryFieldChanged() {
  FQVKTestRecord r;
  r.bFlag = false;
  r.Count = -3;
  r.BigCount = -5;
  r.Byte = 9;
  r.Level = 2.25f;
  r.Lat = -122.25;
  r.Name = "changed";
  r.Start = qvk::FDateTime(2017, 2, 21, 6, 30, 15);
  r.Colour = EQVKTestColour::Blue;
  r.Inner.Count = 42;
  r.Inner.Label = "changed inner";
  r.Items = {FQVKTestInner{5, "five"}};
  r.Samples = {1.f, 2.f};
  r.GaugeID = "11169025";
  return r;
}

// Comparing bits is stricter than ==, which treats -0 and 0 as equal and would miss a lost sign.
uint32_t Bits(float f) {
  return std::bit_cast<uint32_t>(f);
}
uint64_t Bits(double d) {
  return std::bit_cast<uint64_t>(d);
}

TEST(QVKJsonConverter, EveryTypeRoundTripsExactly) {
  constexpr float fmin = std::numeric_limits<float>::denorm_min();
  constexpr float fmax = std::numeric_limits<float>::max();
  constexpr float finf = std::numeric_limits<float>::infinity();
  FQVKTestRecord saved;
  saved.bFlag = false;
  saved.Count = std::numeric_limits<int32_t>::min();
  // A double holds whole numbers exactly only up to 2^53, so this value would change if it passed
  // through one on the way.
  saved.BigCount = std::numeric_limits<int64_t>::max();
  saved.Byte = 255;
  saved.Level = 0.1f;
  saved.Lat = std::numeric_limits<double>::denorm_min();
  // Mixes two- and three-byte UTF-8 characters with quotes, a line break and a tab, which JSON
  // text has to escape.
  saved.Name = "Alviso \xe2\x80\x93 caf\xc3\xa9 \xe6\xb0\xb4 \"quoted\"\n\ttab";
  saved.Start = qvk::FDateTime(1999, 1, 2, 3, 4, 5);
  saved.Colour = EQVKTestColour::Blue;
  saved.Inner = FQVKTestInner{-1, ""};
  saved.Items = {FQVKTestInner{1, "a"}, FQVKTestInner{2, "b"}};
  // Covers the smallest and largest magnitudes, negative zero and both infinities, for which JSON
  // has no number form. 16777217 is 2^24 + 1 and has no exact float, so the literal is already
  // 16777216 before it is saved.
  saved.Samples = {0.1f, fmin, -0.f, fmax, -fmax, finf, -finf, 1e-30f, 0.035f, 16777217.f};
  saved.GaugeID = "USGS-11169025";

  for (const bool pretty : {true, false}) {
    SCOPED_TRACE(pretty ? "pretty" : "compact");
    std::string text;
    ASSERT_TRUE(qvk::RecordToJsonText(saved, text, pretty));
    FQVKTestRecord loaded;
    std::string reason;
    ASSERT_TRUE(qvk::JsonTextToRecord(text, loaded, &reason)) << reason;

    EXPECT_EQ(loaded.bFlag, saved.bFlag);
    EXPECT_EQ(loaded.Count, saved.Count);
    EXPECT_EQ(loaded.BigCount, saved.BigCount);
    EXPECT_EQ(loaded.Byte, saved.Byte);
    EXPECT_EQ(Bits(loaded.Level), Bits(saved.Level));
    EXPECT_EQ(Bits(loaded.Lat), Bits(saved.Lat));
    EXPECT_EQ(loaded.Name, saved.Name);
    EXPECT_EQ(loaded.Start, saved.Start);
    EXPECT_EQ(loaded.Colour, saved.Colour);
    EXPECT_EQ(loaded.Inner.Count, saved.Inner.Count);
    EXPECT_EQ(loaded.Inner.Label, saved.Inner.Label);
    // Stops the test on a size mismatch, since the loop below indexes both arrays by the saved
    // size.
    ASSERT_EQ(loaded.Items.size(), saved.Items.size());
    for (size_t i = 0; i < saved.Items.size(); ++i) {
      EXPECT_EQ(loaded.Items[i].Count, saved.Items[i].Count);
      EXPECT_EQ(loaded.Items[i].Label, saved.Items[i].Label);
    }
    ASSERT_EQ(loaded.Samples.size(), saved.Samples.size());
    for (size_t i = 0; i < saved.Samples.size(); ++i) {
      EXPECT_EQ(Bits(loaded.Samples[i]), Bits(saved.Samples[i])) << "sample " << i;
    }
    EXPECT_EQ(loaded.GaugeID, saved.GaugeID);
  }
}

TEST(QVKJsonConverter, NotANumberIsWrittenAsTextAndReadBack) {
  FQVKTestRecord saved;
  saved.Level = std::numeric_limits<float>::quiet_NaN();
  saved.Lat = std::numeric_limits<double>::quiet_NaN();
  const FJson json = qvk::RecordToJson(saved);
  // JSON has no NaN literal, so the value is stored as a string, and a numeric field has to accept
  // that string when read.
  EXPECT_EQ(json["level"], "NaN");
  EXPECT_EQ(json["lat"], "NaN");

  FQVKTestRecord loaded;
  ASSERT_TRUE(qvk::JsonToRecord(json, loaded));
  // NaN is not equal to itself, so neither a comparison with the saved value nor EXPECT_EQ could
  // pass here.
  EXPECT_TRUE(std::isnan(loaded.Level));
  EXPECT_TRUE(std::isnan(loaded.Lat));
}

// The stored form: one key per property in declaration order, enums by name, dates as text,
// records as objects.
TEST(QVKJsonConverter, DefaultRecordStoredForm) {
  FQVKTestRecord record;
  // One default item shows the form of a record inside an array; the default array is not enough
  // for that.
  record.Items = {FQVKTestInner{}};
  const FJson expected = Parse(R"({
    "bFlag": true, "count": 7, "bigCount": 1099511627776, "byte": 200, "level": 0.5,
    "lat": 37.5, "name": "Bay", "start": "2026.12.24-20.00.00", "colour": "Green",
    "inner": {"count": 1, "label": "inner"}, "items": [{"count": 1, "label": "inner"}],
    "samples": [], "gaugeId": ""})");
  const FJson actual = qvk::RecordToJson(record);
  ASSERT_EQ(actual.size(), expected.size());
  auto a = actual.begin();
  // Walks both objects side by side, so a key out of order fails as well as a wrong value. The
  // size check above keeps the second iterator from running past its end.
  for (auto e = expected.begin(); e != expected.end(); ++e, ++a) {
    EXPECT_EQ(a.key(), e.key());
    EXPECT_EQ(*a, *e) << e.key();
  }
}

TEST(QVKJsonConverter, KeysMatchWithoutRegardToCase) {
  const struct { const char* Key; } cases[] = {{"gaugeId"}, {"GaugeID"}, {"GAUGEID"}, {"gaugeid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    // A fresh record for each spelling keeps a value read in one case from hiding a failure in the
    // next.
    FQVKTestRecord loaded;
    FJson json = FJson::object();
    json[c.Key] = "9414750";
    ASSERT_TRUE(qvk::JsonToRecord(json, loaded));
    EXPECT_EQ(loaded.GaugeID, "9414750");
  }
}

TEST(QVKJsonConverter, UnknownKeysAreIgnoredAndMissingKeysKeepCurrentValues) {
  FQVKTestRecord loaded = EveryFieldChanged();
  std::string reason;
  // The unknown key holds an array with an object in it, so a whole nested value has to be
  // skipped, not just a plain one.
  ASSERT_TRUE(qvk::JsonTextToRecord(
      R"({"count": 12, "notAProperty": [1, {"x": 2}], "inner": {"label": "new"}})", loaded,
      &reason))
      << reason;

  FQVKTestRecord expected = EveryFieldChanged();
  expected.Count = 12;
  expected.Inner.Label = "new"; // the nested record keeps its other values too
  EXPECT_EQ(qvk::RecordToJson(loaded), qvk::RecordToJson(expected));
}

// An array is replaced, not merged. The record starts with one item {5, "five"}, yet the new first
// item has Count 1, the default, and not 5.
TEST(QVKJsonConverter, ArrayItemsStartFromDefaults) {
  FQVKTestRecord loaded = EveryFieldChanged();
  ASSERT_TRUE(qvk::JsonTextToRecord(R"({"items": [{"label": "x"}, {}]})", loaded));
  ASSERT_EQ(loaded.Items.size(), 2u);
  EXPECT_EQ(loaded.Items[0].Count, 1);
  EXPECT_EQ(loaded.Items[0].Label, "x");
  EXPECT_EQ(loaded.Items[1].Label, "inner");
}

TEST(QVKJsonConverter, AcceptedNumberForms) {
  const struct {
    const char* Case;
    const char* Text;
    int32_t Count;
    uint8_t Byte;
    float Level;
  } cases[] = {
      {"whole float into int", R"({"count": 2.0, "byte": 255.0})", 2, 255, 0.5f},
      {"int32 extremes", R"({"count": -2147483648, "byte": 0})", INT32_MIN, 0, 0.5f},
      {"integer into float", R"({"count": 2147483647, "level": 3})", INT32_MAX, 200, 3.f},
      {"exponent", R"({"count": 1e3, "level": -1.5e-3})", 1000, 200, -1.5e-3f},
      {"infinity text", R"({"level": "-Infinity"})", 7, 200,
       -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    FQVKTestRecord loaded;
    std::string reason;
    ASSERT_TRUE(qvk::JsonTextToRecord(c.Text, loaded, &reason)) << reason;
    EXPECT_EQ(loaded.Count, c.Count);
    EXPECT_EQ(loaded.Byte, c.Byte);
    EXPECT_EQ(loaded.Level, c.Level);
  }
}

// Fields can be read before the bad one is reached, so a failure has to undo them or never apply
// them. With "count": 1 ahead of an unknown colour, Count must still be -3 afterwards. The
// overflow cases sit one step outside the range: 2147483648, 9223372036854775808, 256 and -1.
TEST(QVKJsonConverter, FailedReadsLeaveTheRecordUntouched) {
  const struct {
    const char* Case;
    const char* Text;
    const char* InReason; // the key path or the problem that the reason names
  } cases[] = {
      {"unknown enumerator", R"({"colour": "Purple"})", "\"colour\""},
      {"enumerator as a number", R"({"colour": 1})", "\"colour\""},
      {"text into a float", R"({"level": "high"})", "\"level\""},
      {"text into a double", R"({"lat": "37.5"})", "\"lat\""},
      {"beyond the float range", R"({"level": 1e39})", "too large"},
      {"fraction into an int", R"({"count": 2.5})", "whole number"},
      {"int32 overflow", R"({"count": 2147483648})", "int32"},
      {"int64 overflow", R"({"bigCount": 9223372036854775808})", "int64"},
      {"uint8 overflow", R"({"byte": 256})", "uint8"},
      {"negative uint8", R"({"byte": -1})", "uint8"},
      {"null into an int", R"({"count": null})", "\"count\""},
      {"number into a bool", R"({"bFlag": 1})", "\"bFlag\""},
      {"number into a string", R"({"name": 5})", "\"name\""},
      {"bad date", R"({"start": "Christmas"})", "\"start\""},
      {"impossible date", R"({"start": "2026.02.30-00.00.00"})", "\"start\""},
      {"date as a number", R"({"start": 20261224})", "\"start\""},
      {"nested record not an object", R"({"inner": [1]})", "\"inner\""},
      {"bad nested value", R"({"inner": {"count": "many"}})", "\"inner.count\""},
      {"array not an array", R"({"items": {"count": 1}})", "\"items\""},
      {"bad array item", R"({"items": [{"count": 1}, {"count": 0.5}]})", "\"items[1].count\""},
      {"bad float in an array", R"({"samples": [1, "two"]})", "\"samples[1]\""},
      {"a good key before a bad one", R"({"count": 1, "name": "x", "colour": "Purple"})",
       "\"colour\""},
      {"not an object", R"([1, 2, 3])", "not an object"},
      {"a bare string", R"("text")", "not an object"},
      {"not JSON", R"({"count": )", "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    FQVKTestRecord kept = EveryFieldChanged();
    std::string reason;
    EXPECT_FALSE(qvk::JsonTextToRecord(c.Text, kept, &reason));
    // Comparing stored forms covers all properties at once, including the nested record and the
    // arrays, against a freshly built copy.
    EXPECT_EQ(qvk::RecordToJson(kept), qvk::RecordToJson(EveryFieldChanged()));
    // The reason gives the full path to the bad value, so a fault in the second array item reads
    // items[1].count, with indexes from zero.
    EXPECT_NE(reason.find(c.InReason), std::string::npos) << reason;
    EXPECT_EQ(reason.back(), '.') << reason;
  }
}

// Calls one property's reader directly, without the converter around it. The reader itself
// therefore has to keep the old array when the second item fails after the first was good.
TEST(QVKJsonConverter, FailedPropertyReadKeepsThatProperty) {
  const qvk::FRecordInfo& info = qvk::TRecordTraits<FQVKTestRecord>::Info();
  FQVKTestRecord record = EveryFieldChanged();
  for (const qvk::FPropertyInfo& property : info.Properties) {
    // Property names are the declared ones, "Items" here, while the stored key is "items".
    if (property.Name == "Items") {
      std::string reason;
      EXPECT_FALSE(property.Read(Parse(R"([{"count": 3}, {"count": "x"}])"), &record, reason));
      EXPECT_FALSE(reason.empty());
    }
  }
  ASSERT_EQ(record.Items.size(), 1u);
  EXPECT_EQ(record.Items[0].Count, 5);
}

TEST(QVKJsonConverter, RecordsNestInsideTheirOwnType) {
  FQVKTestTree tree;
  tree.Name = "root";
  // Two levels below the root are needed to show that the type's own reader and writer call
  // themselves: twig is found at Children[1].Children[0].
  tree.Children = {FQVKTestTree{"leaf", {}}, FQVKTestTree{"branch", {FQVKTestTree{"twig", {}}}}};
  std::string text;
  ASSERT_TRUE(qvk::RecordToJsonText(tree, text));
  FQVKTestTree loaded;
  ASSERT_TRUE(qvk::JsonTextToRecord(text, loaded));
  ASSERT_EQ(loaded.Children.size(), 2u);
  ASSERT_EQ(loaded.Children[1].Children.size(), 1u);
  EXPECT_EQ(loaded.Children[1].Children[0].Name, "twig");
}

TEST(QVKJsonConverter, InvalidUtf8IsReplacedWhenWritten) {
  FQVKTestRecord record;
  record.Name = "bad \xff\xfe byte";
  std::string text;
  ASSERT_TRUE(qvk::RecordToJsonText(record, text));
  FQVKTestRecord loaded;
  ASSERT_TRUE(qvk::JsonTextToRecord(text, loaded));
  // Each bad byte turns into its own replacement character, U+FFFD, written as EF BF BD, and the
  // text around them is kept. The save itself succeeds.
  EXPECT_EQ(loaded.Name, "bad \xef\xbf\xbd\xef\xbf\xbd byte");
}

TEST(QVKJsonConverter, EnumOutsideItsValuesIsRefusedOnReadBack) {
  FQVKTestRecord record;
  // The cast makes a value that no enumerator has. Writing it does not fail; the read refuses it
  // and leaves the default, Green.
  record.Colour = static_cast<EQVKTestColour>(7);
  FQVKTestRecord loaded;
  EXPECT_FALSE(qvk::JsonToRecord(qvk::RecordToJson(record), loaded));
  EXPECT_EQ(loaded.Colour, EQVKTestColour::Green);
}

} // namespace
