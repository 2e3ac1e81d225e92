#pragma once
// INI configuration: the game configuration (read-only defaults shipped in <project>/Config) and the
// user settings (<saved>/Config), both with section "QVK". A user setting wins over the game's.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvk {

class FIniFile {
public:
  // Parses INI text: [Section] headers, key=value lines, ';' or '#' comments, blank lines.
  // A line that is none of these fails the parse with its line number in the reason.
  bool Parse(const std::string& text, std::string* reason = nullptr);
  bool Load(const std::string& path, std::string* reason = nullptr); // missing file = empty, true
  bool Save(const std::string& path, std::string* reason = nullptr) const;
  std::string ToText() const;

  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  void Remove(const std::string& section, const std::string& key);

private:
  // Sections and keys keep their order of first appearance.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Sections;
};

namespace Config {
// Section "QVK": user settings over the game configuration.
std::optional<std::string> GetString(const std::string& key);
bool GetBool(const std::string& key, bool fallback);
// Writes to the user settings file at once.
bool SetString(const std::string& key, const std::string& value, std::string* reason = nullptr);
bool SetBool(const std::string& key, bool value, std::string* reason = nullptr);
// Drops cached files so the next read sees the disk (tests change folders between cases).
void Reload();
} // namespace Config

} // namespace qvk
