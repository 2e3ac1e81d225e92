#pragma once
// Where the user's service tokens are kept: the desktop's secret service when one is running,
// otherwise a file in the user's settings folder that only the user can read (created with mode
// 0600). Both keep one entry per token name; storing an empty value removes the entry. A store
// never logs a value and never puts one into a reason text.

#include <memory>
#include <string>
#include <string_view>

enum class EQVKTokenStoreKind {
  SecretService, // the desktop's keyring
  PrivateFile,   // the token file, mode 0600
};

class IQVKTokenStore {
public:
  virtual ~IQVKTokenStore() = default;
  virtual EQVKTokenStoreKind Kind() const = 0;
  // The value stored under `name`, empty when there is none; false, with a reason, when the
  // store could not be read.
  virtual bool Read(std::string_view name, std::string& value, std::string* reason) = 0;
  // Stores `value` under `name`; an empty value removes the entry.
  virtual bool Write(std::string_view name, const std::string& value, std::string* reason) = 0;
  // One sentence for the user on where the tokens are kept.
  virtual std::string Description() const = 0;
};

// The token file: "ServiceTokens.json" in the folder of the user settings.
std::string QVKTokenFilePath();

// The store over the desktop's secret service. Making it asks the service nothing.
std::shared_ptr<IQVKTokenStore> MakeSecretServiceTokenStore();
// The store over a token file: a JSON object of names to values. A file that others may read is
// made private again when it is read; one that is not a JSON object reads as unreadable and is
// replaced by the next write.
std::shared_ptr<IQVKTokenStore> MakeTokenFileStore(std::string path);

// The store to use: the secret service when one is running, else the token file at `filePath`.
std::shared_ptr<IQVKTokenStore> ChooseTokenStore(bool bSecretServiceRunning,
                                                 const std::string& filePath);
