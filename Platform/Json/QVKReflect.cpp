/*
 * Converts between JSON values and property values, and explains values that do not fit.
 * WriteRecord and ReadRecordInPlace walk the property list and call each property's Write or Read;
 * the codecs behind those callbacks use the readers here, so nested records recurse through this
 * code. A failing reader builds a fragment such as "the number 2.5 is not a whole number", and
 * NestReason puts the path in front as the calls return. The single-value readers assign their
 * output only on success, while ReadRecordInPlace may leave earlier properties changed.
 */
#include "Platform/Json/QVKReflect.h"

#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"

#include <cmath>
#include <limits>

namespace qvk {

namespace {

// Counts bytes, not characters; it keeps a long text from filling the reason.
constexpr size_t MaxQuotedBytes = 40;

// What a value is, for reasons: "the text \"Tomorrow\"", "the number 2.5", "an array".
std::string Describe(const FJson& value) {
  switch (value.type()) {
  case FJson::value_t::null:
    return "null";
  case FJson::value_t::boolean:
    return value.get<bool>() ? "the value true" : "the value false";
  case FJson::value_t::number_integer:
  case FJson::value_t::number_unsigned:
  case FJson::value_t::number_float:
    return "the number " + DumpJson(value, false);
  case FJson::value_t::string: {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() <= MaxQuotedBytes) {
      return "the text " + DumpJson(value, false);
    }
    // Cut at a character boundary so the quoted part stays valid UTF-8.
    size_t cut = MaxQuotedBytes;
    // Bytes of the form 10xxxxxx continue a character. If a two-byte character sits at bytes 39
    // and 40, text[40] is a continuation byte, so the cut moves back to 39 and drops the whole
    // character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    return "the text " + DumpJson(FJson(text.substr(0, cut) + "..."), false);
  }
  case FJson::value_t::array:
    return "an array";
  case FJson::value_t::object:
    return "an object";
  default:
    return "a value without a JSON form";
  }
}

bool IsNumber(const FJson& value) {
  return value.is_number();
}

// The double of a JSON number or of one of the three texts that stand for non-finite values.
bool NumberOrNonFinite(const FJson& value, double& out) {
  if (IsNumber(value)) {
    out = value.get<double>();
    return true;
  }
  // Only these three texts count as numbers, so "nan" is accepted and "1.5" in quotes is refused.
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (EqualsIgnoreCase(text, "NaN")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    if (EqualsIgnoreCase(text, "Infinity")) {
      out = std::numeric_limits<double>::infinity();
      return true;
    }
    if (EqualsIgnoreCase(text, "-Infinity")) {
      out = -std::numeric_limits<double>::infinity();
      return true;
    }
  }
  return false;
}

std::string EnumeratorList(const FEnumInfo& info) {
  return Join(info.Names, ", ");
}

} // namespace

// Lowering the first letter comes before the replacement, so SiteID becomes siteId but IDs becomes
// iDs. Both steps change nothing but case, and ReadRecordInPlace depends on that: it compares keys
// with the declared name, ignoring case.
std::string PropertyNameToJsonKey(std::string_view propertyName) {
  std::string key(propertyName);
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') {
    key[0] = static_cast<char>(key[0] - 'A' + 'a');
  }
  return ReplaceAll(std::move(key), "ID", "Id");
}

namespace detail {

// Strict about the type: 0, 1 and the text "true" are refused.
bool ReadBool(const FJson& value, bool& out, std::string& reason) {
  if (!value.is_boolean()) {
    reason = Describe(value) + " is not true or false";
    return false;
  }
  out = value.get<bool>();
  return true;
}

// Brings the three ways the library stores a number to one int64_t, then tests it against min and
// max, both inclusive. For uint8, 3.0 is read as 3, 2.5 is not whole, and 300 is outside 0 to 255.
// typeName serves the reason only.
bool ReadInteger(const FJson& value, int64_t min, int64_t max, const char* typeName, int64_t& out,
                 std::string& reason) {
  int64_t whole = 0;
  bool inRange = true;
  // is_number_integer is also true for unsigned values, so those are excluded here and handled in
  // the next branch.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    whole = value.get<int64_t>();
  } else if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    inRange = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The 0 is a placeholder that may itself lie within min and max, so inRange has to be tested
    // along with the limits.
    whole = inRange ? static_cast<int64_t>(u) : 0;
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) {
      reason = Describe(value) + " is not a whole number";
      return false;
    }
    // -2^63 is exact as a double; 2^63 is the first value past the top.
    inRange = d >= -9223372036854775808.0 && d < 9223372036854775808.0;
    // Converting a double that int64_t cannot hold is undefined, so the cast runs only after the
    // range test.
    whole = inRange ? static_cast<int64_t>(d) : 0;
  } else {
    reason = Describe(value) + " is not a number";
    return false;
  }
  if (!inRange || whole < min || whole > max) {
    reason = Describe(value) + " is outside the range of " + std::string(typeName) + " (" +
             std::to_string(min) + " to " + std::to_string(max) + ")";
    return false;
  }
  out = whole;
  return true;
}

// Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
bool ReadDouble(const FJson& value, double& out, std::string& reason) {
  double d = 0;
  if (!NumberOrNonFinite(value, d)) {
    reason = Describe(value) + " is not a number";
    return false;
  }
  out = d;
  return true;
}

bool ReadFloat(const FJson& value, float& out, std::string& reason) {
  double d = 0;
  if (!ReadDouble(value, d, reason)) {
    return false;
  }
  // Narrowing a finite double beyond the float range is undefined, so such values are refused.
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    reason = Describe(value) + " is too large for a float";
    return false;
  }
  out = static_cast<float>(d);
  return true;
}

bool ReadString(const FJson& value, std::string& out, std::string& reason) {
  if (!value.is_string()) {
    reason = Describe(value) + " is not text";
    return false;
  }
  out = value.get<std::string>();
  return true;
}

bool ReadDateTime(const FJson& value, FDateTime& out, std::string& reason) {
  FDateTime parsed;
  if (!value.is_string() || !FDateTime::Parse(value.get<std::string>(), parsed)) {
    reason = Describe(value) + " is not a date in the form YYYY.MM.DD-HH.MM.SS";
    return false;
  }
  out = parsed;
  return true;
}

// Two passes, so an exact match beats an earlier name that differs only by case: with the names
// dry and Dry, looking up "Dry" gives 1, not 0.
ptrdiff_t FindEnumerator(const FEnumInfo& info, std::string_view name) {
  for (size_t i = 0; i < info.Names.size(); ++i) {
    if (info.Names[i] == name) {
      return static_cast<ptrdiff_t>(i);
    }
  }
  for (size_t i = 0; i < info.Names.size(); ++i) {
    if (EqualsIgnoreCase(info.Names[i], name)) {
      return static_cast<ptrdiff_t>(i);
    }
  }
  return -1;
}

// Takes the name only. A number gets index -1 and is refused, even when an enumerator has that
// value.
bool ReadEnum(const FJson& value, const FEnumInfo& info, size_t& out, std::string& reason) {
  const ptrdiff_t index =
      value.is_string() ? FindEnumerator(info, value.get_ref<const std::string&>()) : -1;
  if (index < 0) {
    reason =
        Describe(value) + " is not a value of " + info.Name + " (" + EnumeratorList(info) + ")";
    return false;
  }
  out = static_cast<size_t>(index);
  return true;
}

FJson WriteDouble(double value) {
  return FloatToJson(value);
}

FJson WriteEnum(const FEnumInfo& info, size_t index) {
  // A value outside the enumeration has no name; its number keeps the fault visible, and reading
  // it back is refused.
  return index < info.Names.size() ? FJson(info.Names[index]) : FJson(index);
}

FJson WriteRecord(const FRecordInfo& info, const void* record) {
  FJson object = FJson::object();
  for (const FPropertyInfo& property : info.Properties) {
    // FJson keeps insertion order, so the keys come out in declaration order. Property names must
    // differ by more than case: Rain and rain would share one key and the later value would
    // replace the first.
    object[PropertyNameToJsonKey(property.Name)] = property.Write(record);
  }
  return object;
}

bool ReadRecordInPlace(const FRecordInfo& info, const FJson& object, void* record,
                       std::string& reason) {
  if (!object.is_object()) {
    reason = Describe(object) + " is not an object";
    return false;
  }
  for (const FPropertyInfo& property : info.Properties) {
    // Keys are matched without regard to case; of keys that differ only by case the last wins.
    const FJson* value = nullptr;
    // Points at the key as the JSON spells it, so the reason shows the user's own spelling rather
    // than the declared name.
    const std::string* key = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (EqualsIgnoreCase(it.key(), property.Name)) {
        value = &it.value();
        key = &it.key();
      }
    }
    if (value == nullptr) {
      continue;
    }
    std::string inner;
    if (!property.Read(*value, record, inner)) {
      reason = NestReason("." + *key, inner);
      return false;
    }
  }
  return true;
}

bool ExpectArray(const FJson& value, std::string& reason) {
  if (!value.is_array()) {
    reason = Describe(value) + " is not an array";
    return false;
  }
  return true;
}

// Builds the path from the inside out: ".hour: problem" with the step "[2]" becomes "[2].hour:
// problem", and the step ".events" then goes in front. A problem must therefore not begin with '.'
// or '[', which holds for the reasons that start with Describe.
std::string NestReason(const std::string& step, const std::string& inner) {
  const bool innerHasPath = !inner.empty() && (inner[0] == '.' || inner[0] == '[');
  return innerHasPath ? step + inner : step + ": " + inner;
}

} // namespace detail

} // namespace qvk
