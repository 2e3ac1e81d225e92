// What the HUD says about the run in words and curves: the messages over the map, the site name,
// run title, time and status lines of the bottom panel, the Current Values block, and the graphs
// whose area is also the time line.

#include "View/QVKHUD.h"

#include "View/QVKHUDStyle.h"

#include "Site/QVKPacificTime.h"
#include "Site/QVKUnits.h"

#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <cmath>

using qvk::FLinearColor;

namespace {

constexpr float InchesPerMM = 0.03937008f;
constexpr float FeetPerMetre = 3.28084f;

// Drawn as a single line by DrawGraphs, which scales the whole text down on narrow screens. A
// longer text therefore makes all of it smaller there.
constexpr const char* KeyHelp =
    "WASD:fly   Q/E:turn   Wheel:zoom   Shift+Wheel:fly speed   B:compartments   C:contours   "
    "F:newly flooded   G:gauges   H:hide   I:photo   K:roads   L:live   M:mini-map   N:new "
    "scenario   O:place names   P:pause   R:restart   T:rain on terrain   U:units   X:readout   "
    "[ ]:sim speed   , .:step   /:find   Esc:menu   Click graph:replay   Right-click:gauge, "
    "flood history";

// Splits at runs of white space. Leading, trailing and repeated blanks yield no empty words.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      if (!word.empty()) {
        words.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // built in it.
        word.clear();
      }
    } else {
      word += ch;
    }
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  return words;
}

// Removes spaces and tabs at the end, so that an ellipsis follows the last word directly.
std::string RStrip(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// Drops the last UTF-8 character.
void PopCharacter(std::string& text) {
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Continuation bytes have the form 10xxxxxx. The loop removes them and stops after the first
    // byte that is not one, the lead byte: for "é" (C3 A9) it takes A9, then C3.
    if ((last & 0xC0) != 0x80) {
      return;
    }
  }
}

// Counts UTF-8 code points by counting the bytes that are not continuation bytes.
size_t CharacterCount(const std::string& text) {
  size_t n = 0;
  for (const char ch : text) {
    n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
  }
  return n;
}

// The first n characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts at the start of character n + 1, which keeps all bytes of character n together. n = 0
      // gives an empty string, and text with n or fewer characters comes back whole.
      if (count == n) {
        return text.substr(0, i);
      }
      ++count;
    }
  }
  return text;
}

// Turns a column name into a label: "north_gate" becomes "North Gate". Just ASCII letters are
// raised; other bytes pass through unchanged.
std::string TideColumnLabel(const std::string& name) {
  std::string out;
  bool bStart = true;
  for (char ch : name) {
    if (ch == '_') {
      ch = ' ';
    }
    if (bStart && ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
    bStart = ch == ' ';
    out += ch;
  }
  return out;
}

// Converts the UTC start plus the shown seconds to Pacific time and appends the zone name. The
// seconds become double before the scaling to ticks, to avoid float rounding.
std::string PacificDateText(int64_t runStartTicks, float shownTime, bool bWeekday, bool bYear) {
  const int64_t ticks =
      runStartTicks + static_cast<int64_t>(std::llround(static_cast<double>(shownTime) *
                                                        qvk::FDateTime::TicksPerSecond));
  const qvk::FDateTime local = UtcToPacific(qvk::FDateTime(ticks));
  return FormatDateText(local, bWeekday, bYear, true) + " " + PacificZoneName(local);
}

} // namespace

// Hours and minutes, with seconds cut off and hours running on past 24: 3725 s gives "01:02" and
// 90000 s gives "25:00". Negative and non-finite times give "00:00".
std::string AQVKHUD::FormatClock(float seconds) {
  const double whole =
      std::isfinite(seconds) ? std::max(0.0, std::floor(static_cast<double>(seconds))) : 0.0;
  // The cap of a billion hours keeps the conversion from double within the range of int64_t.
  const int64_t n = static_cast<int64_t>(std::min(whole, 3.6e12));
  return qvk::Printf("%02lld:%02lld", static_cast<long long>(n / 3600),
                     static_cast<long long>((n / 60) % 60));
}

