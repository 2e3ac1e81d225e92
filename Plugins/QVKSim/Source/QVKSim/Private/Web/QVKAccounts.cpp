/*
 * Keeps the access tokens of two data services and tests them against those services. Reading and
 * saving both go through Load first, which moves tokens from an old accounts.json into the token
 * store, once per store; tokens the store refuses are kept in memory as a fallback. One mutex
 * guards the shared state and is not held while the store reads or writes a token. A test builds
 * its request only after MayCarryToken has accepted the address, and the judged answer is posted
 * to the game thread.
 */
#include "Web/QVKAccounts.h"

#include "Web/QVKAnswerCache.h"
#include "Web/QVKRightNowFetch.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Secrets/QVKSecretService.h"
#include "Platform/Tasks/QVKTasks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr size_t MaxTokenLength = 16384;
constexpr size_t ShownTail = 6;
// Shorter tokens show nothing of themselves: six characters of a short one give most of it away.
constexpr size_t ShortestTokenShown = 12;
// 1 << 20 is 1,048,576 bytes; a larger old file is ignored and not read.
constexpr int64_t MaxOldFileBytes = 1 << 20;
constexpr float TestTimeoutSeconds = 60.0f;

// One fixed hourly NLDAS soil file's description: a small answer that needs an approved account.
constexpr const char* EarthdataTestPath =
    "/collections/C2069246977-GES_DISC/granules/"
    "NLDAS_NOAH0125_H.2.0%3ANLDAS_NOAH0125_H.A20170219.2000.020.nc.dds";
// Asks for one job at most, which keeps the answer small.
constexpr const char* CopernicusTestPath = "/api/retrieve/v1/jobs?limit=1";

// The mutex guards all the other fields. A null Store means none has been chosen yet, and a null
// Transport means the default one is used.
struct FState {
  std::mutex Mutex;
  std::shared_ptr<IQVKTokenStore> Store;
  std::shared_ptr<qvk::IHttpTransport> Transport;
  bool bLoaded = false;
  // Tokens of the old file that the store could not take, for this run only.
  std::map<std::string, std::string> FromOldFile;
};

FState& State() {
  // Built on first use, which C++ makes thread-safe, so it does not depend on the order in which
  // other static objects start.
  static FState state;
  return state;
}

// The choice is made on first use and kept until UseStore replaces it. Callers get their own
// shared_ptr, so a store in use survives a replacement. The mutex is not recursive: do not call
// this, or Transport(), while holding it.
std::shared_ptr<IQVKTokenStore> Store() {
  FState& s = State();
  const std::lock_guard lock(s.Mutex);
  if (!s.Store) {
    s.Store = ChooseTokenStore(qvk::SecretService::IsRunning(), QVKTokenFilePath());
  }
  return s.Store;
}

std::shared_ptr<qvk::IHttpTransport> Transport() {
  FState& s = State();
  const std::lock_guard lock(s.Mutex);
  return s.Transport ? s.Transport : qvk::Http::GetTransport();
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || qvk::StartsWith(host, "127.");
}

// Compares without regard to case. An empty part counts as absent, because find would otherwise
// report it in every text and an unset host name would match any answer.
bool HasText(std::string_view body, std::string_view part) {
  return !part.empty() && qvk::ToLower(body).find(qvk::ToLower(part)) != std::string::npos;
}

// Sends one token test and posts its outcome to the game thread.
void SendTest(qvk::FHttpRequest request, FQVKTokenTestOutcome (*outcome)(const qvk::FHttpResponse&),
              FQVKAccounts::FTestDone done) {
  // The answer is judged in the transport's callback, and only the finished result crosses to the
  // game thread, so done need not cope with whatever thread the transport uses.
  Transport()->Send(std::move(request),
                    [outcome, done = std::move(done)](const qvk::FHttpResponse& response) {
                      const FQVKTokenTestOutcome result = outcome(response);
                      qvk::GameThread::Post([done, result] {
                        if (done) {
                          done(result.bOk, result.Text);
                        }
                      });
                    });
}

// A refused address is reported the same way as an answer: from a posted task.
void PostOutcome(FQVKAccounts::FTestDone done, FQVKTokenTestOutcome result) {
  qvk::GameThread::Post([done = std::move(done), result = std::move(result)] {
    if (done) {
      done(result.bOk, result.Text);
    }
  });
}

} // namespace

// Both conditions must hold: the address belongs to the service, and it is either https or on a
// host that IsLoopbackHost accepts. Callers ask before they put a token into a request.
bool MayCarryToken(EQVKService service, std::string_view url) {
  if (!IsServiceLink(service, url)) {
    return false;
  }
  const std::string origin = qvk::OriginOfUrl(url);
  return qvk::StartsWith(origin, "https://") || IsLoopbackHost(qvk::HostOfUrl(url));
}

// A token of 11 characters gives an empty string; one of 12 gives its last 6.
std::string FQVKAccounts::TokenTail(std::string_view token) {
  if (token.size() < ShortestTokenShown) {
    return std::string();
  }
  return std::string(token.substr(token.size() - ShownTail));
}

