/*
 * Reads and writes INI text as ordered sections of key=value pairs, and serves the "QVK" settings
 * from two such files through a process-wide cache. A read takes the cache lock, loads a file if
 * its path is new, and asks the user settings before the game configuration. A write does not
 * start from the cached copy: it loads the user file from disk, changes one key, saves the whole
 * file and then puts the result in the cache. Edits made to the files by others can stay unseen
 * until Reload or a change of path.
 */
#include "Platform/Core/QVKConfig.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"

#include <cstdio>
#include <mutex>

namespace qvk {

namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason) {
    *reason = std::move(text);
  }
}

// A value with blanks at either end, or one that starts with a quote, is written in quotes so it
// reads back unchanged.
std::string QuotedIfNeeded(const std::string& value) {
  // The quotes undo what Parse does on reading: it trims first and strips one outer pair
  // afterwards. A value of "a" with its own quotes is written as ""a"", and Unquoted then gives
  // "a" back.
  if (value != Trim(value) || (!value.empty() && value.front() == '"')) {
    return "\"" + value + "\"";
  }
  return value;
}

std::string Unquoted(std::string value) {
  // A lone quote character is both first and last, so the length check keeps it as an ordinary
  // value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

} // namespace

bool FIniFile::Parse(const std::string& text, std::string* reason) {
  // Lines go into a separate object, so a failure half way leaves the present contents untouched.
  FIniFile parsed;
  std::string current;
  bool bHaveSection = false;
  const std::vector<std::string> lines = Split(text, '\n');
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    const size_t lineNumber = i + 1;
    // Tested after trimming, so indented comments count too. A ';' further along a line is part of
    // the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') {
      continue;
    }
    if (line.front() == '[') {
      // Blanks inside the brackets are dropped: "[ A ]" names section "A", while "[ ]" gives an
      // empty name and is refused.
      const std::string name = line.size() >= 2 && line.back() == ']'
                                   ? Trim(std::string_view(line).substr(1, line.size() - 2))
                                   : std::string();
      if (name.empty()) {
        SetReason(reason,
                  Printf("Line %zu (%s) is not a valid section header.", lineNumber, line.c_str()));
        return false;
      }
      current = name;
      bHaveSection = true;
      continue;
    }
    // The first '=' splits the line, so "a=b=c" sets key "a" to "b=c". A missing '=' and an empty
    // key both end as an error.
    const size_t equals = line.find('=');
    const std::string key =
        equals == std::string::npos ? std::string() : Trim(line.substr(0, equals));
    if (key.empty()) {
      SetReason(reason, Printf("Line %zu (%s) is not a section header, a setting or a comment.",
                               lineNumber, line.c_str()));
      return false;
    }
    if (!bHaveSection) {
      SetReason(reason,
                Printf("Line %zu sets %s before any [section] header.", lineNumber, key.c_str()));
      return false;
    }
    const std::string value = Unquoted(Trim(line.substr(equals + 1)));
    // Set merges repeated headers and lets the last of several equal keys win. A header without
    // settings leaves no trace, and neither do comments, so a later Save does not write them.
    parsed.Set(current, key, value);
  }
  Sections = std::move(parsed.Sections);
  return true;
}

bool FIniFile::Load(const std::string& path, std::string* reason) {
  if (!FileExists(path)) {
    if (DirectoryExists(path)) {
      SetReason(reason, "The configuration path " + path + " is a folder, not a file.");
      return false;
    }
    // A missing file must also drop what an earlier Load left behind.
    Sections.clear();
    return true;
  }
  std::string text;
  std::string why;
  if (!ReadTextFile(path, text, &why)) {
    SetReason(reason, why);
    return false;
  }
  if (!Parse(text, &why)) {
    SetReason(reason, "The configuration file " + path + " could not be read: " + why);
    return false;
  }
  return true;
}

bool FIniFile::Save(const std::string& path, std::string* reason) const {
  return WriteTextFile(path, ToText(), ETextEncoding::Utf8, reason);
}

std::string FIniFile::ToText() const {
  std::string text;
  for (const auto& [section, entries] : Sections) {
    if (!text.empty()) {
      text += "\n";
    }
    text += "[" + section + "]\n";
    for (const auto& [key, value] : entries) {
      text += key + "=" + QuotedIfNeeded(value) + "\n";
    }
  }
  return text;
}

// An empty optional means the key is absent; a key set to nothing returns an empty string instead.
std::optional<std::string> FIniFile::Get(const std::string& section, const std::string& key) const {
  for (const auto& [name, entries] : Sections) {
    if (!EqualsIgnoreCase(name, section)) {
      continue;
    }
    for (const auto& [entryKey, value] : entries) {
      if (EqualsIgnoreCase(entryKey, key)) {
        return value;
      }
    }
  }
  return std::nullopt;
}

