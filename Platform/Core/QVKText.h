#pragma once
// Small string helpers and the localisable text value.

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace qvk {

// printf-style formatting into a std::string.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string VPrintf(const char* fmt, va_list args);

std::string ToLower(std::string_view s);   // ASCII letters only
std::string ToUpper(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::string Trim(std::string_view s);
std::vector<std::string> Split(std::string_view s, char sep, bool keepEmpty = true);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);
// Strict numeric parses of a whole (trimmed) field; false on empty text, junk or overflow.
bool ParseInt64(std::string_view s, int64_t& out);
bool ParseInt32(std::string_view s, int32_t& out);
bool ParseDouble(std::string_view s, double& out);
bool ParseFloat(std::string_view s, float& out);
// UTF-8 <-> UTF-16 for the text files; false on malformed input.
bool Utf16LEToUtf8(std::string_view bytes, std::string& out);
std::string Utf8ToUtf16LE(std::string_view utf8);

// A localisable text: namespace + key + source string. Shown as its source (translations come
// from the toolkit in the pages).
struct FText {
  std::string Namespace;
  std::string Key;
  std::string Source;
  FText() = default;
  FText(std::string ns, std::string key, std::string source)
      : Namespace(std::move(ns)), Key(std::move(key)), Source(std::move(source)) {}
  static FText FromString(std::string s) { return FText({}, {}, std::move(s)); }
  const std::string& ToString() const { return Source; }
  bool IsEmpty() const { return Source.empty(); }
  std::string ObjectName() const { return Namespace + "." + Key; }
};
#define QVK_LOCTEXT(ns, key, text) ::qvk::FText(ns, key, text)

} // namespace qvk
