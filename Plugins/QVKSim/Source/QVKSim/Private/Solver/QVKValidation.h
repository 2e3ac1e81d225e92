#pragma once
// The validation of a site: a whole-run batch compared with the reference levels the site folder
// carries, reported as text and written with the recorded levels as "validation.txt" and
// "validation_eta.f32". Only record blocks the run wrote are compared, and only against
// reference records whose count and times fit; anything else makes the site not comparable.

#include "Solver/QVKGpuSolver.h"

#include "Site/QVKSiteNetwork.h"

#include <cstdint>
#include <span>
#include <string>

// What the comparison accepts as agreement.
struct FQVKValidationTolerance {
  double WorstEtaDiff = 0.10; // m, over every compared record and interior compartment
  double MeanEtaDiff = 0.02;  // m, mean over the compared records
  double PeakVolumeDiffPercent = 1.0;
  // How far a reference record's time may lie from its block's time, s; below 0: the larger of
  // the site's longest step and 1 s (a block is written at the first step boundary after its
  // time).
  double TimeSlack = -1.0;
};

struct FQVKValidation {
  std::string Report;
  bool bComparable = false;
  bool bPassed = false;
  int32_t RecordsCompared = 0;
  double WorstEtaDiff = 0.0;
  double MeanEtaDiff = 0.0;
  double PeakVolumeDiffPercent = 0.0;
};

// Compares a batch result with the site's reference levels and builds the report.
FQVKValidation CompareWithReference(const FQVKSiteNetwork& site, const FQVKBatchResult& result,
                                    const FQVKValidationTolerance& tolerance = {});

// Writes "validation.txt" (the report) and "validation_eta.f32" (the recorded levels, raw
// little-endian floats, record-major) into `folder`, made when missing.
bool WriteValidationFiles(const std::string& folder, const std::string& report,
                          std::span<const float> record, std::string& reason);

// Resets the solver, runs the whole run as batches of 2000 steps, compares, writes the files
// into `folder` and resets the solver again. A write that fails is named in the report.
FQVKValidation ValidateSite(FQVKGpuSolver& solver, const FQVKSiteNetwork& site,
                            const std::string& folder,
                            const FQVKValidationTolerance& tolerance = {});
