#pragma once
// The progress of a batch job as the person or log watching it sees it: the simulated time of
// the run's length, the pace in simulated hours per wall minute and when the run should end. On a
// terminal one line is rewritten in place every few seconds; in a log file a line is added every
// half minute, so a long job neither floods the log nor stays silent. The caller supplies the
// clock, so the texts and their timing are tested without waiting.

#include <string>

// "sim 6.0 of 12.5 h (48%), 2.4 sim h per wall min, ends in about 3 min"; `wallSeconds` and
// `simSeconds` are how far the run has come since it was first watched, `simNow` and `simTotal`
// the run's clock and length.
std::string FormatJobProgress(double simNow, double simTotal, double simSeconds,
                              double wallSeconds);
// A wall-clock span as "40 s", "3 min 5 s" or "2 h 15 min".
std::string FormatWallSpan(double seconds);

class FQVKJobProgress {
public:
  // Seconds between lines on a terminal and in a log.
  static constexpr double TerminalEvery = 2.0;
  static constexpr double LogEvery = 30.0;

  explicit FQVKJobProgress(bool bTerminal = false) : bTerminal(bTerminal) {}

  // The text to print for a look at the running job at wall time `wallNow` (seconds on any
  // clock), empty when no line is due. The first look only starts the count.
  std::string Update(double wallNow, double simNow, double simTotal);
  // The closing line with the job's status ("done", "aborted", ...), once; empty when the run was
  // never watched. On a terminal it replaces the rewritten line and ends it.
  std::string Finish(double wallNow, double simNow, double simTotal, const std::string& status);

private:
  // `text` as the next thing printed: over the rewritten line on a terminal, as a line otherwise.
  std::string Line(const std::string& text, bool bLast);

  bool bTerminal = false;
  bool bStarted = false;
  bool bFinished = false;
  double StartWall = 0.0;
  double StartSim = 0.0;
  double LastLineWall = 0.0;
  size_t ShownLength = 0; // of the line now shown on the terminal, 0 when none
};
