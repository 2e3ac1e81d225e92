/*
 * Whole files are read into memory, changed by a callback and written back over the old ones.
 * EditHeader does this for header.json and EditArray for a raw binary array; both rest on
 * ReadFileText and WriteFileText, and neither keeps a backup.
 */
#pragma once
// Small edits of a written site folder, for the tests of malformed folders.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qvk::test {

// Read in one piece: the large folders' arrays are megabytes.
inline std::string ReadFileText(const std::string& path) {
  // Opening at the end makes tellg give the file size, which sizes the buffer in one step.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    // A missing file looks the same as an empty one. EditHeader then fails in parse, while
    // ReadArray returns no values.
    return std::string();
  }
  std::string text(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void EditHeader(const std::string& folder,
                       const std::function<void(nlohmann::ordered_json&)>& edit) {
  const std::string path = folder + "/header.json";
  // The ordered type keeps the keys in file order, so an edit changes nothing else but the layout.
  nlohmann::ordered_json header = nlohmann::ordered_json::parse(ReadFileText(path));
  edit(header);
  WriteFileText(path, header.dump(2));
}

template <class T> std::vector<T> ReadArray(const std::string& path) {
  const std::string bytes = ReadFileText(path);
  // Bytes that do not fill a whole value are dropped: 10 bytes read as 4-byte values give 2.
  std::vector<T> values(bytes.size() / sizeof(T));
  if (!values.empty()) {
    // Copies raw bytes, so T must be trivially copyable and the file in the machine's byte order.
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  }
  return values;
}

template <class T> void WriteArray(const std::string& path, const std::vector<T>& values) {
  std::string bytes(values.size() * sizeof(T), '\0');
  if (!values.empty()) {
    std::memcpy(bytes.data(), values.data(), bytes.size());
  }
  WriteFileText(path, bytes);
}

template <class T>
void EditArray(const std::string& path, const std::function<void(std::vector<T>&)>& edit) {
  std::vector<T> values = ReadArray<T>(path);
  edit(values);
  WriteArray(path, values);
}

} // namespace qvk::test
