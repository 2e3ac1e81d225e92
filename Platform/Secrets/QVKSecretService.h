#pragma once
// The desktop's secret service (the freedesktop Secret Service over D-Bus: GNOME Keyring,
// KWallet and the like), through libsecret. Each secret is one entry of this program's schema,
// found by its name. Every call blocks until the service answers (it may ask the user to unlock
// the keyring); nothing here logs or returns a secret anywhere but to its caller.

#include <string>
#include <string_view>

namespace qvk::SecretService {

// True when the session bus is reachable and a secret service is running on it. Without a
// session bus address nothing is started to find one, so a machine without a desktop answers at
// once.
bool IsRunning();

// The secret stored under `name`; true with an empty value when there is none. False, with a
// reason, when the service could not be asked.
bool Lookup(std::string_view name, std::string& value, std::string* reason = nullptr);
// Stores `value` under `name`, replacing what was there; an empty value removes the entry.
bool Store(std::string_view name, const std::string& value, std::string* reason = nullptr);

} // namespace qvk::SecretService