std::string AQVKHUD::CompassPoint(float degrees) {
  static constexpr const char* Points[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                           "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  if (!std::isfinite(degrees)) {
    return "N";
  }
  // The double fmod brings negative angles into 0 to 360 as well. Adding 0.5 rounds to the nearest
  // of 16 points, and the final % 16 wraps the top back to north: -10 becomes 350, then 16, then
  // 0, "N".
  const double angle = std::fmod(std::fmod(static_cast<double>(degrees), 360.0) + 360.0, 360.0);
  const int64_t index = static_cast<int64_t>(std::floor(angle / 22.5 + 0.5)) % 16;
  return Points[index];
}

// Largest flow first. The second member is the position in the snapshot's inflow list, which
// DrawCurrentValues uses to find the name. Flows 2, 5, 2 at positions 0, 1, 2 come out in the
// order 1, 0, 2.
void SortCreekInflows(std::vector<std::pair<float, int32_t>>& inflows) {
  // Equal flows in inflow order, so that the list does not shuffle from frame to frame.
  std::sort(inflows.begin(), inflows.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
}

// The messages are independent of each other, each with its own fixed height on the screen and a
// box sized from its measured text.
void AQVKHUD::DrawMessages(const FFrame& f) {
  const float s = f.S;
  if (f.Model.bShowBanner) {
    const qvk::FCanvasTextSize size = Measure(f, f.Model.Banner, EQVKHUDFont::Small, 1.1f * s);
    const float x = (f.ClipX - size.Width) / 2.0f;
    Box(f, x - 12.0f * s, 86.0f * s, size.Width + 24.0f * s, size.Height + 12.0f * s, QVKHud::Box);
    Text(f, f.Model.Banner, x, 92.0f * s, EQVKHUDFont::Small, 1.1f * s,
         {0.35f, 0.95f, 0.95f, 1.0f});
  }
  if (f.Model.bShowPrompt) {
    const qvk::FCanvasTextSize size = Measure(f, f.Model.Prompt, EQVKHUDFont::Medium, 1.1f * s);
    const float x = (f.ClipX - size.Width) / 2.0f;
    Box(f, x - 24.0f * s, 0.38f * f.ClipY - 14.0f * s, size.Width + 48.0f * s,
        size.Height + 28.0f * s, {0.02f, 0.03f, 0.05f, 0.88f});
    Text(f, f.Model.Prompt, x, 0.38f * f.ClipY, EQVKHUDFont::Medium, 1.1f * s, QVKHud::Amber);
  }
  const FQVKHUDSnapshot& hud = *f.Hud;
  // The imagery window is a square of chunks, so a side of 8 means 64 chunks to load. One factor
  // is widened first so that the product is computed in 64 bits.
  const int64_t window = static_cast<int64_t>(hud.ImageryWindowChunks) * hud.ImageryWindowChunks;
  if (hud.bImageryActive && hud.ImageryReadyChunks < window) {
    const std::string text = qvk::Printf("Loading close-up imagery %d / %lld",
                                         hud.ImageryReadyChunks, static_cast<long long>(window));
    const qvk::FCanvasTextSize size = Measure(f, text, EQVKHUDFont::Small, 1.1f * s);
    const float x = (f.ClipX - size.Width) / 2.0f;
    Box(f, x - 12.0f * s, 52.0f * s, size.Width + 24.0f * s, size.Height + 12.0f * s, QVKHud::Box);
    Text(f, text, x, 58.0f * s, EQVKHUDFont::Small, 1.1f * s, QVKHud::Text);
  }
}

void AQVKHUD::DrawDownloadBox(const FFrame& f) {
  const float s = f.S;
  const std::string text =
      f.Hud->DownloadText.empty() ? std::string("Downloading data...") : f.Hud->DownloadText;
  const qvk::FCanvasTextSize size = Measure(f, text, EQVKHUDFont::Medium, 1.2f * s);
  Box(f, 24.0f * s, f.ClipY - 90.0f * s, size.Width + 36.0f * s, 66.0f * s, QVKHud::Box);
  Text(f, text, 42.0f * s, f.ClipY - 72.0f * s, EQVKHUDFont::Medium, 1.2f * s, QVKHud::Text);
}

// Fills the left column from top to bottom with y as a running position, so the later lines depend
// on how many lines the site name took. The title and the newly-flooded banner in between have
// their own positions and leave y alone. f.Run and f.Hud must be set.
void AQVKHUD::DrawPanelText(const FFrame& f) {
  const float s = f.S;
  const float P = f.PanelTop;
  const FQVKRunSnapshot& run = *f.Run;
  const FQVKHUDSnapshot& hud = *f.Hud;
  const float x = 42.0f * s;

  // Site name, cut before a colon and wrapped to at most two lines of 314 s.
  std::string name = run.SiteName;
  if (const size_t colon = name.find(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  const float room = 314.0f * s;
  auto width = [&](const std::string& text) {
    return Measure(f, text, EQVKHUDFont::Small, s).Width;
  };
  std::vector<std::string> lines;
  std::string current;
  for (const std::string& word : SplitWords(name)) {
    const std::string joined = current.empty() ? word : current + " " + word;
    // A word wider than the room stays on a line of its own; without the test on current, an empty
    // line would be stored ahead of it.
    if (width(joined) > room && !current.empty()) {
      lines.push_back(current);
      current = word;
    } else {
      current = joined;
    }
  }
  if (!current.empty()) {
    lines.push_back(current);
  }
  // Everything after the first line is joined again and shortened by whole characters until it
  // fits together with the dots. At least one character stays, even if that is still too wide.
  if (lines.size() > 2) {
    std::string second = lines[1];
    for (size_t i = 2; i < lines.size(); ++i) {
      second += " " + lines[i];
    }
    while (CharacterCount(second) > 1 && width(second + "...") > room) {
      PopCharacter(second);
    }
    lines.resize(2);
    lines[1] = RStrip(second) + "...";
  }
  // y ends on the last name line, not below it. The first line adds nothing, so no name and a
  // one-line name leave the time text at the same height.
  float y = P + 14.0f * s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      y += 17.0f * s;
    }
    Text(f, lines[i], x, y, EQVKHUDFont::Small, s, QVKHud::DimText);
  }

  // Run title at the top centre, scaled down and then shortened to fit 0.56 of the width.
  if (!run.StatusLabel.empty()) {
    std::string title = run.StatusLabel;
    float a = 1.1f * s;
    qvk::FCanvasTextSize size = Measure(f, title, EQVKHUDFont::Small, a);
    const float limit = 0.56f * f.ClipX;
    if (size.Width > limit) {
      // Shrinks in proportion, but not below 0.85 s: with a limit of 1000, a title 1200 wide gets
      // about 0.92 s, while one 1500 wide would need 0.73 s and stops at 0.85 s.
      a = std::max(1.1f * s * limit / size.Width, 0.85f * s);
      size = Measure(f, title, EQVKHUDFont::Small, a);
    }
    // Tests the newly measured size, so shortening starts just when the smallest scale was not
    // enough.
    if (size.Width > limit) {
      const size_t length = CharacterCount(run.StatusLabel);
      // Each try cuts the full label afresh, two characters shorter than the last: 20 characters
      // are tried at 19, 17 and so on down to 5. If none fits, the shortest try is drawn.
      for (size_t n = length >= 1 ? length - 1 : 0; n > 4; n = n >= 2 ? n - 2 : 0) {
        title = RStrip(FirstCharacters(run.StatusLabel, n)) + "\xE2\x80\xA6";
        size = Measure(f, title, EQVKHUDFont::Small, a);
        if (size.Width <= limit) {
          break;
        }
      }
    }
    Box(f, (f.ClipX - size.Width) / 2.0f - 12.0f * s, 10.0f * s, size.Width + 24.0f * s,
        size.Height + 10.0f * s, QVKHud::Box);
    Text(f, title, (f.ClipX - size.Width) / 2.0f, 15.0f * s, EQVKHUDFont::Small, a, QVKHud::Text);
  }

  // The newly-flooded banner and, once the scan is done, the list of flooded areas.
  if (run.bNewlyFloodedView) {
    std::string text;
    // A frame number of zero or more means that the scan is still running; a negative one means
    // that its result can be shown.
    if (hud.PeakScanFrame >= 0) {
      // An end below 2 counts as 1, which avoids a division by zero. The 100.0 in the next
      // statement makes the division floating point: frame 30 of 120 gives 25%.
      const int32_t end = hud.PeakScanEnd >= 2 ? hud.PeakScanEnd : 1;
      text = qvk::Printf("Working out where the run flooded... %ld%%",
                         std::lround(100.0 * hud.PeakScanFrame / end));
    } else {
      text = qvk::Printf("NEWLY FLOODED: land that flooded in the first %.1f h of the run, at "
                         "its highest water (other water as at the start).   F, L or a click on "
                         "the graph to go back",
                         hud.PeakFrameTime / 3600.0f);
    }
    const qvk::FCanvasTextSize size = Measure(f, text, EQVKHUDFont::Small, 1.25f * s);
    Box(f, (f.ClipX - size.Width) / 2.0f - 14.0f * s, 41.0f * s, size.Width + 28.0f * s,
        size.Height + 10.0f * s, {0.35f, 0.05f, 0.05f, 0.85f});
    Text(f, text, (f.ClipX - size.Width) / 2.0f, 46.0f * s, EQVKHUDFont::Small, 1.25f * s,
         {1.0f, 0.92f, 0.6f, 1.0f});
    if (hud.PeakScanFrame < 0) {
      // Starts below the banner by its measured height, so the list follows if the font size
      // changes.
      DrawFloodedAreas(f, 46.0f * s + size.Height + 14.0f * s);
    }
  }

  // Time text and its second line.
  y += 22.0f * s;
  const float t = f.ShownTime;
  const float T = run.RunSeconds;
  if (hud.bRealDates) {
    // Shown time counts from the start of the run, d from the start of the scenario. With an
    // offset of 7200 s, a shown time of 3600 s reads "T- 01:00" in the dim colour, and the date
    // line is marked as warm-up.
    const float d = t - hud.ScenarioOffset;
    const char* prefix =
        hud.bRightNowInputs ? (d >= 0.0f ? "Now + " : "Now - ") : (d >= 0.0f ? "T+ " : "T- ");
    // FormatClock turns negative times into zero, so it gets the absolute value and the prefix
    // carries the sign.
    Text(f, prefix + FormatClock(std::abs(d)), x, y, EQVKHUDFont::Large, 2.2f * s,
         d >= 0.0f ? QVKHud::Text : QVKHud::DimText);
    y += 54.0f * s;
    std::string date = PacificDateText(hud.RunStartTicks, t, true, true);
    if (d < 0.0f) {
      date += "  warm-up";
    }
    Text(f, date, x, y, EQVKHUDFont::Medium, s, QVKHud::DimText);
  } else {
    Text(f, "T+ " + FormatClock(t), x, y, EQVKHUDFont::Large, 2.2f * s, QVKHud::Text);
    y += 54.0f * s;
    Text(f, "of " + FormatClock(T), x, y, EQVKHUDFont::Medium, s, QVKHud::DimText);
  }

  // Status and hint lines.
  y += 30.0f * s;
  // A negative replay frame means that the live run is on screen.
  const bool bLive = run.ReplayFrame < 0;
  if (bLive) {
    if (run.bPaused) {
      Text(f, "PAUSED", x, y, EQVKHUDFont::Medium, 1.2f * s, QVKHud::Inflow);
    } else {
      const std::string speed =
          qvk::Printf(run.SimSpeed >= 10.0f ? "%.0fx real time" : "%.1fx real time", run.SimSpeed) +
          qvk::Printf("  %.0f fps, %d steps", run.SmoothedFps, run.StepsThisFrame);
      Text(f, speed, x, y, EQVKHUDFont::Medium, 1.2f * s, QVKHud::Text);
    }
  } else {
    Text(f, run.bSavedRun ? "SAVED RUN" : "REPLAY (run paused)", x, y, EQVKHUDFont::Medium,
         1.2f * s, QVKHud::Amber);
  }
  y += 30.0f * s;
  std::string hint;
  if (bLive) {
    // Speed is simulated seconds per real second, so it can be printed as a duration directly: 600
    // gives "10.0 min".
    const float S = std::max(run.SimSpeed, 0.0f);
    const std::string simulated = S >= 3600.0f ? qvk::Printf("%.1f h", S / 3600.0f)
                                  : S >= 60.0f ? qvk::Printf("%.1f min", S / 60.0f)
                                               : qvk::Printf("%.0f s", S);
    hint = "1 s on screen = " + simulated + " simulated";
  } else {
    // The key for going back to live is offered for a replay but not for a saved run.
    hint =
        run.bSavedRun ? ", .:step 10 min   Click graph:jump" : ", .:step 10 min   L:back to live";
  }
  Text(f, hint, x, y, EQVKHUDFont::Small, s, QVKHud::DimText);
}

// Puts the label at the left of the values column and the value flush with its right edge. Returns
// the left end of the value, where the wind row places its arrow.
float AQVKHUD::DrawValueLine(const FFrame& f, float y, const std::string& label,
                             const std::string& value, const FLinearColor& colour, EQVKHUDFont font,
                             float scale) {
  const float s = f.S;
  const float x0 = f.ClipX - 294.0f * s;
  const float x1 = f.ClipX - 42.0f * s;
  Text(f, label, x0, y, font, scale, colour);
  const float left = x1 - Measure(f, value, font, scale).Width;
  Text(f, value, left, y, font, scale, colour);
  return left;
}

// Draws the rows downwards with y as a running position, so optional rows leave no gaps. Returns
// the block's left edge, which DrawGraphs needs for the width of the graph.
float AQVKHUD::DrawCurrentValues(const FFrame& f) {
  const float s = f.S;
  const float P = f.PanelTop;
  const FQVKHUDSnapshot& hud = *f.Hud;
  const float x0 = f.ClipX - 294.0f * s;
  Text(f, "Current Values", x0, P + 8.0f * s, EQVKHUDFont::Small, 1.15f * s, QVKHud::Text);
  float y = P + 32.0f * s;
  const float scale = 1.1f * s;
  // One tide row is drawn even without tide values; it then shows 0.
  const size_t columns = std::max<size_t>(hud.TidesNow.size(), 1);
  for (size_t c = 0; c < columns; ++c) {
    // A single tide is simply called "Tide". Column names are used from two tides on, as far as
    // there are names.
    const std::string label =
        (columns < 2 || c >= hud.TideColumnNames.size() ? std::string("Tide")
                                                        : TideColumnLabel(hud.TideColumnNames[c])) +
        ":";
    const float level = c < hud.TidesNow.size() ? hud.TidesNow[c] : 0.0f;
    const std::string value =
        f.bUS ? qvk::Printf("%.*f ft", 2, level * FeetPerMetre) : qvk::Printf("%.*f m", 2, level);
    DrawValueLine(f, y, label, value, QVKHud::Tide, EQVKHUDFont::Medium, scale);
    y += 24.0f * s;
  }
  DrawValueLine(f, y, "Rain:",
                f.bUS ? qvk::Printf("%.2f in/h", hud.MapRainNow * InchesPerMM)
                      : qvk::Printf("%.1f mm/h", hud.MapRainNow),
                QVKHud::Rain, EQVKHUDFont::Medium, scale);
  y += 24.0f * s;
  if (hud.bWind) {
    const FLinearColor colour{0.95f, 0.85f, 0.45f, 1.0f};
    const float v = hud.WindSpeed;
    const std::string value =
        (f.bUS ? qvk::Printf("%.0f mph", v * 2.23694f) : qvk::Printf("%.0f m/s", v)) + " from " +
        CompassPoint(hud.WindFromDeg);
    const float left = DrawValueLine(f, y, "Wind:", value, colour, EQVKHUDFont::Medium, scale);
    if (v > 0.5f) {
      // The bearing says where the wind comes from, the arrow points where it goes, and screen y
      // grows downwards. Wind from 270 gives (1, 0), pointing right to the east; wind from 0 gives
      // (0, 1), pointing down to the south.
      const float rad = hud.WindFromDeg * 3.14159265f / 180.0f;
      const float ux = -std::sin(rad);
      const float uy = std::cos(rad);
      // The vector at right angles to the arrow. The two head strokes run from the tip back to 0.4
      // of the half length, 0.45 of it to either side.
      const float qx = -uy;
      const float qy = ux;
      const float cx = left - 16.0f * s;
      const float cy = y + 11.0f * s;
      const float L = 9.0f * s;
      Line(f, cx - L * ux, cy - L * uy, cx + L * ux, cy + L * uy, colour, 2.0f * s);
      Line(f, cx + L * ux, cy + L * uy, cx + L * (0.4f * ux + 0.45f * qx),
           cy + L * (0.4f * uy + 0.45f * qy), colour, 2.0f * s);
      Line(f, cx + L * ux, cy + L * uy, cx + L * (0.4f * ux - 0.45f * qx),
           cy + L * (0.4f * uy - 0.45f * qy), colour, 2.0f * s);
    }
    y += 24.0f * s;
  }
  const int32_t n = static_cast<int32_t>(hud.Inflows.size());
  if (n >= 1) {
    if (hud.bCreekGauges) {
      float sum = 0.0f;
      for (const FQVKSnapshotInflow& inflow : hud.Inflows) {
        sum += inflow.Flow;
      }
      DrawValueLine(f, y, "Creek inflow:", FormatFlow(sum, f.bUS), QVKHud::Inflow,
                    EQVKHUDFont::Medium, scale);
      y += 24.0f * s;
    } else {
      std::vector<std::pair<float, int32_t>> order;
      for (int32_t i = 0; i < n; ++i) {
        order.emplace_back(hud.Inflows[static_cast<size_t>(i)].Flow, i);
      }
      SortCreekInflows(order);
      // Number of 18 s rows that fit above P + 204 s, at least one. With 100 s left, k is 5.
      const int32_t k = std::max(
          1, static_cast<int32_t>(std::floor((P + 230.0f * s - 26.0f * s - y) / (18.0f * s))));
      // If not all creeks fit, the last row is kept for the sum of the others: 8 creeks in 5 rows
      // show the 4 largest and "4 more creeks". If k equals n, all are listed.
      const int32_t shown = k < n ? k - 1 : n;
      for (int32_t i = 0; i < shown; ++i) {
        std::string name =
            hud.Inflows[static_cast<size_t>(order[static_cast<size_t>(i)].second)].Name;
        if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') {
          name[0] = static_cast<char>(name[0] - 'a' + 'A');
        }
        DrawValueLine(f, y, name + ":", FormatFlow(order[static_cast<size_t>(i)].first, f.bUS),
                      QVKHud::Inflow, EQVKHUDFont::Small, 1.05f * s);
        y += 18.0f * s;
      }
      if (k < n) {
        float rest = 0.0f;
        for (int32_t i = shown; i < n; ++i) {
          rest += order[static_cast<size_t>(i)].first;
        }
        DrawValueLine(f, y, qvk::Printf("%d more creeks:", n - shown), FormatFlow(rest, f.bUS),
                      QVKHud::Inflow, EQVKHUDFont::Small, 1.05f * s);
        y += 18.0f * s;
      }
    }
  }
  return x0;
}

