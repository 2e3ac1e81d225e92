/*
 * Scores a finished simulation batch against reference water levels and gives a pass, fail or
 * not-comparable verdict with a text report. ValidateSite runs the solver and hands its result to
 * CompareWithReference, which has ReferenceMismatch check sizes and times before any level is
 * read; WriteValidationFiles then stores the report and the raw levels. Run and reference levels
 * share one layout, NumNodes floats per record, so record k starts at k * NumNodes in both. Level
 * differences and volumes count only compartments whose NodeBC is 0.
 */
#include "Solver/QVKValidation.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Volume of the interior compartments at the levels of one record block.
double InteriorVolume(const FQVKSiteNetwork& site, std::span<const float> levels) {
  double sum = 0.0;
  for (int32_t i = 0; i < site.NumNodes; ++i) {
    if (site.NodeBC[static_cast<size_t>(i)] == 0) {
      sum += static_cast<double>(site.VolumeAtLevel(i, levels[static_cast<size_t>(i)]));
    }
  }
  return sum;
}

// Why the reference cannot be compared with this run; empty when it can.
std::string ReferenceMismatch(const FQVKSiteNetwork& site, const FQVKBatchResult& result,
                              int32_t begin, int32_t end, double slack) {
  // A negative node count would turn into a huge size_t, so it is clamped to 0 first. GoldRecords
  // needs no clamp because the caller has already returned when it is below 1.
  const size_t n = static_cast<size_t>(std::max(site.NumNodes, 0));
  const size_t records = static_cast<size_t>(site.GoldRecords);
  if (site.NodeBC.size() != n) {
    return "the site's boundary codes do not cover its compartments";
  }
  // This size check and the two below it keep the later spans and indexing inside their arrays.
  // For example, 3 records of 4 compartments need exactly 12 levels.
  if (site.GoldEta.size() != records * n) {
    return qvk::Printf("the reference holds %zu levels, not %zu records of %zu compartments",
                       site.GoldEta.size(), records, n);
  }
  if (site.GoldT.size() != records) {
    return qvk::Printf("the reference holds %zu record times for %zu records", site.GoldT.size(),
                       records);
  }
  // Record is indexed by absolute block number, so it must reach end * n even when the run began
  // later. With blocks 2 to 4 of 4 compartments, end is 5 and 20 floats are needed, not 12.
  if (result.Record.size() < static_cast<size_t>(end) * n) {
    return "the run's records are shorter than the blocks it reports written";
  }
  if (begin >= end) {
    return "the run wrote no record block";
  }
  if (begin >= site.GoldRecords) {
    return qvk::Printf("the run wrote record blocks from %d on, but the reference ends at %d",
                       begin, site.GoldRecords);
  }
  const double every = static_cast<double>(site.RecordEvery);
  for (int32_t k = begin; k < std::min(end, site.GoldRecords); ++k) {
    const double t = static_cast<double>(site.GoldT[static_cast<size_t>(k)]);
    // Block k is due at k * RecordEvery. At 600 s per record, block 3 is due at 1800 s, so with a
    // slack of 1 s a reference time of 1800.8 s fits and 1802 s does not. The isfinite test is
    // needed because a NaN time would compare false against the slack and slip through.
    const double due = k * every;
    if (!std::isfinite(t) || std::fabs(t - due) > slack) {
      return qvk::Printf("reference record %d is at %.1f s, but the run records block %d at "
                         "%.1f s",
                         k, t, k, due);
    }
  }
  return {};
}

} // namespace

