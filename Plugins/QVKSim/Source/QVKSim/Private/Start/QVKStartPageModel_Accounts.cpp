// The data accounts page: the two token lines, saving, testing and removing a token.
#include "Start/QVKStartPageModel.h"

#include "Start/QVKStartPageText.h"
#include "Web/QVKAccounts.h"

#include "Platform/Core/QVKText.h"

namespace {
// "A token is saved (ends ...abcdef)." or, for a short token, the text without its end.
qvk::FText SavedLine(const std::string& token, const char* key, const char* shortKey) {
  const std::string tail = FQVKAccounts::TokenTail(token);
  return tail.empty() ? StartPageText(shortKey) : FormatStartPageText(key, {tail});
}
} // namespace

// Reads both tokens from the service on each call, so the lines show what is stored now. With no
// service both strings stay empty and both lines fall to the text for no token.
void FQVKStartPageModel::UpdateTokenLines() {
  const std::string earthdata = Services.Tokens ? Services.Tokens->GetEarthdataToken() : "";
  const std::string cds = Services.Tokens ? Services.Tokens->GetCopernicusToken() : "";
  EarthdataStatus = earthdata.empty() ? StartPageText("AccNone")
                                      : SavedLine(earthdata, "AccHave", "AccHaveShort");
  CdsStatus = cds.empty() ? StartPageText("AccNone2") : SavedLine(cds, "AccHave2", "AccHaveShort2");
}

// An empty box skips the store and still runs the test, which takes no token argument and so
// depends on what the service holds. A filled box is stored first, then tested.
void FQVKStartPageModel::SaveAndTestEarthdata() {
  const std::string token = qvk::Trim(EarthdataBoxText);
  // The box never holds a token past the press, stored or not.
  EarthdataBoxText.clear();
  if (!Services.Tokens) {
    return;
  }
  if (token.empty()) {
    EarthdataStatus = StartPageText("AccTest");
  } else {
    std::string reason;
    // A refused token ends the press here. Going on to the test would overwrite the reason with
    // the test's result.
    if (!Services.Tokens->SetEarthdataToken(token, &reason)) {
      EarthdataStatus = FormatStartPageText("AccNotSaved", {reason});
      return;
    }
    EarthdataStatus = SavedLine(token, "AccSaved", "AccSavedShort");
  }
  // The answer may come after the page is gone, so the callback holds only a weak pointer and
  // drops the text when the lock fails.
  const std::weak_ptr<FQVKStartPageModel> weak = Weak();
  Services.Tokens->TestEarthdata([weak](bool, const std::string& text) {
    if (const std::shared_ptr<FQVKStartPageModel> page = weak.lock()) {
      page->EarthdataStatus = qvk::FText::FromString(text);
    }
  });
}

void FQVKStartPageModel::RemoveEarthdataToken() {
  if (!Services.Tokens) {
    return;
  }
  std::string reason;
  // Storing an empty token is how removal is done. The condition runs before either branch, so
  // reason is already filled when the failure text is built.
  EarthdataStatus = Services.Tokens->SetEarthdataToken("", &reason)
                        ? StartPageText("AccCleared")
                        : FormatStartPageText("AccNotSaved", {reason});
}

// Follows the same steps as SaveAndTestEarthdata, but a stored token gets no saved line of its
// own: the testing text covers both the filled and the empty box.
void FQVKStartPageModel::SaveAndTestCds() {
  const std::string token = qvk::Trim(CdsBoxText);
  CdsBoxText.clear();
  if (!Services.Tokens) {
    return;
  }
  if (!token.empty()) {
    std::string reason;
    if (!Services.Tokens->SetCopernicusToken(token, &reason)) {
      CdsStatus = FormatStartPageText("AccNotSaved2", {reason});
      return;
    }
  }
  // Set before the call, so that an answer given at once replaces this text and not the other way
  // round.
  CdsStatus = StartPageText("AccCdsTesting");
  const std::weak_ptr<FQVKStartPageModel> weak = Weak();
  Services.Tokens->TestCopernicus([weak](bool, const std::string& text) {
    if (const std::shared_ptr<FQVKStartPageModel> page = weak.lock()) {
      page->CdsStatus = qvk::FText::FromString(text);
    }
  });
}

void FQVKStartPageModel::RemoveCdsToken() {
  if (!Services.Tokens) {
    return;
  }
  std::string reason;
  CdsStatus = Services.Tokens->SetCopernicusToken("", &reason)
                  ? StartPageText("AccCleared2")
                  : FormatStartPageText("AccNotSaved2", {reason});
}
