/*
 * Guards a rename against a gauge list that changes in the meantime. MakeRenameTarget copies the
 * gauge's identity at the start, and ResolveRenameTarget hands back the row only if number and
 * name still match there. FQVKRenameCommits lets one commit through.
 */
#include "View/QVKGaugeRename.h"

bool MakeRenameTarget(std::span<const FQVKUserGauge> gauges, int32_t row, FQVKRenameTarget& out,
                      std::string* reason) {
  if (row < 0 || static_cast<size_t>(row) >= gauges.size()) {
    if (reason != nullptr) {
      *reason = "There is no gauge of yours in that row.";
    }
    return false;
  }
  out.Row = row;
  out.Number = gauges[static_cast<size_t>(row)].Number;
  out.Name = gauges[static_cast<size_t>(row)].Name;
  return true;
}

bool ResolveRenameTarget(std::span<const FQVKUserGauge> gauges, const FQVKRenameTarget& target,
                         int32_t& outRow, std::string* reason) {
  const bool bInRange = target.Row >= 0 && static_cast<size_t>(target.Row) < gauges.size();
  if (!bInRange || gauges[static_cast<size_t>(target.Row)].Number != target.Number ||
      gauges[static_cast<size_t>(target.Row)].Name != target.Name) {
    if (reason != nullptr) {
      *reason = "The gauge \"" + target.Name +
                "\" changed while its new name was typed, so it was not renamed.";
    }
    return false;
  }
  outRow = target.Row;
  return true;
}

// The popup closes before the kind is looked at, so Escape or a lost focus also uses up the one
// commit.
bool FQVKRenameCommits::Commit(EQVKCommit kind) {
  if (bClosed) {
    return false;
  }
  bClosed = true;
  return kind == EQVKCommit::Enter;
}
