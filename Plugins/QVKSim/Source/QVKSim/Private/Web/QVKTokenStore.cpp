/*
 * Keeps service tokens behind one interface with two stores. The keyring store passes each call
 * straight to the secret service. The file store holds no tokens in memory: each read or write
 * loads the whole JSON object from disk, and a write then changes one entry and replaces the file.
 * ChooseTokenStore decides between them from a flag that its caller supplies.
 */
#include "Web/QVKTokenStore.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Secrets/QVKSecretService.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <utility>

namespace {

// Far more than two tokens need; a larger file is not ours.
constexpr int64_t MaxTokenFileBytes = 64 * 1024;

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

class FSecretServiceStore : public IQVKTokenStore {
public:
  EQVKTokenStoreKind Kind() const override { return EQVKTokenStoreKind::SecretService; }
  bool Read(std::string_view name, std::string& value, std::string* reason) override {
    return qvk::SecretService::Lookup(name, value, reason);
  }
  bool Write(std::string_view name, const std::string& value, std::string* reason) override {
    return qvk::SecretService::Store(name, value, reason);
  }
  std::string Description() const override {
    return "Your tokens are kept in the desktop's keyring (its secret service), not in a file.";
  }
};

class FTokenFileStore : public IQVKTokenStore {
public:
  explicit FTokenFileStore(std::string path) : Path(std::move(path)) {}

  EQVKTokenStoreKind Kind() const override { return EQVKTokenStoreKind::PrivateFile; }

  bool Read(std::string_view name, std::string& value, std::string* reason) override {
    nlohmann::json object;
    if (!Load(object, reason)) {
      return false;
    }
    const auto it = object.find(std::string(name));
    // A name that is absent, or whose value is not a string, reads as empty and still succeeds;
    // false is kept for a file that could not be loaded.
    value = it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    return true;
  }

  bool Write(std::string_view name, const std::string& value, std::string* reason) override {
    nlohmann::json object;
    // A file that cannot be read held no usable token: the write replaces it.
    if (!Load(object, nullptr)) {
      object = nlohmann::json::object();
    }
    // Erasing a name that is not there changes nothing, but the file is written all the same;
    // after the last token goes it holds an empty object.
    if (value.empty()) {
      object.erase(std::string(name));
    } else {
      object[std::string(name)] = value;
    }
    std::string why;
    if (!qvk::WritePrivateTextFile(Path, object.dump(2) + "\n", &why)) {
      SetReason(reason, "The token could not be saved. " + why);
      return false;
    }
    return true;
  }

  std::string Description() const override {
    return "No keyring is running, so your tokens are kept in a file that only your user "
           "account can read: " +
           Path + ".";
  }

private:
  // The file's object; a missing file is an empty one.
  bool Load(nlohmann::json& object, std::string* reason) const {
    // Set before any return, so a missing file already gives the caller a usable object.
    object = nlohmann::json::object();
    if (!qvk::PathExists(Path)) {
      return true;
    }
    // Checked before the text is read, so an oversized file is never loaded: 65536 bytes pass,
    // 65537 do not. A negative size is refused too.
    const int64_t size = qvk::FileSize(Path);
    if (size < 0 || size > MaxTokenFileBytes) {
      SetReason(reason, "The token file " + Path +
                            " is not a file of tokens (too large or not a "
                            "regular file); remove it and save your tokens again.");
      return false;
    }
    std::string text;
    std::string why;
    if (!qvk::ReadTextFile(Path, text, &why)) {
      SetReason(reason, why);
      return false;
    }
    // With exceptions turned off, malformed text gives a discarded value, which is no object; the
    // one test below thus catches both broken JSON and valid JSON such as an array.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
      SetReason(reason, "The token file " + Path +
                            " is not a JSON object; save your tokens again to replace it.");
      return false;
    }
    // A file that others could read (copied in, or from an older release) is made private.
    struct stat st {};
    // The mask covers the group's and others' bits: mode 0644 leaves 044 and the file is rewritten
    // with the same text, mode 0600 leaves 0 and it is not touched.
    if (::stat(Path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      qvk::WritePrivateTextFile(Path, text);
    }
    object = std::move(parsed);
    return true;
  }

  std::string Path;
};

} // namespace

std::string QVKTokenFilePath() {
  return qvk::JoinPath(qvk::ParentPath(qvk::Paths::UserSettingsPath()), "ServiceTokens.json");
}

std::shared_ptr<IQVKTokenStore> MakeSecretServiceTokenStore() {
  return std::make_shared<FSecretServiceStore>();
}

std::shared_ptr<IQVKTokenStore> MakeTokenFileStore(std::string path) {
  return std::make_shared<FTokenFileStore>(std::move(path));
}

std::shared_ptr<IQVKTokenStore> ChooseTokenStore(bool bSecretServiceRunning,
                                                 const std::string& filePath) {
  if (bSecretServiceRunning) {
    return MakeSecretServiceTokenStore();
  }
  return MakeTokenFileStore(filePath);
}
