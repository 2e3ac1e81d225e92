// JSON text in and out: the non-throwing parse with a positioned reason, and a writer that gives
// floating-point numbers 17 significant digits (nlohmann's own dump writes the shortest form and
// has no hook for the number format).

#include "Platform/Json/QVKJsonConverter.h"

#include <charconv>
#include <cmath>
#include <exception>

namespace qvk {

namespace {

// Deeper texts are refused before parsing: writing and comparing values recurse once per level.
constexpr int MaxNestingDepth = 512;

// Scans the bytes once, without recursion, counting open brackets outside strings. 512 opening
// brackets in a row pass and the 513th returns true. Whether the brackets match is left to the
// parser.
bool NestsTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MaxNestingDepth) {
        return true;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Collects the parser's error message without building anything.
struct FErrorCollector : nlohmann::json_sax<FJson> {
  // Filled by parse_error alone; it stays empty when the text parses.
  std::string Message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // The exception text carries the line and column. Returning false ends the parse, whereas the
  // other events return true to keep it going.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    Message = ex.what();
    return false;
  }
};

// Parses the text a second time, because FJson::parse with exceptions off reports that it failed
// but not why. Only the failure path of ParseJson comes here, so good text is parsed once.
std::string ParseErrorText(std::string_view text) {
  FErrorCollector collector;
  FJson::sax_parse(text, &collector);
  std::string message = collector.Message;
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (!message.empty() && message[0] == '[') {
    const size_t end = message.find("] ");
    if (end != std::string::npos) {
      message.erase(0, end + 2);
    }
  }
  return message.empty() ? "it could not be parsed" : message;
}

// The library's dump does the quoting and escaping. The replace handler matters: the default one
// throws on invalid UTF-8, and DumpJson would then return an empty string.
void AppendString(std::string& out, const std::string& text) {
  out += FJson(text).dump(-1, ' ', false, FJson::error_handler_t::replace);
}

void AppendDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  if (value == 0 && std::signbit(value)) {
    // "-0" would read back as the integer 0 and lose its sign.
    out += "-0.0";
    return;
  }
  // The longest results take 24 characters, such as -1.2345678901234567e-308, so they fit. With 17
  // digits 0.1 becomes 0.10000000000000001, while 100.0 becomes 100, since the general format
  // drops trailing zeros.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  out.append(buffer, result.ptr);
}

// The longest 64-bit values take 20 characters, sign included, so 24 bytes are enough.
template <class I> void AppendInteger(std::string& out, I value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendIndent(std::string& out, bool pretty, int depth) {
  if (pretty) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  }
}

// Recurses once per array or object level, with depth setting the indent. Pretty output of
// {"a":[1]} puts the key at two spaces, the 1 at four, the ] at two and the } at none.
void AppendValue(std::string& out, const FJson& value, bool pretty, int depth) {
  switch (value.type()) {
  case FJson::value_t::boolean:
    out += value.get<bool>() ? "true" : "false";
    return;
  case FJson::value_t::number_integer:
    AppendInteger(out, value.get<int64_t>());
    return;
  // Kept apart from the signed case so that values above 2^63-1 do not turn negative.
  case FJson::value_t::number_unsigned:
    AppendInteger(out, value.get<uint64_t>());
    return;
  case FJson::value_t::number_float:
    AppendDouble(out, value.get<double>());
    return;
  case FJson::value_t::string:
    AppendString(out, value.get_ref<const std::string&>());
    return;
  case FJson::value_t::array: {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const FJson& item : value) {
      // The comma goes before each item but the first, so none trails the last one.
      if (!first) {
        out += ',';
      }
      first = false;
      AppendIndent(out, pretty, depth + 1);
      AppendValue(out, item, pretty, depth + 1);
    }
    AppendIndent(out, pretty, depth);
    out += ']';
    return;
  }
  case FJson::value_t::object: {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) {
        out += ',';
      }
      first = false;
      AppendIndent(out, pretty, depth + 1);
      AppendString(out, it.key());
      out += pretty ? ": " : ":";
      AppendValue(out, it.value(), pretty, depth + 1);
    }
    AppendIndent(out, pretty, depth);
    out += '}';
    return;
  }
  default:
    // null, and binary or discarded values, which have no JSON text of their own.
    out += "null";
    return;
  }
}

} // namespace

bool ParseJson(std::string_view text, FJson& out, std::string* reason) {
  try {
    if (NestsTooDeep(text)) {
      if (reason != nullptr) {
        *reason = "The text is not usable JSON: it nests deeper than " +
                  std::to_string(MaxNestingDepth) + " levels.";
      }
      return false;
    }
    // The arguments mean no callback and no exceptions: bad text yields a discarded value. Parsing
    // into a local keeps out unchanged on failure.
    FJson parsed = FJson::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      if (reason != nullptr) {
        *reason = "The text is not valid JSON: " + ParseErrorText(text) + ".";
      }
      return false;
    }
    out = std::move(parsed);
    return true;
  } catch (const std::exception& e) {
    if (reason != nullptr) {
      *reason = std::string("The text could not be parsed as JSON (") + e.what() + ").";
    }
    return false;
  }
}

std::string DumpJson(const FJson& value, bool pretty) {
  try {
    std::string out;
    AppendValue(out, value, pretty, 0);
    return out;
  } catch (const std::exception&) {
    // Even a null value dumps as the text null, so an empty string can only mean failure.
    return {};
  }
}

} // namespace qvk