// Replaces the value in place when the key exists, keeping its position and first spelling. Since
// new sections are added nowhere else, no two sections differ by case alone.
void FIniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  for (auto& [name, entries] : Sections) {
    if (!EqualsIgnoreCase(name, section)) {
      continue;
    }
    for (auto& [entryKey, entryValue] : entries) {
      if (EqualsIgnoreCase(entryKey, key)) {
        entryValue = value;
        return;
      }
    }
    entries.emplace_back(key, value);
    return;
  }
  Sections.push_back({section, {{key, value}}});
}

// Leaves the section itself in place even when its last key goes, so ToText still writes the bare
// header.
void FIniFile::Remove(const std::string& section, const std::string& key) {
  for (auto& [name, entries] : Sections) {
    if (!EqualsIgnoreCase(name, section)) {
      continue;
    }
    std::erase_if(entries, [&](const auto& entry) { return EqualsIgnoreCase(entry.first, key); });
  }
}

namespace Config {

namespace {

constexpr const char* Section = "QVK";

struct FCachedFile {
  bool bLoaded = false;
  std::string Path;
  FIniFile File;
};

// Lock guards both entries. References returned by Cached point into them and may be used only
// while it is held.
struct FCache {
  std::mutex Lock;
  FCachedFile Game;
  FCachedFile User;
};

FCache& Cache() {
  static FCache cache;
  return cache;
}

std::string GamePath() {
  return JoinPath(Paths::ConfigDir(), "DefaultGame.ini");
}

// Re-reads when the folders moved since the last read, so overrides take effect at once.
const FIniFile& Cached(FCachedFile& cached, const std::string& path) {
  if (!cached.bLoaded || cached.Path != path) {
    cached.Path = path;
    // Set whether or not the load succeeds, so a damaged file is not parsed and reported again on
    // each read.
    cached.bLoaded = true;
    cached.File = FIniFile();
    std::string reason;
    if (!cached.File.Load(path, &reason)) {
      // Settings have no caller to report to; a damaged file counts as empty and says so once.
      std::fprintf(stderr, "qvksim: %s It is ignored.\n", reason.c_str());
      cached.File = FIniFile();
    }
  }
  return cached.File;
}

// Leaves out unchanged when the text is none of the known words.
bool ParseBool(const std::string& text, bool& out) {
  const std::string value = Trim(text);
  for (const char* yes : {"true", "1", "yes", "on"}) {
    if (EqualsIgnoreCase(value, yes)) {
      out = true;
      return true;
    }
  }
  for (const char* no : {"false", "0", "no", "off"}) {
    if (EqualsIgnoreCase(value, no)) {
      out = false;
      return true;
    }
  }
  return false;
}

} // namespace

// Returns a copy, so the result stays valid after the lock is released.
std::optional<std::string> GetString(const std::string& key) {
  FCache& cache = Cache();
  const std::string userPath = Paths::UserSettingsPath();
  const std::string gamePath = GamePath();
  std::lock_guard guard(cache.Lock);
  if (std::optional<std::string> user = Cached(cache.User, userPath).Get(Section, key)) {
    return user;
  }
  return Cached(cache.Game, gamePath).Get(Section, key);
}

// A user value that is no boolean hides the game's value: user "maybe" over game "true" gives the
// fallback, not true.
bool GetBool(const std::string& key, bool fallback) {
  const std::optional<std::string> text = GetString(key);
  bool value = fallback;
  return (text && ParseBool(*text, value)) ? value : fallback;
}

bool SetString(const std::string& key, const std::string& value, std::string* reason) {
  FCache& cache = Cache();
  const std::string userPath = Paths::UserSettingsPath();
  std::lock_guard guard(cache.Lock);
  // Starts from the disk so settings written meanwhile survive; a file that cannot be read is
  // left alone rather than replaced by one holding only this key.
  FIniFile file;
  std::string why;
  if (!file.Load(userPath, &why)) {
    SetReason(reason, "The setting " + key + " was not saved: " + why +
                          " Correct or delete that file and try again.");
    return false;
  }
  file.Set(Section, key, value);
  if (!file.Save(userPath, &why)) {
    SetReason(reason, "The setting " + key + " was not saved: " + why);
    return false;
  }
  // The cache changes only after a successful save, and then needs no second read from disk.
  cache.User.bLoaded = true;
  cache.User.Path = userPath;
  cache.User.File = std::move(file);
  return true;
}

// ParseBool ignores case, so "True" and "False" read back through GetBool.
bool SetBool(const std::string& key, bool value, std::string* reason) {
  return SetString(key, value ? "True" : "False", reason);
}

void Reload() {
  FCache& cache = Cache();
  std::lock_guard guard(cache.Lock);
  cache.Game = FCachedFile();
  cache.User = FCachedFile();
}

} // namespace Config

} // namespace qvk
