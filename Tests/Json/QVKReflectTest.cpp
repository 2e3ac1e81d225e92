/*
 * Checks the descriptions that QVK_RECORD and QVK_ENUM attach to plain types, and the registry
 * that collects them. The tests go from names (JSON keys, enumerators) to the property list, then
 * to making, copying and loading objects through the description. The registry is one object for
 * the whole process, so its test works under package paths of its own and what it adds there
 * stays.
 */
#include "Platform/Json/QVKReflect.h"
#include "Platform/Json/QVKJsonConverter.h"

#include "QVKTestRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// More members than the scenario record has, so the member list expansion has room to spare.
struct FQVKWideRecord {
  // Each default equals the member's number, so a value that lands in the wrong member can be told
  // from its neighbours.
  int32_t P000 = 0, P001 = 1, P002 = 2, P003 = 3, P004 = 4, P005 = 5, P006 = 6, P007 = 7, P008 = 8,
          P009 = 9;
  int32_t P010 = 10, P011 = 11, P012 = 12, P013 = 13, P014 = 14, P015 = 15, P016 = 16, P017 = 17,
          P018 = 18, P019 = 19;
  int32_t P020 = 20, P021 = 21, P022 = 22, P023 = 23, P024 = 24, P025 = 25, P026 = 26, P027 = 27,
          P028 = 28, P029 = 29;
  int32_t P030 = 30, P031 = 31, P032 = 32, P033 = 33, P034 = 34, P035 = 35, P036 = 36, P037 = 37,
          P038 = 38, P039 = 39;
  int32_t P040 = 40, P041 = 41, P042 = 42, P043 = 43, P044 = 44, P045 = 45, P046 = 46, P047 = 47,
          P048 = 48, P049 = 49;
  int32_t P050 = 50, P051 = 51, P052 = 52, P053 = 53, P054 = 54, P055 = 55, P056 = 56, P057 = 57,
          P058 = 58, P059 = 59;
  int32_t P060 = 60, P061 = 61, P062 = 62, P063 = 63, P064 = 64, P065 = 65, P066 = 66, P067 = 67,
          P068 = 68, P069 = 69;
  int32_t P070 = 70, P071 = 71, P072 = 72, P073 = 73, P074 = 74, P075 = 75, P076 = 76, P077 = 77,
          P078 = 78, P079 = 79;
  int32_t P080 = 80, P081 = 81, P082 = 82, P083 = 83, P084 = 84, P085 = 85, P086 = 86, P087 = 87,
          P088 = 88, P089 = 89;
  int32_t P090 = 90, P091 = 91, P092 = 92, P093 = 93, P094 = 94, P095 = 95, P096 = 96, P097 = 97,
          P098 = 98, P099 = 99;
};

} // namespace

// The macro is used at global scope, as for the other records, so the unnamed namespace is closed
// before it and opened again after it. The order of this list is the order of the properties in
// the description; a member left out here would be missing from JSON.
QVK_RECORD(FQVKWideRecord, P000, P001, P002, P003, P004, P005, P006, P007, P008, P009, P010, P011,
           P012, P013, P014, P015, P016, P017, P018, P019, P020, P021, P022, P023, P024, P025, P026,
           P027, P028, P029, P030, P031, P032, P033, P034, P035, P036, P037, P038, P039, P040, P041,
           P042, P043, P044, P045, P046, P047, P048, P049, P050, P051, P052, P053, P054, P055, P056,
           P057, P058, P059, P060, P061, P062, P063, P064, P065, P066, P067, P068, P069, P070, P071,
           P072, P073, P074, P075, P076, P077, P078, P079, P080, P081, P082, P083, P084, P085, P086,
           P087, P088, P089, P090, P091, P092, P093, P094, P095, P096, P097, P098, P099)