bool FQVKAccounts::IsUsableToken(std::string_view token) {
  if (token.empty() || token.size() > MaxTokenLength) {
    return false;
  }
  return std::none_of(token.begin(), token.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast prevents that. Control characters are refused because the token goes into an HTTP
    // header, which a line break would end early.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string FQVKAccounts::OldAccountsPath() {
  return qvk::JoinPath(QVKAnswerCacheFolder(), "accounts.json");
}

void FQVKAccounts::Load() {
  const std::shared_ptr<IQVKTokenStore> store = Store();
  FState& s = State();
  {
    const std::lock_guard lock(s.Mutex);
    if (s.bLoaded) {
      return;
    }
    // Set under the lock and before the work, so two threads cannot both start the import.
    s.bLoaded = true;
  }
  const std::string path = OldAccountsPath();
  const int64_t size = qvk::FileSize(path);
  std::string text;
  if (size <= 0 || size > MaxOldFileBytes || !qvk::ReadTextFile(path, text)) {
    return; // no old file, or none worth reading: no old tokens
  }
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and so ends the import below.
  nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) {
    return;
  }
  bool bMoved = false;
  for (const char* name : {EarthdataName, CopernicusName}) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
      continue;
    }
    const std::string token = qvk::Trim(it->get<std::string>());
    if (!IsUsableToken(token)) {
      continue; // not a token that may be sent; it stays where it is, unused
    }
    // A token leaves the JSON object only once the store has taken it. If the write fails, the
    // token stays in the file and is also kept in memory, so it can be used in this run.
    if (store->Write(name, token, nullptr)) {
      object.erase(name);
      bMoved = true;
    } else {
      const std::lock_guard lock(s.Mutex);
      s.FromOldFile[name] = token;
    }
  }
  // Nothing changed in the object, so the file is left untouched.
  if (!bMoved) {
    return;
  }
  // The file goes only when no entry is left; entries that were not moved, including ones unknown
  // here, are written back.
  if (object.empty()) {
    qvk::DeleteFile(path);
  } else {
    // Private: a token the store could not take may still stand in it.
    qvk::WritePrivateTextFile(path, object.dump(2) + "\n");
  }
}

// The store's token comes first, and the one remembered from the old file is used only if the
// store fails or holds just blanks. The last check applies to both sources, so a caller gets
// either a token fit for a header or an empty string.
std::string FQVKAccounts::GetValue(std::string_view name) {
  Load();
  std::string value;
  if (!Store()->Read(name, value, nullptr)) {
    value.clear();
  }
  value = qvk::Trim(value);
  if (value.empty()) {
    FState& s = State();
    const std::lock_guard lock(s.Mutex);
    if (const auto it = s.FromOldFile.find(std::string(name)); it != s.FromOldFile.end()) {
      value = it->second;
    }
  }
  return IsUsableToken(value) ? value : std::string();
}

std::string FQVKAccounts::GetEarthdataToken() {
  return GetValue(EarthdataName);
}

std::string FQVKAccounts::GetCopernicusToken() {
  return GetValue(CopernicusName);
}

bool FQVKAccounts::SetValue(std::string_view name, std::string_view text, std::string* reason) {
  // Has to run before the write: a first Load coming later could put the old file's token over the
  // new one.
  Load();
  const std::string token = qvk::Trim(text);
  // Blank text is let through and reaches the store as an empty token.
  if (!token.empty() && !IsUsableToken(token)) {
    if (reason != nullptr) {
      *reason = token.size() > MaxTokenLength
                    ? "That token is far longer than a service token; copy it again."
                    : "That token holds a line break or another control character; copy it "
                      "again as one line.";
    }
    return false;
  }
  if (!Store()->Write(name, token, reason)) {
    return false;
  }
  FState& s = State();
  const std::lock_guard lock(s.Mutex);
  // Otherwise GetValue would fall back to the old file's token after an empty one was saved. It is
  // reached only after a successful write, so a failed save keeps the fallback.
  s.FromOldFile.erase(std::string(name));
  return true;
}

bool FQVKAccounts::SetEarthdataToken(std::string_view text, std::string* reason) {
  return SetValue(EarthdataName, text, reason);
}

bool FQVKAccounts::SetCopernicusToken(std::string_view text, std::string* reason) {
  return SetValue(CopernicusName, text, reason);
}

std::string FQVKAccounts::StoreText() {
  return Store()->Description();
}

EQVKTokenStoreKind FQVKAccounts::StoreKind() {
  return Store()->Kind();
}

// Clearing bLoaded makes the next Load import into the new store, and the remembered tokens are
// dropped because they record what the previous store refused. A null store makes Store() choose
// again.
void FQVKAccounts::UseStore(std::shared_ptr<IQVKTokenStore> store) {
  FState& s = State();
  const std::lock_guard lock(s.Mutex);
  s.Store = std::move(store);
  s.bLoaded = false;
  s.FromOldFile.clear();
}

