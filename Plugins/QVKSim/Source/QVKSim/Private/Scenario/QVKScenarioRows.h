#pragma once
// The setting rows of the page's tabs as data: each row's kind, texts, range and the one field it
// edits in place, with its enabled rule. A widget builds one control per row, reads the field at
// every draw and writes through the row, so it keeps no copy of any value.

#include "Scenario/QVKScenarioPageModel.h"

#include "Platform/Core/QVKText.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

struct FQVKRowText {
  const char* Key;
  const char* Label;
  const char* UnitKey; // empty: no unit
  const char* Unit;
  const char* Tip;
};
// The texts of the row with that short code, or null.
const FQVKRowText* FindRowText(std::string_view key);
// Any other fixed text of the page by its key (titles, buttons, notes, hints), or a row's label;
// empty for a key the page has no text of.
qvk::FText PageFixedText(std::string_view key);

enum class EQVKRowKind : uint8_t { Spin, Check, Radio };

struct FQVKRowOption {
  uint8_t Value = 0;
  qvk::FText Label;
};

class FQVKSettingRow {
public:
  EQVKRowKind Kind = EQVKRowKind::Spin;
  std::string Key;
  qvk::FText Label, Unit, Tip;
  // Spin rows: a float or a double field, its limits and its step.
  float* Number = nullptr;
  double* Degrees = nullptr;
  float Min = 0.f, Max = 0.f, Step = 1.f;
  // A spin row whose change goes to a handler instead of straight into the field.
  std::function<void(float)> OnNumber;
  bool* Flag = nullptr;               // check rows
  uint8_t* Choice = nullptr;          // radio rows: a one-byte enumeration
  std::vector<FQVKRowOption> Options; // in the order shown
  std::function<bool()> EnabledRule;  // empty: always enabled

  bool IsEnabled() const { return !EnabledRule || EnabledRule(); }
  double GetNumber() const;
  // A typed or dragged value, held within the row's limits before it reaches the field.
  void SetNumber(double value) const;
  bool IsTicked() const { return Flag != nullptr && *Flag; }
  void SetTicked(bool bTicked) const;
  // An option shows ticked only while the field holds its value.
  bool IsOptionTicked(size_t option) const;
  // Picking an option stores its value, also when it is the one already ticked.
  void PickOption(size_t option) const;
};

// The rows of one tab in the order they are shown. Buttons, the start row, the category and
// compass buttons and the land detail choices have handlers of their own on the page.
std::vector<FQVKSettingRow> ScenarioTabRows(FQVKScenarioPageModel& page, EQVKScenarioTab tab);
