/*
 * Keeps a run's length and its number of solver records within bounds. The checks return false
 * with a message that names the offending values, and leave `reason` alone on success.
 * ShortenSiteRun is the one function that changes the site. The record count is derived from TEnd,
 * so CheckSolverRecords must see the final run length.
 */
#include "Run/QVKRunInputs.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Solver records beyond this many levels would take more memory than a run may use (1 GiB).
constexpr int64_t MaxRecordedLevels = int64_t{1} << 28;

} // namespace

bool CheckScenarioLengths(const FQVKScenarioSpec& scenario, std::string& reason) {
  // Written as a negated range so that NaN is refused too.
  if (!(scenario.DurationHours > 0.0f && scenario.DurationHours <= MaxRunHours)) {
    reason = qvk::Printf("the scenario's run length of %g hours is out of range: it must lie "
                         "above 0 and at most %g hours",
                         static_cast<double>(scenario.DurationHours), MaxRunHours);
    return false;
  }
  // There is no lower bound: a warm-up of 0 or below passes.
  if (!(scenario.WarmupHours <= MaxRunHours) || std::isnan(scenario.WarmupHours)) {
    reason = qvk::Printf("the scenario's warm-up of %g hours is out of range: it must be at most "
                         "%g hours",
                         static_cast<double>(scenario.WarmupHours), MaxRunHours);
    return false;
  }
  return true;
}

bool CheckSiteRunLength(const FQVKSiteNetwork& site, std::string& reason) {
  if (!(site.TEnd > 0.0f && static_cast<double>(site.TEnd) <= MaxRunHours * 3600.0)) {
    reason = qvk::Printf("the site's run length of %g s is out of range: it must lie above 0 "
                         "and at most %g s",
                         static_cast<double>(site.TEnd), MaxRunHours * 3600.0);
    return false;
  }
  return true;
}

bool ShortenSiteRun(FQVKSiteNetwork& site, double hours, std::string& reason) {
  const double seconds = hours * 3600.0;
  const double siteSeconds = static_cast<double>(site.TEnd);
  // Half a second over is the rounding of hours written with a few decimals, not a longer run.
  if (!(seconds > 0.0) || seconds > siteSeconds + 0.5) {
    reason = qvk::Printf("the run length of %g hours is longer than the site's run of %g hours "
                         "(\"t_end_s\" %g in its header.json); a run on the site's own tide and "
                         "forcing can be shortened but not lengthened",
                         hours, siteSeconds / 3600.0, siteSeconds);
    return false;
  }
  // The end must lie after the start clock: with a StartClock of 7200 s, a run of exactly 2 hours
  // is refused.
  if (seconds <= static_cast<double>(site.StartClock)) {
    reason = qvk::Printf("the run length of %g hours ends before the site's start clock of %g s",
                         hours, static_cast<double>(site.StartClock));
    return false;
  }
  // The tolerance above may admit slightly more than the site has; a request of 3600.4 s on a 3600
  // s site is cut to 3600.
  site.TEnd = static_cast<float>(std::min(seconds, siteSeconds));
  return true;
}

int64_t SolverRecordCount(const FQVKSiteNetwork& site) {
  // An interval below 1 s counts as 1 s, which also rules out dividing by 0.
  const double every = std::max(static_cast<double>(site.RecordEvery), 1.0);
  // A day of 86400 s recorded every 600 s gives 144 + 2 = 146 records; the result is never below
  // 64.
  const double byInterval = 2.0 + std::ceil(static_cast<double>(site.TEnd) / every);
  const double records = std::max({64.0, static_cast<double>(site.GoldRecords), byInterval});
  // The cast is defined only below about 9.22e18, so larger counts become INT64_MAX, which the
  // check below can still compare.
  return records < 9.0e18 ? static_cast<int64_t>(records) : INT64_MAX;
}

bool CheckSolverRecords(const FQVKSiteNetwork& site, int64_t& records, std::string& reason) {
  records = SolverRecordCount(site);
  // Dividing the limit avoids the overflow that records times compartments could cause. With
  // 1000000 compartments the limit is 268 records. `records` is set even when the check fails.
  if (records <= MaxRecordedLevels / std::max<int64_t>(site.NumNodes, 1)) {
    return true;
  }
  reason = qvk::Printf("the site's record interval of %g s over %g s gives %lld records of %d "
                       "compartments, more than the solver can hold; raise \"record_every_s\" "
                       "in its header.json",
                       static_cast<double>(site.RecordEvery), static_cast<double>(site.TEnd),
                       static_cast<long long>(records), site.NumNodes);
  return false;
}
