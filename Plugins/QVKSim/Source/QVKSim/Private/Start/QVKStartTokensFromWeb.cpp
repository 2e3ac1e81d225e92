/*
 * Passes the start page's token reads, writes and tests straight to FQVKAccounts and keeps no
 * token or result of its own.
 */
#include "Start/QVKStartServices.h"

#include "Web/QVKAccounts.h"

#include <utility>

std::string FQVKStartTokensFromWeb::GetEarthdataToken() const {
  return FQVKAccounts::GetEarthdataToken();
}

std::string FQVKStartTokensFromWeb::GetCopernicusToken() const {
  return FQVKAccounts::GetCopernicusToken();
}

bool FQVKStartTokensFromWeb::SetEarthdataToken(const std::string& token, std::string* reason) {
  return FQVKAccounts::SetEarthdataToken(token, reason);
}

bool FQVKStartTokensFromWeb::SetCopernicusToken(const std::string& token, std::string* reason) {
  return FQVKAccounts::SetCopernicusToken(token, reason);
}

// The callback is moved on and nothing of it stays here, so this object plays no part in the
// answer.
void FQVKStartTokensFromWeb::TestEarthdata(FTestDone done) {
  FQVKAccounts::TestEarthdata(std::move(done));
}

void FQVKStartTokensFromWeb::TestCopernicus(FTestDone done) {
  FQVKAccounts::TestCopernicus(std::move(done));
}