FQVKValidation CompareWithReference(const FQVKSiteNetwork& site, const FQVKBatchResult& result,
                                    const FQVKValidationTolerance& tolerance) {
  FQVKValidation v;
  std::string& r = v.Report;
  r += qvk::Printf("QVK GPU validation: %s\n", site.Name.c_str());
  r += qvk::Printf("compartments %d, links %d\n", site.NumNodes, site.NumLinks);
  r += qvk::Printf("simulated %.1f s in %.2f s wall (%d step slots)\n",
                   static_cast<double>(result.SimTime), result.WallSeconds, result.Steps);
  // An unfinished run is still compared over the blocks it wrote, so the report shows how far it
  // agreed, but the error is added to the failures at the end and rules out a pass.
  if (!result.Error.empty()) {
    r += "The run did not finish: " + result.Error + "\n";
  }
  r += "record  t_python_s  vol_gpu_m3  vol_python_m3  vol_diff_%  max_abs_eta_diff_m  "
       "mean_abs_eta_diff_m\n";
  if (site.GoldRecords < 1) {
    r += "No Python results in this site folder to compare with.\n";
    r += "RESULT not comparable: the site folder holds no reference levels.\n";
    return v;
  }
  // Clamping begin to 0 and end to at least begin makes an unset or reversed range empty rather
  // than negative; ReferenceMismatch then rejects it.
  const int32_t begin = std::max(result.RecordBegin, 0);
  const int32_t end = std::max(result.RecordEnd, begin);
  const double slack = tolerance.TimeSlack >= 0.0 ? tolerance.TimeSlack
                                                  : std::max(static_cast<double>(site.DtMax), 1.0);
  const std::string mismatch = ReferenceMismatch(site, result, begin, end, slack);
  if (!mismatch.empty()) {
    r += "RESULT not comparable: " + mismatch + ".\n";
    return v;
  }
  v.bComparable = true;
  const size_t n = static_cast<size_t>(site.NumNodes);
  // ReferenceMismatch has made sure that begin lies below both end and GoldRecords, so last is
  // above begin and the later division by the compared count never divides by zero.
  const int32_t last = std::min(end, site.GoldRecords);
  size_t interior = 0;
  for (size_t i = 0; i < n; ++i) {
    interior += site.NodeBC[i] == 0 ? 1 : 0;
  }
  double peakRun = 0.0;
  double peakRef = 0.0;
  double worst = 0.0;
  double meanSum = 0.0;
  for (int32_t k = begin; k < last; ++k) {
    const std::span<const float> run(result.Record.data() + static_cast<size_t>(k) * n, n);
    const std::span<const float> ref(site.GoldEta.data() + static_cast<size_t>(k) * n, n);
    double largest = 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
      if (site.NodeBC[i] == 0) {
        const double d = std::fabs(static_cast<double>(run[i]) - static_cast<double>(ref[i]));
        // std::max keeps its first argument when d is NaN, so a NaN level does not show up in
        // largest. It does spread through sum into the mean, and the mean check below then fails
        // the run.
        largest = std::max(largest, d);
        sum += d;
      }
    }
    // Without interior compartments sum is 0, and dividing by 1 instead of 0 gives a mean of 0
    // rather than NaN.
    const double mean = sum / static_cast<double>(std::max<size_t>(interior, 1));
    const double volRun = InteriorVolume(site, run);
    const double volRef = InteriorVolume(site, ref);
    const double diff = volRef > 0.0 ? (volRun - volRef) * 100.0 / volRef : 0.0;
    r += qvk::Printf("%3d  %9.1f  %12.0f  %12.0f  %7.3f  %8.4f  %8.5f\n", k,
                     static_cast<double>(site.GoldT[static_cast<size_t>(k)]), volRun, volRef, diff,
                     largest, mean);
    // The two peaks are taken separately and may come from different records. Run volumes 900 and
    // 1010 against reference volumes 1000 and 950 give peaks of 1010 and 1000, a difference of 1%,
    // although the single records differ by -10% and 6.3%.
    peakRun = std::max(peakRun, volRun);
    peakRef = std::max(peakRef, volRef);
    worst = std::max(worst, largest);
    meanSum += mean;
  }
  const int32_t compared = last - begin;
  v.RecordsCompared = compared;
  v.WorstEtaDiff = worst;
  // The interior count is the same in each record, so the mean of the record means equals the mean
  // over all compared levels.
  v.MeanEtaDiff = meanSum / compared;
  v.PeakVolumeDiffPercent = peakRef > 0.0 ? (peakRun - peakRef) * 100.0 / peakRef : 0.0;
  r += qvk::Printf("SUMMARY peak_volume_gpu %.0f peak_volume_python %.0f diff %.3f%% "
                   "worst_eta_diff %.4f m mean_eta_diff %.5f m\n",
                   peakRun, peakRef, v.PeakVolumeDiffPercent, worst, v.MeanEtaDiff);
  if (begin > 0) {
    r += qvk::Printf("Reference records 0 to %d lie before the run's start and were not "
                     "compared.\n",
                     begin - 1);
  }
  // This tests the run's own end, not last, which is capped at GoldRecords. A run ending at 5
  // against 8 reference records names records 5 to 7.
  if (site.GoldRecords > end) {
    r += qvk::Printf("Reference records %d to %d lie beyond the run's last record and were not "
                     "compared.\n",
                     end, site.GoldRecords - 1);
  }
  std::vector<std::string> failures;
  // The checks are written as "not within tolerance" because a NaN compares false either way; with
  // a plain > it would count as agreement.
  if (!(worst <= tolerance.WorstEtaDiff)) {
    failures.push_back(qvk::Printf("the worst level difference %.4f m exceeds %.4f m", worst,
                                   tolerance.WorstEtaDiff));
  }
  if (!(v.MeanEtaDiff <= tolerance.MeanEtaDiff)) {
    failures.push_back(qvk::Printf("the mean level difference %.5f m exceeds %.5f m", v.MeanEtaDiff,
                                   tolerance.MeanEtaDiff));
  }
  if (!(std::fabs(v.PeakVolumeDiffPercent) <= tolerance.PeakVolumeDiffPercent)) {
    failures.push_back(qvk::Printf("the peak volume differs by %.3f%%, more than %.3f%%",
                                   v.PeakVolumeDiffPercent, tolerance.PeakVolumeDiffPercent));
  }
  if (!result.Error.empty()) {
    failures.push_back("the run did not finish");
  }
  v.bPassed = failures.empty();
  if (v.bPassed) {
    r += qvk::Printf("RESULT pass: %d records agree with the reference.\n", compared);
  } else {
    std::string joined;
    for (const std::string& f : failures) {
      joined += (joined.empty() ? "" : "; ") + f;
    }
    r += "RESULT fail: " + joined + ".\n";
  }
  return v;
}

