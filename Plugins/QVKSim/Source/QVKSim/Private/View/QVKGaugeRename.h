#pragma once
// Which user gauge a rename popup renames. The popup is opened on a row of the gauge panel, but
// the list may change while the user types (a gauge removed or placed, a site reloaded), so the
// popup keeps the gauge's name and number beside its row and renames only when all still agree.

#include "Site/QVKGauges.h"

#include <cstdint>
#include <span>
#include <string>

struct FQVKRenameTarget {
  int32_t Row = -1;
  int32_t Number = 0; // the gauge's number, which never repeats while the program runs
  std::string Name;
};

// The target for `row`; false with a reason when the row holds no gauge.
bool MakeRenameTarget(std::span<const FQVKUserGauge> gauges, int32_t row, FQVKRenameTarget& out,
                      std::string* reason = nullptr);

// The row to rename now; false with a reason when the gauge is no longer at its row.
bool ResolveRenameTarget(std::span<const FQVKUserGauge> gauges, const FQVKRenameTarget& target,
                         int32_t& outRow, std::string* reason = nullptr);

// How a text box's edit ended.
enum class EQVKCommit { Enter, FocusLost, Escape };

// The popup's commits: only Enter renames, and only the first commit of any kind counts, since
// the box also commits as it loses the focus while it is being removed.
class FQVKRenameCommits {
public:
  // True when this commit should rename (Enter, first commit).
  bool Commit(EQVKCommit kind);
  bool IsClosed() const { return bClosed; }

private:
  bool bClosed = false;
};