// Draws the values block first, because its left edge limits the graph, and so the values appear
// even when the graph has no room. All curves and markers then share one mapping: time 0 to T
// across GW, and tide lo to lo + span up GH.
void AQVKHUD::DrawGraphs(const FFrame& f) {
  const float s = f.S;
  const float P = f.PanelTop;
  const FQVKRunSnapshot& run = *f.Run;
  const FQVKHUDSnapshot& hud = *f.Hud;
  const float x0 = DrawCurrentValues(f);
  const float GL = 404.0f * s;
  const float GT = P + 22.0f * s;
  const float GW = x0 - 30.0f * s - GL;
  const float GH = 166.0f * s;
  if (GW < 100.0f) {
    return;
  }
  // A run without length counts as 1 s, since T is a divisor throughout.
  const float T = run.RunSeconds > 0.0f ? run.RunSeconds : 1.0f;
  Box(f, GL, GT, GW, GH, {1.0f, 1.0f, 1.0f, 0.04f});
  // Stored together, as the two give the time of a point: its fraction across the rectangle times
  // the length.
  TimelineRect = {GL, GT, GW, GH};
  TimelineLength = T;

  // Samples that are absent or not finite read as 0, so the loops below can run over fixed indices
  // whatever the vectors hold.
  auto sample = [](const std::vector<float>& v, size_t i) {
    return i < v.size() && std::isfinite(v[i]) ? v[i] : 0.0f;
  };
  float tideMin = 1e9f;
  float tideMax = -1e9f;
  // The small starting maxima keep the divisions by rainMax and inflowMax valid when there is no
  // rain or inflow.
  float rainMax = 0.001f;
  float inflowMax = 0.001f;
  // 241 samples mark the ends of 240 equal intervals, hence the inclusive limit.
  for (size_t i = 0; i <= 240; ++i) {
    tideMin = std::min(tideMin, sample(hud.TideSamples, i));
    tideMax = std::max(tideMax, sample(hud.TideSamples, i));
    rainMax = std::max(rainMax, sample(hud.RainSamples, i));
    inflowMax = std::max(inflowMax, sample(hud.InflowSamples, i));
  }
  // Widens the scale to whole half metres: tides from -0.3 to 1.2 give -0.5 to 1.5. A flat tide on
  // a half metre would give no height at all, so span is at least 0.1.
  const float lo = std::floor(2.0f * tideMin) / 2.0f;
  const float hi = std::ceil(2.0f * tideMax) / 2.0f;
  const float span = std::max(hi - lo, 0.1f);

  // Rain bars hang from the top edge and reach at most 35% of the height. Each covers one
  // interval, so sample 240 has no bar. The extra half pixel of width closes the seams between
  // them.
  for (size_t j = 0; j < 240; ++j) {
    const float rain = sample(hud.RainSamples, j);
    if (rain > 0.0f) {
      Box(f, GL + static_cast<float>(j) * GW / 240.0f, GT, GW / 240.0f + 0.5f,
          GH * 0.35f * rain / rainMax, {0.55f, 0.85f, 0.55f, 0.45f});
    }
  }

  // Hour lines with their labels every 2 or 6 hours.
  const float O = hud.bRealDates ? hud.ScenarioOffset : 0.0f;
  const int64_t step = T > 108000.0f ? 6 : 2;
  // Hours count from the scenario start, which lies at offset O. With O = 7200 and T = 36000 they
  // run from -2 to 8, and hour 0 sits at a fifth of the width.
  const int64_t firstHour = -static_cast<int64_t>(std::floor(O / 3600.0f));
  const int64_t lastHour = static_cast<int64_t>(std::floor((T - O) / 3600.0f));
  for (int64_t j = firstHour; j <= lastHour && j - firstHour <= 100000; ++j) {
    const float x = GL + GW * std::clamp((3600.0f * static_cast<float>(j) + O) / T, 0.0f, 1.0f);
    // The remainder of a negative hour is also 0 at multiples of the step, so the warm-up hours
    // get labels on the same grid.
    const bool bMajor = j % step == 0;
    Line(f, x, GT, x, GT + GH, {1.0f, 1.0f, 1.0f, bMajor ? 0.18f : 0.05f}, 1.0f);
    if (bMajor) {
      std::string label;
      if (hud.bRealDates) {
        label = j == 0  ? std::string(hud.bRightNowInputs ? "now" : "start")
                : j < 0 ? qvk::Printf("%lldh", static_cast<long long>(j))
                        : qvk::Printf("+%lldh", static_cast<long long>(j));
      } else {
        label = qvk::Printf("%lldh", static_cast<long long>(j));
      }
      Text(f, label, x - 8.0f * s, GT + GH + 4.0f * s, EQVKHUDFont::Small, 0.95f * s,
           QVKHud::DimText);
    }
  }
  // Shades the warm-up ahead of the scenario start and marks its end with a line.
  if (hud.bRealDates && O > 0.0f) {
    const float w = GW * std::clamp(O / T, 0.0f, 1.0f);
    Box(f, GL, GT, w, GH, {0.6f, 0.6f, 0.7f, 0.08f});
    Line(f, GL + w, GT, GL + w, GT + GH, {1.0f, 0.9f, 0.4f, 0.7f}, 1.5f * s);
  }

  // Tide scale in display units.
  const float factor = f.bUS ? 0.3048f : 1.0f;
  const float a = lo / factor;
  const float b = hi / factor;
  const float gridStep = f.bUS ? (b - a > 10.0f ? 2.0f : 1.0f) : (b - a > 3.0f ? 1.0f : 0.5f);
  int guard = 0;
  // Starts at the first multiple of the step inside the scale. The 0.001 tolerances keep lines
  // that float rounding puts just outside an end: -0.5 m is -1.64 ft, so the first line is at -1
  // ft.
  for (float g = std::ceil(a / gridStep - 0.001f) * gridStep; g <= b + 0.001f && guard < 1000;
       g += gridStep, ++guard) {
    const float y = GT + GH * (1.0f - (g * factor - lo) / span);
    Line(f, GL, y, GL + GW, y, {0.3f, 0.7f, 1.0f, 0.12f}, 1.0f);
    // Rounding can leave a tiny negative value near zero, which would print as "-0".
    const float shown = std::abs(g) < 0.001f ? 0.0f : g;
    Text(f, qvk::Printf(gridStep >= 1.0f ? "%.0f %s" : "%.1f %s", shown, f.bUS ? "ft" : "m"),
         GL - 44.0f * s, y - 8.0f * s, EQVKHUDFont::Small, 0.9f * s, {0.3f, 0.7f, 1.0f, 0.8f});
  }

  // Curves.
  const bool bInflow = !hud.Inflows.empty() && inflowMax > 0.01f;
  std::vector<qvk::FCanvasPoint> inflowCurve;
  std::vector<qvk::FCanvasPoint> tideCurve;
  for (size_t k = 0; k <= 240; ++k) {
    const float x = GL + GW * static_cast<float>(k) / 240.0f;
    if (bInflow) {
      // The highest inflow reaches 90% of the height, which keeps the curve's peak off the top
      // edge.
      inflowCurve.push_back(
          {x, GT + GH * (1.0f - 0.9f * sample(hud.InflowSamples, k) / inflowMax)});
    }
    tideCurve.push_back({x, GT + GH * (1.0f - (sample(hud.TideSamples, k) - lo) / span)});
  }
  // The tide is drawn last so that it stays on top where the curves cross.
  f.Canvas->DrawPolyline(inflowCurve, QVKHud::Inflow, 2.0f * s);
  f.Canvas->DrawPolyline(tideCurve, QVKHud::Tide, 3.0f * s);

  // A strip along the bottom edge shows how far the recording reaches, at least 2 pixels wide so
  // that its beginning can be seen. A negative time means that there is nothing to show.
  if (hud.LastRecordedTime >= 0.0f) {
    Box(f, GL, GT + GH - 4.0f * s,
        std::max(GW * std::clamp(hud.LastRecordedTime / T, 0.0f, 1.0f), 2.0f), 4.0f * s,
        {1.0f, 0.85f, 0.35f, 0.55f});
  }
  // During a replay this faint line marks where the paused run stands, while the stronger line
  // below marks the time being shown.
  if (run.ReplayFrame >= 0 && !run.bSavedRun) {
    const float x = GL + GW * std::clamp(run.SimTime / T, 0.0f, 1.0f);
    Line(f, x, GT, x, GT + GH, {1.0f, 1.0f, 1.0f, 0.35f}, s);
  }
  const float xs = GW * std::clamp(f.ShownTime / T, 0.0f, 1.0f);
  Box(f, GL, GT, xs, GH, {1.0f, 1.0f, 1.0f, 0.08f});
  Line(f, GL + xs, GT - 6.0f * s, GL + xs, GT + GH + 2.0f * s,
       run.ReplayFrame < 0 ? QVKHud::White : QVKHud::Amber, 2.0f * s);
  const float tideNow = hud.TidesNow.empty() ? 0.0f : hud.TidesNow[0];
  // Uses the same vertical mapping as the tide curve, so the marker sits on the tide scale at the
  // shown time.
  const float ty = GT + GH * (1.0f - (tideNow - lo) / span);
  Box(f, GL + xs - 5.0f * s, ty - 5.0f * s, 10.0f * s, 10.0f * s, QVKHud::Tide);

  // Legends and the key help line.
  Text(f, f.bUS ? "tide (ft)" : "tide (m)", GL, P + 2.0f * s, EQVKHUDFont::Small, 0.95f * s,
       QVKHud::Tide);
  Text(f,
       "rain (max " +
           (f.bUS ? qvk::Printf("%.2f in/h", rainMax * InchesPerMM)
                  : qvk::Printf("%.1f mm/h", rainMax)) +
           ")",
       GL + 90.0f * s, P + 2.0f * s, EQVKHUDFont::Small, 0.95f * s, QVKHud::Rain);
  if (!hud.Inflows.empty()) {
    Text(f, "creek inflow (max " + FormatFlow(inflowMax, f.bUS) + ")", GL + 270.0f * s,
         P + 2.0f * s, EQVKHUDFont::Small, 0.95f * s, QVKHud::Inflow);
  }
  float helpScale = 0.95f * s;
  const float helpWidth = Measure(f, KeyHelp, EQVKHUDFont::Small, helpScale).Width;
  const float helpRoom = f.ClipX - 42.0f * s - 8.0f * s;
  if (helpWidth > helpRoom) {
    // Scales the line to the room it has, but not below 0.6 of its normal size; on very narrow
    // screens it may still run past the edge.
    helpScale *= std::max(helpRoom / helpWidth, 0.6f);
  }
  Text(f, KeyHelp, 42.0f * s, P + 210.0f * s, EQVKHUDFont::Small, helpScale, QVKHud::DimText);
}