namespace {

// Two steps in a fixed order: lower the first letter if it is A to Z, then turn each remaining
// "ID" into "Id". "IDIDID" first becomes "iDIDID"; its leading "iD" no longer matches, so the
// result is "iDIdId". Swapping the steps would give "idIdId".
TEST(QVKReflect, JsonKeyOfPropertyName) {
  const struct {
    const char* Property;
    const char* Key;
  } cases[] = {
      {"Name", "name"},
      {"ARCategory", "aRCategory"},
      {"bObservedTide", "bObservedTide"},
      {"GaugeID", "gaugeId"},
      {"StationIDList", "stationIdList"},
      {"IDs", "iDs"}, // the first letter is lowered before "ID" is looked for
      {"ID", "iD"},
      {"IDIDID", "iDIdId"},
      {"DrainMMH", "drainMMH"},
      {"x", "x"},
      {"3D", "3D"},
      {"\xc3\x84rea", "\xc3\x84rea"}, // only A to Z are lowered
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::PropertyNameToJsonKey(c.Property), c.Key) << c.Property;
  }
}

TEST(QVKReflect, EnumNames) {
  EXPECT_EQ(qvk::EnumToName(EQVKTestColour::Red), "Red");
  EXPECT_EQ(qvk::EnumToName(EQVKTestColour::Blue), "Blue");
  // 3 belongs to no enumerator; the answer is an empty name, not a failure.
  EXPECT_EQ(qvk::EnumToName(static_cast<EQVKTestColour>(3)), "");

  const struct {
    const char* Text;
    bool bFound;
    EQVKTestColour Value;
  } cases[] = {
      {"Green", true, EQVKTestColour::Green},
      {"green", true, EQVKTestColour::Green},
      {"BLUE", true, EQVKTestColour::Blue},
      {"Purple", false, EQVKTestColour::Red},
      {"", false, EQVKTestColour::Red},
      {"Green ", false, EQVKTestColour::Red},
      {"EQVKTestColour::Green", false, EQVKTestColour::Red},
  };
  // Letter case is ignored, but the whole text must match: a trailing space or the type's name in
  // front is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Red is what the refused rows expect to find afterwards, and no row looks up Red, so both a
    // stray write and a missing one show.
    EQVKTestColour value = EQVKTestColour::Red;
    EXPECT_EQ(qvk::EnumFromName(c.Text, value), c.bFound);
    EXPECT_EQ(value, c.Value);
  }
  const qvk::FEnumInfo& info = qvk::TEnumTraits<EQVKTestColour>::Info();
  EXPECT_EQ(info.Name, "EQVKTestColour");
  EXPECT_EQ(info.Names, (std::vector<std::string>{"Red", "Green", "Blue"}));
}

TEST(QVKReflect, RecordDescription) {
  const qvk::FRecordInfo& info = qvk::TRecordTraits<FQVKTestRecord>::Info();
  EXPECT_EQ(info.Name, "FQVKTestRecord");
  // Type names are the reflection's own spelling: int32_t reads "int32", a vector reads
  // "array<...>", and enums and nested records go by their type's name. The order is that of the
  // QVK_RECORD list.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"bFlag", "bool"},
      {"Count", "int32"},
      {"BigCount", "int64"},
      {"Byte", "uint8"},
      {"Level", "float"},
      {"Lat", "double"},
      {"Name", "string"},
      {"Start", "FDateTime"},
      {"Colour", "EQVKTestColour"},
      {"Inner", "FQVKTestInner"},
      {"Items", "array<FQVKTestInner>"},
      {"Samples", "array<float>"},
      {"GaugeID", "string"},
  };
  // Fatal, because the loop below indexes both lists with one counter.
  ASSERT_EQ(info.Properties.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(info.Properties[i].Name, expected[i].first);
    EXPECT_EQ(info.Properties[i].TypeName, expected[i].second);
  }
}

TEST(QVKReflect, ConstructCopyAndDestructThroughTheDescription) {
  const qvk::FRecordInfo& info = qvk::TRecordTraits<FQVKTestRecord>::Info();
  // Construct hands back an untyped pointer that the caller owns. A plain unique_ptr cannot delete
  // void, so the description's Destruct goes in as the deleter.
  const std::unique_ptr<void, std::function<void(void*)>> made(info.Construct(), info.Destruct);
  // "Bay" is the member's default, so Construct has to run the initialisers and not just set
  // memory aside.
  EXPECT_EQ(static_cast<FQVKTestRecord*>(made.get())->Name, "Bay");
  FQVKTestRecord source;
  source.Name = "copied";
  source.Items.resize(3);
  // The target is already a live object here, so Copy replaces its old name and its empty Items.
  info.Copy(made.get(), &source);
  EXPECT_EQ(static_cast<FQVKTestRecord*>(made.get())->Name, "copied");
  EXPECT_EQ(static_cast<FQVKTestRecord*>(made.get())->Items.size(), 3u);
}

