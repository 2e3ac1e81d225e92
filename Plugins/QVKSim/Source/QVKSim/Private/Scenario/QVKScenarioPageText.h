#pragma once
// Small text helpers shared by the page's rule files.

#include "Scenario/QVKScenarioPageModel.h"

#include "Platform/Core/QVKText.h"

#include <string>

// A text of the page: its namespace, a short key and the source text.
inline qvk::FText PageText(const char* key, std::string text) {
  return qvk::FText(ScenarioPageTextNamespace, key, std::move(text));
}

// A whole number with its digits grouped as the user's locale does (en-US: 12,345).
inline std::string GroupedNumber(long long value) {
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  const std::string digits = std::to_string(magnitude);
  std::string grouped = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return grouped;
}
