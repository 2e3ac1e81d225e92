// Fuzz target of the web sources' answer readers: the input is one answer, read as every service's
// format. Whatever it holds, each series that comes out ascends in time, and no reading becomes a
// level, a flow or a storage that is not finite or is a "no value" marker.

#include "Web/QVKFlowSource.h"
#include "Web/QVKReservoirSource.h"
#include "Web/QVKRightNowFetch.h"
#include "Web/QVKTideSource.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The message names the broken rule, and the abort makes libFuzzer keep the input.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Compares the sizes first, because the loop indexes Times by the position in Values. Equal
// neighbouring times pass; only a step back fails. The limit of -9998 catches a -9999 marker,
// while ordinary negative levels pass.
void CheckSeries(const FQVKTimeSeries& s, const char* what) {
  if (s.Times.size() != s.Values.size()) {
    Fail(what);
  }
  for (size_t i = 0; i < s.Values.size(); ++i) {
    if (!std::isfinite(s.Values[i]) || s.Values[i] <= -9998.0f ||
        (i > 0 && s.Times[i] < s.Times[i - 1])) {
      Fail(what);
    }
  }
}

} // namespace

// Sends one answer through every reader in turn, most of them writing to the same job, and checks
// the job once all have run. A reader therefore also meets what the earlier ones left there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  CheckSeries(ParseCoopsSeries(answer, "data"), "A tide answer gave a series out of order.");
  for (const auto& [station, series] : ParseCdecRecords(answer, 20)) {
    CheckSeries(series, "A CDEC answer gave a series out of order.");
  }

  auto job = std::make_shared<FQVKRightNowFetch>();
  // Fixed dates keep a run repeatable: the same input gives the same result whatever the clock
  // says.
  job->Now = qvk::FDateTime(2025, 1, 10);
  job->StartTime = qvk::FDateTime(2025, 1, 9);
  job->EndTime = qvk::FDateTime(2025, 1, 11);
  FQVKSiteGauge gauge;
  gauge.Id = "USGS-1";
  FQVKSiteGauge state;
  state.Id = "CDEC-COY";
  // The two ids match the ones put in the plan answer below, so the flow readers have a gauge to
  // fill.
  job->SiteGauges = {gauge, state};
  // The entry has to exist under the station name used below: the check at the end looks it up and
  // uses the pointer directly.
  job->Series.Set("1", FQVKStationSeries{"1", {}, {}, 0.0f, 0.0f});
  FQVKPlanAnswer of;
  of.Id = "USGS-1";
  of.Station = "1";
  of.Key = "fuzz";
  ParseUsgsLatest(*job, answer, of);
  OnObservedTide(*job, answer, of);
  OnPredictedTide(*job, answer, of);
  // The plan answer is reused, with Id and Station changed to suit the next group of readers; Key
  // stays the same throughout.
  of.Id = "CDEC-COY";
  of.Station = "COY";
  OnMeasuredFlows(*job, answer, of);
  OnCdecStage(*job, answer, of);
  of.Id = "5011";
  ParseScvwdSensorCsv(*job, answer, of);
  OnReservoirStorage(*job, answer, of, job->ReservoirDaily);
  OnDeltaOutflow(*job, answer, of);

  for (const FQVKSiteGauge& g : job->SiteGauges) {
    CheckSeries(g.Measured, "A flow answer gave a series out of order.");
    // Of the negative values only -1 is let through, so -0.5 fails while 0 passes.
    if (!std::isfinite(g.LatestFlow) || (g.LatestFlow < 0.0f && g.LatestFlow != -1.0f)) {
      Fail("A flow answer gave a latest flow that is no flow.");
    }
  }
  for (const auto& [id, series] : job->LevelSeries) {
    CheckSeries(series, "A level answer gave a series out of order.");
  }
  const FQVKStationSeries* tide = job->Series.Find("1");
  CheckSeries(tide->Measured, "An observed tide came out of order.");
  CheckSeries(tide->Predicted, "A prediction came out of order.");
  CheckSeries(job->DeltaOutflow, "The Delta outflow came out of order.");
  // Storage is held to a stricter rule than the series above: no negative value at all, though
  // zero and repeated times pass.
  for (const auto& [id, readings] : job->ReservoirDaily) {
    for (size_t i = 0; i < readings.size(); ++i) {
      if (!std::isfinite(readings[i].Value) || readings[i].Value < 0.0f ||
          (i > 0 && readings[i].Time < readings[i - 1].Time)) {
        Fail("A storage answer gave readings that are no storage.");
      }
    }
  }
  return 0;
}