bool WriteValidationFiles(const std::string& folder, const std::string& report,
                          std::span<const float> record, std::string& reason) {
  // Each step returns at its first failure with the reason filled in by the file helper. The
  // report goes out before the levels, so it is already on disk if the binary file fails.
  if (!qvk::MakeDirectories(folder, &reason)) {
    return false;
  }
  if (!qvk::WriteTextFile(qvk::JoinPath(folder, "validation.txt"), report,
                          qvk::ETextEncoding::AsciiOrUtf16LE, &reason)) {
    return false;
  }
  // The floats as they lie in memory: little-endian on every machine this builds for.
  std::vector<uint8_t> bytes(record.size() * sizeof(float));
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), record.data(), bytes.size());
  }
  return qvk::WriteBinaryFile(qvk::JoinPath(folder, "validation_eta.f32"), bytes, &reason);
}

FQVKValidation ValidateSite(FQVKGpuSolver& solver, const FQVKSiteNetwork& site,
                            const std::string& folder, const FQVKValidationTolerance& tolerance) {
  solver.Reset();
  const FQVKBatchResult result = solver.RunBatch(2000);
  FQVKValidation v = CompareWithReference(site, result, tolerance);
  std::string reason;
  if (!WriteValidationFiles(folder, v.Report, result.Record, reason)) {
    // The report file has been attempted by now, so this sentence appears only in the returned
    // report.
    v.Report += "The validation files could not be written: " + reason + "\n";
  }
  solver.Reset();
  return v;
}
