/*
 * Turns the run's clock and a wall clock passed in by the caller into progress texts, and decides
 * when one is due. Update must come first: its first call stores the starting clocks from which
 * the pace is later measured, and Finish stays silent without them. Both build their text from the
 * same helpers and send it through Line, which remembers the length last shown so a terminal line
 * can be overwritten.
 */
#include "Run/QVKJobProgress.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* Prefix = "qvksim: ";

// Simulated hours per wall minute; 0 while it cannot be told.
double Pace(double simSeconds, double wallSeconds) {
  // Also catches NaN, since the comparisons are negated. A result of 0 tells callers to leave out
  // the pace and not divide by it.
  if (!(wallSeconds > 0.0) || !(simSeconds > 0.0) || !std::isfinite(simSeconds / wallSeconds)) {
    return 0.0;
  }
  return (simSeconds / 3600.0) / (wallSeconds / 60.0);
}

std::string PaceText(double pace) {
  // Three figures, and never an exponent for a fast run.
  return qvk::Printf(pace >= 100.0 ? "%.0f sim h per wall min" : "%.3g sim h per wall min", pace);
}

std::string SimText(double simNow, double simTotal) {
  std::string text = qvk::Printf("sim %.1f of %.1f h", simNow / 3600.0, simTotal / 3600.0);
  if (simTotal > 0.0 && std::isfinite(simNow / simTotal)) {
    const double share = std::clamp(simNow / simTotal, 0.0, 1.0);
    // Rounded down, so 99.9% reads as 99% and 100% appears only once the run's length is reached.
    text += qvk::Printf(" (%d%%)", static_cast<int>(std::floor(100.0 * share)));
  }
  return text;
}

} // namespace

std::string FormatWallSpan(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) {
    seconds = 0.0;
  }
  // Whole seconds, rounded once, so that 59.6 s reads as "1 min 0 s" and never as "60 s".
  const double whole = std::floor(seconds + 0.5);
  if (whole < 60.0) {
    return qvk::Printf("%.0f s", whole);
  }
  if (whole < 3600.0) {
    const double minutes = std::floor(whole / 60.0);
    return qvk::Printf("%.0f min %.0f s", minutes, whole - 60.0 * minutes);
  }
  // Leftover seconds are dropped here, not rounded: 8159 s gives 135 whole minutes, so "2 h 15
  // min".
  const double wholeMinutes = std::floor(whole / 60.0);
  const double hours = std::floor(wholeMinutes / 60.0);
  return qvk::Printf("%.0f h %.0f min", hours, wholeMinutes - 60.0 * hours);
}

std::string FormatJobProgress(double simNow, double simTotal, double simSeconds,
                              double wallSeconds) {
  std::string text = SimText(simNow, simTotal);
  const double pace = Pace(simSeconds, wallSeconds);
  if (pace <= 0.0) {
    return text + ", pace not known yet";
  }
  text += ", " + PaceText(pace);
  // Hours left over pace gives wall minutes, times 60 seconds: 6 h at 2.4 is 150 s, "2 min 30 s".
  const double left = std::max(simTotal - simNow, 0.0) / 3600.0 / pace * 60.0;
  return text + (left < 0.5 ? ", ends now" : ", ends in about " + FormatWallSpan(left));
}

std::string FQVKJobProgress::Update(double wallNow, double simNow, double simTotal) {
  if (bFinished) {
    return {};
  }
  if (!bStarted) {
    bStarted = true;
    StartWall = wallNow;
    StartSim = simNow;
    LastLineWall = wallNow;
    return {};
  }
  if (wallNow - LastLineWall < (bTerminal ? TerminalEvery : LogEvery)) {
    return {};
  }
  // Counted from this look, not from the due time, so a late call yields one line and no burst of
  // overdue ones.
  LastLineWall = wallNow;
  return Line(FormatJobProgress(simNow, simTotal, simNow - StartSim, wallNow - StartWall), false);
}

std::string FQVKJobProgress::Finish(double wallNow, double simNow, double simTotal,
                                    const std::string& status) {
  if (!bStarted || bFinished) {
    return {};
  }
  bFinished = true;
  const double wall = wallNow - StartWall;
  std::string text =
      "job " + status + ": " + SimText(simNow, simTotal) + " in " + FormatWallSpan(wall);
  const double pace = Pace(simNow - StartSim, wall);
  if (pace > 0.0) {
    text += ", " + PaceText(pace);
  }
  return Line(text, true);
}

std::string FQVKJobProgress::Line(const std::string& text, bool bLast) {
  const std::string line = Prefix + text;
  if (!bTerminal) {
    return line + "\n";
  }
  // Blanks cover what is left of a longer line shown before.
  const std::string cover(ShownLength > line.size() ? ShownLength - line.size() : 0, ' ');
  // The length excludes the blanks; after the last line's newline nothing remains to cover.
  ShownLength = bLast ? 0 : line.size();
  return "\r" + line + cover + (bLast ? "\n" : "");
}
