// Fuzz target of the tide and forcing tables: the input is the text of both files.

#include "Site/QVKSiteNetwork.h"
#include "Site/QVKSiteReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborts so that libFuzzer records the input as a failure.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

} // namespace

// Gives the same text to both parsers, each with a network of its own, so neither result can
// affect the other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;

  FQVKSiteNetwork tide;
  if (ParseTideTable(text, tide, error)) {
    // A table needs at least two whole rows: with 3 columns, 6 values pass, 3 are too few and 7
    // leave a broken row. The column count is tested first because it divides.
    if (tide.NumTideCols < 1 || tide.Tide.size() < 2 * static_cast<size_t>(tide.NumTideCols) ||
        tide.Tide.size() % static_cast<size_t>(tide.NumTideCols) != 0 || !(tide.TideDt > 0.0f)) {
      Fail("tide.csv read into a table that does not fit its column count.");
    }
  } else if (error.empty()) {
    Fail("tide.csv was refused without a reason.");
  }

  FQVKSiteNetwork forcing;
  // Starts with a filled table of one column and two times, so the parser meets existing forcing
  // rather than an empty network.
  forcing.NumForce = 1;
  forcing.NumForceT = 2;
  forcing.Forcing = {0.0f, 0.0f};
  // Without this, a reason left by the tide table would hide a forcing table refused without one.
  error.clear();
  if (ParseForcingTable(text, forcing, error)) {
    if (forcing.NumForce < 1 || forcing.NumForceT < 2 ||
        forcing.Forcing.size() !=
            static_cast<size_t>(forcing.NumForce) * static_cast<size_t>(forcing.NumForceT) ||
        !(forcing.ForceDt > 0.0f)) {
      Fail("forcing.csv read into a table that does not fit its counts.");
    }
  } else if (error.empty()) {
    Fail("forcing.csv was refused without a reason.");
  }
  return 0;
}
