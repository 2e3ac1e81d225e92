/*
 * Text helpers for formatting, ASCII case, splitting, strict number parsing and conversion between
 * UTF-8 and UTF-16LE. They keep no state and work on bytes, so case changes and trimming leave
 * non-ASCII UTF-8 characters intact. The number parsers share ParseWhole and accept a field only
 * as a whole. The two encoding directions differ in strictness: Utf16LEToUtf8 refuses malformed
 * input, while Utf8ToUtf16LE replaces it and goes on.
 */
#include "Platform/Core/QVKText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>
#include <type_traits>

namespace qvk {

std::string Printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = VPrintf(fmt, args);
  va_end(args);
  return text;
}

std::string VPrintf(const char* fmt, va_list args) {
  char small[256];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for a
  // second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof(small), fmt, copy);
  va_end(copy);
  if (needed < 0) {
    return {};
  }
  // The count leaves out the terminator, so 255 characters fit into small and 256 do not.
  if (static_cast<size_t>(needed) < sizeof(small)) {
    return std::string(small, static_cast<size_t>(needed));
  }
  // One byte more for the terminator that vsnprintf writes, cut off again below: 300 characters
  // need 301 bytes here.
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(static_cast<size_t>(needed));
  return text;
}

namespace {
// Unlike tolower it ignores the locale and accepts negative char values.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = LowerAscii(c);
  }
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = UpperAscii(c);
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}

std::string Trim(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && IsSpace(s[begin])) {
    ++begin;
  }
  while (end > begin && IsSpace(s[end - 1])) {
    --end;
  }
  return std::string(s.substr(begin, end - begin));
}

std::vector<std::string> Split(std::string_view s, char sep, bool keepEmpty) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    // With keepEmpty, "a,,b" gives "a", "", "b", and an empty text gives one empty part. Without
    // it they give "a", "b" and no part at all. After a trailing separator start equals the size,
    // which substr still allows.
    const size_t at = s.find(sep, start);
    const std::string_view part =
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (keepEmpty || !part.empty()) {
      parts.emplace_back(part);
    }
    if (at == std::string_view::npos) {
      break;
    }
    start = at + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += sep;
    }
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty search text is found at every position, so the loop below would never end.
  if (from.empty()) {
    return s;
  }
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // Steps over the inserted text so that it is not searched again; otherwise replacing "a" with
    // "aa" would go on forever.
    at += to.size();
  }
  return s;
}

namespace {
// The field without surrounding blanks and without one leading '+', which from_chars refuses.
std::string NumberField(std::string_view s) {
  std::string field = Trim(s);
  // "+5" becomes "5", but "+-5" keeps its plus and is refused by from_chars instead of being read
  // as -5.
  if (field.size() > 1 && field[0] == '+' && field[1] != '-' && field[1] != '+') {
    field.erase(0, 1);
  }
  return field;
}

template <typename T> bool ParseWhole(std::string_view s, T& out) {
  const std::string field = NumberField(s);
  if (field.empty()) {
    return false;
  }
  T value{};
  const char* const end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  // "12x" stops before the end and "2147483648" is out of range for int32_t; both fail and leave
  // out untouched.
  if (ec != std::errc() || ptr != end) {
    return false;
  }
  if constexpr (std::is_floating_point_v<T>) {
    // File readers rely on this to refuse "nan" and "inf" fields.
    if (!std::isfinite(value)) {
      return false;
    }
  }
  out = value;
  return true;
}
} // namespace

bool ParseInt64(std::string_view s, int64_t& out) {
  return ParseWhole(s, out);
}

bool ParseInt32(std::string_view s, int32_t& out) {
  return ParseWhole(s, out);
}

bool ParseDouble(std::string_view s, double& out) {
  return ParseWhole(s, out);
}

bool ParseFloat(std::string_view s, float& out) {
  return ParseWhole(s, out);
}

namespace {
// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16LE(std::string& out, uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>((unit >> 8) & 0xFF);
}

// Decodes one UTF-8 sequence at `at`; malformed, overlong or surrogate sequences give U+FFFD and
// consume one byte, so the rest of the text survives.
uint32_t DecodeUtf8(std::string_view s, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int extra = 0;
  uint32_t cp = 0;
  // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++at;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text, such as a final E2 82, gives one U+FFFD for each
  // byte left.
  if (at + static_cast<size_t>(extra) >= s.size()) {
    ++at;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const uint8_t next = byte(at + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += static_cast<size_t>(extra) + 1;
  return cp;
}
} // namespace

bool Utf16LEToUtf8(std::string_view bytes, std::string& out) {
  if (bytes.size() % 2 != 0) {
    return false;
  }
  // Built apart from out, which therefore keeps its old value when a unit turns out to be
  // malformed.
  std::string text;
  text.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  const auto unitAt = [&](size_t i) {
    // The cast to uint8_t comes first because a signed char of 0x80 or more would otherwise spread
    // its sign into the upper bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= units) {
        return false;
      }
      const uint32_t low = unitAt(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
      // extra step of i skips the low half.
      AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    } else {
      AppendUtf8(text, unit);
    }
  }
  out = std::move(text);
  return true;
}

std::string Utf8ToUtf16LE(std::string_view utf8) {
  std::string out;
  // Enough for any input: no byte yields more than two, whether ASCII, part of a longer sequence
  // or malformed.
  out.reserve(utf8.size() * 2);
  size_t at = 0;
  while (at < utf8.size()) {
    const uint32_t cp = DecodeUtf8(utf8, at);
    if (cp >= 0x10000) {
      // The reverse of the pairing above: U+1F600 leaves 0xF600, whose upper bits 0x3D and lower
      // bits 0x200 give D83D DE00.
      const uint32_t v = cp - 0x10000;
      AppendUtf16LE(out, 0xD800 + (v >> 10));
      AppendUtf16LE(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUtf16LE(out, cp);
    }
  }
  return out;
}

} // namespace qvk