// Null goes back to the default transport. A request already sent is not affected.
void FQVKAccounts::UseTransport(std::shared_ptr<qvk::IHttpTransport> transport) {
  FState& s = State();
  const std::lock_guard lock(s.Mutex);
  s.Transport = std::move(transport);
}

FQVKTokenTestOutcome EarthdataTestOutcome(const qvk::FHttpResponse& r) {
  if (!r.bSucceeded || r.Status == 0) {
    return {false, "No answer from NASA Earthdata (network?)."};
  }
  // Status 200 alone is not enough, since a sign-in page can be delivered with 200 as well; the
  // body must name the expected variable.
  if (r.Status == 200 && HasText(r.Body, "SoilM")) {
    return {true, "Works: NASA Earthdata answered with the NLDAS soil-moisture file description."};
  }
  // The sign-in service's host: the real one, and the configured one unless the services all
  // point at one server (whose host then says nothing).
  std::vector<std::string> signIn = {qvk::HostOfUrl(
      QVKServiceTable()[static_cast<size_t>(EQVKService::EarthdataSignIn)].DefaultBase)};
  if (const std::string host = qvk::HostOfUrl(QVKServiceBase(EQVKService::EarthdataSignIn));
      host != qvk::HostOfUrl(QVKServiceBase(EQVKService::EarthdataData))) {
    signIn.push_back(host);
  }
  const std::string* location = qvk::FindHttpHeader(r.Headers, "Location");
  // Looks for a sign-in host in the body or, for a redirect, in its Location header. A 302 whose
  // Location names the host has 302 / 100 == 3 and is reported as "Refused (302)".
  const bool bSignIn = std::any_of(signIn.begin(), signIn.end(), [&](const std::string& host) {
    return HasText(r.Body, host) ||
           (location != nullptr && r.Status / 100 == 3 && HasText(*location, host));
  });
  if (r.Status == 401 || r.Status == 403 || bSignIn) {
    return {false, qvk::Printf("Refused (%d). Check the token, and that \"NASA GESDISC DATA "
                               "ARCHIVE\" is approved under Applications in your Earthdata "
                               "profile.",
                               r.Status)};
  }
  // Reached for instance by a 500, or by a 200 that has neither the expected text nor a sign-in
  // host.
  return {false, qvk::Printf("Unexpected answer (%d).", r.Status)};
}

FQVKTokenTestOutcome CopernicusTestOutcome(const qvk::FHttpResponse& r) {
  if (!r.bSucceeded || r.Status == 0) {
    return {false, "No answer from the Copernicus Climate Data Store (network?)."};
  }
  // Here the status alone decides; the body is not looked at.
  if (r.Status == 200) {
    return {true, "Works: the Climate Data Store accepted the token. (Remember to accept the "
                  "ERA5-Land licence on its Download tab.)"};
  }
  if (r.Status == 401 || r.Status == 403) {
    return {false, qvk::Printf("Refused (%d): check the token (your CDS profile page, API Token).",
                               r.Status)};
  }
  return {false, qvk::Printf("Unexpected answer (%d).", r.Status)};
}

// With no token, done is called directly, before this returns; a refused address or an answer
// reaches it later from a posted task. A callback has to cope with both.
void FQVKAccounts::TestEarthdata(FTestDone done) {
  const std::string token = GetEarthdataToken();
  if (token.empty()) {
    if (done) {
      done(false, "No token saved yet.");
    }
    return;
  }
  qvk::FHttpRequest request;
  request.Url = QVKServiceUrl(EQVKService::EarthdataData, EarthdataTestPath);
  // Checked before the headers are filled, so a request to a refused address never holds the
  // token.
  if (!MayCarryToken(EQVKService::EarthdataData, request.Url)) {
    PostOutcome(std::move(done), {false, "The NASA Earthdata address is not a secure (https) "
                                         "address, so the token was not sent."});
    return;
  }
  request.Headers = {{"Authorization", "Bearer " + token}, {"User-Agent", QVKUserAgent}};
  request.TimeoutSeconds = TestTimeoutSeconds;
  SendTest(std::move(request), &EarthdataTestOutcome, std::move(done));
}

void FQVKAccounts::TestCopernicus(FTestDone done) {
  const std::string token = GetCopernicusToken();
  if (token.empty()) {
    if (done) {
      done(false, "No Copernicus token saved yet.");
    }
    return;
  }
  qvk::FHttpRequest request;
  request.Url = QVKServiceUrl(EQVKService::ClimateDataStore, CopernicusTestPath);
  if (!MayCarryToken(EQVKService::ClimateDataStore, request.Url)) {
    PostOutcome(std::move(done), {false, "The Climate Data Store address is not a secure (https) "
                                         "address, so the token was not sent."});
    return;
  }
  request.Headers = {{"PRIVATE-TOKEN", token}, {"User-Agent", QVKUserAgent}};
  // Names the header as a credential for the transport, because it is not a standard one like
  // Authorization.
  request.CredentialHeaders = {"PRIVATE-TOKEN"};
  request.TimeoutSeconds = TestTimeoutSeconds;
  SendTest(std::move(request), &CopernicusTestOutcome, std::move(done));
}
