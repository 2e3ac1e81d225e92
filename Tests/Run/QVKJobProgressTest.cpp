// A batch job's progress lines, driven by a clock of the test's own: what a line says, and when
// a terminal and a log get one.

#include "Run/QVKJobProgress.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

struct FSpanCase {
  double Seconds;
  const char* Text;
};

TEST(JobProgress, WallSpansReadInTheirLargestUnits) {
  const FSpanCase cases[] = {
      {0.0, "0 s"},
      {40.4, "40 s"},
      {59.6, "1 min 0 s"},
      {185.0, "3 min 5 s"},
      {3599.4, "59 min 59 s"},
      {3600.0, "1 h 0 min"},
      {8130.0, "2 h 15 min"},
      {-5.0, "0 s"},
      {std::numeric_limits<double>::infinity(), "0 s"},
  };
  for (const FSpanCase& c : cases) {
    EXPECT_EQ(FormatWallSpan(c.Seconds), c.Text) << c.Seconds;
  }
}

struct FLineCase {
  const char* Name;
  double SimNow;
  double SimTotal;
  double SimSeconds;  // simulated since the job was first watched
  double WallSeconds; // wall time since then
  const char* Text;
};

TEST(JobProgress, LinesSayTheTimeThePaceAndTheEnd) {
  const FLineCase cases[] = {
      {"a quarter through", 3.0 * 3600.0, 12.0 * 3600.0, 3.0 * 3600.0, 90.0,
       "sim 3.0 of 12.0 h (25%), 2 sim h per wall min, ends in about 4 min 30 s"},
      {"from a start clock", 5.0 * 3600.0, 10.0 * 3600.0, 1.0 * 3600.0, 600.0,
       "sim 5.0 of 10.0 h (50%), 0.1 sim h per wall min, ends in about 50 min 0 s"},
      {"slow and long", 24.0 * 3600.0, 8784.0 * 3600.0, 24.0 * 3600.0, 3600.0,
       "sim 24.0 of 8784.0 h (0%), 0.4 sim h per wall min, ends in about 365 h 0 min"},
      {"at the end", 12.0 * 3600.0, 12.0 * 3600.0, 12.0 * 3600.0, 300.0,
       "sim 12.0 of 12.0 h (100%), 2.4 sim h per wall min, ends now"},
      {"nothing simulated yet", 0.0, 12.0 * 3600.0, 0.0, 30.0,
       "sim 0.0 of 12.0 h (0%), pace not known yet"},
      {"no wall time yet", 600.0, 12.0 * 3600.0, 600.0, 0.0,
       "sim 0.2 of 12.0 h (1%), pace not known yet"},
      {"a run of no length", 0.0, 0.0, 0.0, 30.0, "sim 0.0 of 0.0 h, pace not known yet"},
      {"fast", 6.0 * 3600.0, 12.0 * 3600.0, 6.0 * 3600.0, 0.1,
       "sim 6.0 of 12.0 h (50%), 3600 sim h per wall min, ends now"},
  };
  for (const FLineCase& c : cases) {
    EXPECT_EQ(FormatJobProgress(c.SimNow, c.SimTotal, c.SimSeconds, c.WallSeconds), c.Text)
        << c.Name;
  }
}

// One look at the job: the wall clock and the run's clock, and what is printed then.
struct FLook {
  double Wall;
  double Sim;
  std::string Printed;
};

struct FTimingCase {
  const char* Name;
  bool bTerminal;
  std::vector<FLook> Looks;
  std::string Final; // after the last look, with status "done"
};

TEST(JobProgress, TerminalsGetOneLineRewrittenLogsALineEveryHalfMinute) {
  const double total = 10.0 * 3600.0;
  const FTimingCase cases[] = {
      {"log",
       false,
       {{100.0, 0.0, ""},
        {110.0, 3600.0, ""},
        {129.9, 7200.0, ""},
        {130.0, 7200.0,
         "qvksim: sim 2.0 of 10.0 h (20%), 4 sim h per wall min, ends in about 2 min 0 s\n"},
        {150.0, 9000.0, ""},
        {160.0, 10800.0,
         "qvksim: sim 3.0 of 10.0 h (30%), 3 sim h per wall min, ends in about 2 min 20 s\n"}},
       "qvksim: job done: sim 10.0 of 10.0 h (100%) in 5 min 0 s, 2 sim h per wall min\n"},
      {"terminal",
       true,
       {{0.0, 0.0, ""},
        {1.0, 3600.0, ""},
        {2.0, 7200.0,
         "\rqvksim: sim 2.0 of 10.0 h (20%), 60 sim h per wall min, ends in about 8 s"},
        {3.0, 9000.0, ""},
        // A shorter line covers the rest of the longer one before it.
        {60.0, 36000.0,
         "\rqvksim: sim 10.0 of 10.0 h (100%), 10 sim h per wall min, ends now" +
             std::string(7, ' ')}},
       "\rqvksim: job done: sim 10.0 of 10.0 h (100%) in 3 min 20 s, 3 sim h per wall min\n"},
      {"never watched", false, {}, ""},
  };
  for (const FTimingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FQVKJobProgress progress(c.bTerminal);
    for (const FLook& look : c.Looks) {
      EXPECT_EQ(progress.Update(look.Wall, look.Sim, total), look.Printed) << look.Wall;
    }
    const double start = c.Looks.empty() ? 0.0 : c.Looks.front().Wall;
    EXPECT_EQ(progress.Finish(start + (c.bTerminal ? 200.0 : 300.0), total, total, "done"),
              c.Final);
    // The closing line comes once, and nothing follows it.
    EXPECT_EQ(progress.Finish(start + 400.0, total, total, "done"), "");
    EXPECT_EQ(progress.Update(start + 500.0, total, total), "");
  }
}

} // namespace