TEST(QVKReflect, WideRecordKeepsEveryMemberInOrder) {
  const qvk::FRecordInfo& info = qvk::TRecordTraits<FQVKWideRecord>::Info();
  ASSERT_EQ(info.Properties.size(), 100u);
  EXPECT_EQ(info.Properties.front().Name, "P000");
  EXPECT_EQ(info.Properties.back().Name, "P099");

  FQVKWideRecord loaded;
  // A property is found by its JSON key, "p099", as well as by its own name, "P050".
  ASSERT_TRUE(qvk::JsonTextToRecord(R"({"p099": -1, "P050": -2})", loaded));
  EXPECT_EQ(loaded.P099, -1);
  EXPECT_EQ(loaded.P050, -2);
  // Not named in the text, so it keeps its default.
  EXPECT_EQ(loaded.P098, 98);
}

class QVKTypeRegistry : public ::testing::Test {
protected:
  // What a test adds here is still there for later tests in the same process.
  qvk::FTypeRegistry& Registry = qvk::FTypeRegistry::Get();
};

TEST_F(QVKTypeRegistry, RegistrationIsByPackageAndIdempotent) {
  // The registry hands these same addresses back, so Info() must give one lasting object per type.
  const qvk::FRecordInfo* record = &qvk::TRecordTraits<FQVKTestRecord>::Info();
  const qvk::FRecordInfo* inner = &qvk::TRecordTraits<FQVKTestInner>::Info();
  const qvk::FEnumInfo* colour = &qvk::TEnumTraits<EQVKTestColour>::Info();
  Registry.AddRecord("/Script/QVKRegistryTest", record);
  Registry.AddRecord("/Script/QVKRegistryTest", inner);
  // A repeated entry and a null one both leave the list as it was, which is why only two records
  // are expected below, in the order they were first added.
  Registry.AddRecord("/Script/QVKRegistryTest", record);
  Registry.AddRecord("/Script/QVKRegistryTest", nullptr);
  Registry.AddEnum("/Script/QVKRegistryTest", colour);
  Registry.AddEnum("/Script/QVKRegistryTest", colour);
  Registry.AddClass("/Script/QVKRegistryTest", "AQVKTestActor");
  Registry.AddClass("/Script/QVKRegistryTest", "AQVKTestActor");
  Registry.AddClass("/Script/QVKRegistryOther", "AQVKOtherActor");

  EXPECT_EQ(Registry.Records("/Script/QVKRegistryTest"),
            (std::vector<const qvk::FRecordInfo*>{record, inner}));
  EXPECT_EQ(Registry.Enums("/Script/QVKRegistryTest"),
            (std::vector<const qvk::FEnumInfo*>{colour}));
  EXPECT_EQ(Registry.Classes("/Script/QVKRegistryTest"),
            (std::vector<std::string>{"AQVKTestActor"}));
  EXPECT_EQ(Registry.Classes("/Script/QVKRegistryOther"),
            (std::vector<std::string>{"AQVKOtherActor"}));
  // A package nobody registered gives an empty list.
  EXPECT_TRUE(Registry.Records("/Script/Nothing").empty());

  // Lookup by name takes no package, so a type's name has to be enough to tell it apart.
  EXPECT_EQ(Registry.FindRecord("FQVKTestInner"), inner);
  EXPECT_EQ(Registry.FindEnum("EQVKTestColour"), colour);
  EXPECT_EQ(Registry.FindRecord("FQVKNoSuchRecord"), nullptr);
  // Records and enums are searched apart: a record's name finds no enum.
  EXPECT_EQ(Registry.FindEnum("FQVKTestInner"), nullptr);
}

} // namespace
