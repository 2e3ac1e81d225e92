#pragma once
// The user's two service tokens: a NASA Earthdata bearer token (modelled soil moisture) and a
// Copernicus Climate Data Store token. They live in the token store (QVKTokenStore.h), are read
// anew on every get, and are tested each against its own service. A token goes only to its own
// service's address over https (or to this machine, when the services are pointed at a local
// server), never across a redirect to another origin, and never into a log, a status text, a
// cache file or a reason; the user is shown at most its last few characters.
//
// A plain "accounts.json" in the saved folder's "QVK" folder, left by an older release, is read
// before the first token of a program run: its tokens move into the store and leave the file.

#include "Web/QVKServiceAddresses.h"
#include "Web/QVKTokenStore.h"

#include "Platform/Http/QVKHttp.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct FQVKAccounts {
  static constexpr const char* EarthdataName = "earthdata_token";
  static constexpr const char* CopernicusName = "copernicus_token";

  // The saved token, trimmed; empty when there is none, the store cannot be read or the saved
  // value is not a usable token.
  static std::string GetEarthdataToken();
  static std::string GetCopernicusToken();
  static std::string GetValue(std::string_view name);

  // Stores the text trimmed of white space at both ends; an empty text removes the token. A
  // token with a line break or another control character inside is refused.
  static bool SetEarthdataToken(std::string_view text, std::string* reason = nullptr);
  static bool SetCopernicusToken(std::string_view text, std::string* reason = nullptr);
  static bool SetValue(std::string_view name, std::string_view text, std::string* reason = nullptr);

  // Tests a token against its service. The callback runs exactly once on the game thread: at
  // once, inside the call, when no token is saved; otherwise from a posted task after the answer.
  using FTestDone = std::function<void(bool bOk, const std::string& text)>;
  static void TestEarthdata(FTestDone done);
  static void TestCopernicus(FTestDone done);

  // Moves the tokens of an old "accounts.json" into the store, once per store. A token the store
  // cannot take stays in the file and is used from there for this run.
  static void Load();
  // The old plain file.
  static std::string OldAccountsPath();

  // For the accounts page: which store keeps the tokens, as one sentence.
  static std::string StoreText();
  static EQVKTokenStoreKind StoreKind();

  // The end of a token that may be shown: its last 6 characters, and nothing of a token shorter
  // than 12, so that no token is ever shown whole or nearly so, however short.
  static std::string TokenTail(std::string_view token);
  // True for a trimmed token that may be stored and sent: 1 to 16384 characters, none of them a
  // control character.
  static bool IsUsableToken(std::string_view token);

  // Tests: the store and the transport to use; null goes back to the program's (the store is
  // then chosen again, and the old file read again).
  static void UseStore(std::shared_ptr<IQVKTokenStore> store);
  static void UseTransport(std::shared_ptr<qvk::IHttpTransport> transport);
};

// True when a token of `service` may go to `url`: the address is on the origin of the service's
// base address, over https, or over http only to this machine (a local server that tests and
// offline demonstrations point the services at).
bool MayCarryToken(EQVKService service, std::string_view url);

// The outcome texts of the two token tests, from the answer that came.
struct FQVKTokenTestOutcome {
  bool bOk = false;
  std::string Text;
};
FQVKTokenTestOutcome EarthdataTestOutcome(const qvk::FHttpResponse& response);
FQVKTokenTestOutcome CopernicusTestOutcome(const qvk::FHttpResponse& response);
