/*
 * Keeps the start page's wording in one constant table and hands it out by key. StartPageText
 * scans the table and wraps the match, with its key and the page's namespace, in a qvk::FText.
 * FormatStartPageText begins with that lookup and then fills the numbered arguments in one pass
 * from left to right. The table never changes and nothing is remembered between calls, so the two
 * functions can be called in any order.
 */
#include "Start/QVKStartPageText.h"

#include <vector>

namespace {

// Both pointers refer to string literals, which live as long as the program, so a row owns nothing
// and can be copied freely.
struct FKeyedText {
  const char* Key;
  const char* Text;
};

// The lookup stops at the first row whose key matches, so a key must appear once: a second row
// with the same key would never be reached. Apart from that the order of rows is free. Two rows
// may share their wording, as AccSave and AccSave2 do, because it is the key that tells them
// apart. A number in braces is the position of an argument in the caller's list, so renumbering a
// text means changing its callers too.
const FKeyedText Texts[] = {
    // Main page: top bar, title, menu cards and the saved-scenario row.
    {"How", "How it works"},
    {"CreditsB", "Credits"},
    {"AccountsB", "Data accounts"},
    {"MapsB", "Maps"},
    {"ControlsB", "Controls"},
    {"Quit", "Quit"},
    {"Title", "Quorvan"},
    {"Sub", "Tides, storms and creek floods around San Francisco Bay and its watershed"},
    {"Resume", "Back to the run"},
    {"ResumeN", "The run is paused while this page is open; this (or Esc) carries on where it "
                "stopped. Starting anything else below ends it; it stays under Past runs."},
    {"Create", "Create a scenario"},
    {"CreateN", "Choose the date and tide, an atmospheric river storm, wind, ocean conditions (El "
                "Nino, surge), the levees, and how much of the land to model in detail."},
    {"Now", "Right now"},
    {"NowN", "Start from this moment: the water levels measured at the Golden Gate and "
             "Carquinez, today's creek flows, then the tide forecast ahead. No added storm; "
             "standard land detail."},
    {"Saved", "Run a saved scenario"},
    {"NoSaved", "(none saved yet)"},
    {"SavedN", "Runs a scenario saved from the Create Scenario page, with all its settings."},
    {"SavedNone", "Scenarios you save on the Create Scenario page appear here."},
    {"SavedBad", "The scenario \"{0}\" can't be run: {1}"},
    {"StopDl", "Stop the download"},
    {"GetMap", "Download it and run"},
    {"RunStd", "Run on the standard land anyway"},
    {"CancelRun", "Cancel"},
    {"Runs", "Past runs"},
    {"Controls", "Controls"},
    {"BackC", "Back"},
    // The need-map prompt and the download strip.
    {"NeedMap", "\"{0}\" needs the detailed {1} map{2}, which is not on this computer yet. "
                "Download it now? (On the standard land the creeks and streets are much coarser, "
                "so the results would not match the scenario's description.)"},
    {"DlList", "Getting the list of maps..."},
    {"DlNoList", "The map could not be fetched: {0}. Check the internet connection and try "
                 "again."},
    {"DlGoing", "Downloading the {0} map ({1}). The scenario starts as soon as it is in."},
    {"DlBusy", "Another map is downloading. Try again once it is done (its progress is on the "
               "Maps page)."},
    {"DlFail", "The download did not finish{0}. Download it and run tries again from where it "
               "stopped."},
    // Past runs.
    {"Open", "Replay"},
    {"Cont", "Continue"},
    {"Cont_Tip", "Carry the run on from its last recorded moment, exactly as it was set up, "
                 "adding to the same recording."},
    {"Cmp", "Compare historical"},
    {"Cmping", "Fetching..."},
    {"Cmp_Tip", "Compare this run with what was measured over the same hours, as far as the "
                "measurements go so far: the USGS creek gauges, NOAA's tide stations in the bay "
                "and the airports' hourly rain, and places reported flooded at the time."},
    {"Cmp_Wait", "Can be compared with the measurements once its first hours have passed."},
    {"Del", "Delete"},
    {"Sure", "Delete for good?"},
    {"Del_Live", "This run is being recorded now; it can be deleted once another run has "
                 "started."},
    {"DelFailed", "Not deleted: {0}"},
    {"NoRuns", "Every run is recorded as it goes (the water every 10 simulated minutes). Recorded "
               "runs appear here to replay: scrub the bottom graph to look back through them."},
    // Maps page.
    {"MapsLoading", "Loading the list of maps..."},
    {"MapsT", "Maps"},
    {"MapsIntro", "Quorvan comes without maps. Download the ones you want. Start with the Bay "
                  "Area overview. A download that stops keeps its finished files and carries on "
                  "next time."},
    {"MapsFolderHint", "A folder for new downloads, for example D:\\Quorvan\\Maps"},
    {"MapsFolderSet", "Use this folder"},
    {"MapsFolderDefB", "Standard folder"},
    {"MapsFolderOpen", "Open"},
    {"Back", "Back"},
    {"MapsRe", "Check again"},
    {"MapsWhere", "Maps are kept in {0}. Installed maps take {1}{2}."},
    {"MapsFree", "; {0} free on that drive"},
    {"MapsFolderOk", "New downloads go to this folder. Maps already downloaded stay where they "
                     "are and keep working; to move one, remove it and download it again."},
    {"MapsFolderDef", "Back to the standard folder for new downloads."},
    {"MapsFolderBad", "Not changed: {0}."},
    {"MapsN", "{0} maps on the server ({1})."},
    {"MapsErr", "Could not get the list of maps: {0}. Check the internet connection and press "
                "Check again."},
    {"MapOk", "Downloaded"},
    {"MapUpd", "A newer version is available"},
    {"MapUpdFailed", "A newer version is available; the last update stopped: {0}"},
    {"MapNo", "Not on this computer"},
    {"MapInUse", "In use: this is the map loaded now. Open another map before removing it."},
    {"MapRemoveFailed", "Not removed: {0}"},
    {"MapBRemove", "Remove"},
    {"MapBSure", "Remove for good?"},
    {"MapBUpd", "Update"},
    {"MapBCancel", "Cancel"},
    {"MapBRetry", "Try again"},
    {"MapBGet", "Download"},
    // Data accounts.
    {"AccT", "Data accounts"},
    {"AccEdH", "NASA Earthdata (soil moisture)"},
    {"AccEdT",
     "How wet the ground is when a storm starts decides how much of the first rain soaks in. "
     "NASA's NLDAS-2 land model (hourly, 1/8 degree, since 1979) and the SMAP satellite's soil "
     "moisture (3-hourly, 9 km, since 2015) give it for any date, but NASA asks for a free "
     "Earthdata login before the download.\n\n"
     "1. Make a free Earthdata account.\n"
     "2. In your Earthdata profile, under Applications > Authorized Apps, approve the application "
     "NASA GESDISC DATA ARCHIVE (and NSIDC_DATAPOOL_OPS for SMAP).\n"
     "3. In the profile, generate a token, copy it and paste it here. A token lasts about 60 "
     "days; paste a new one when it runs out.\n\n"
     "The token is kept only on this computer, in the program's token store, and is sent only to "
     "NASA's servers. Your password is never asked for."},
    {"AccSign", "Create an Earthdata account"},
    {"AccProf", "Open my Earthdata profile"},
    {"AccTok", "Earthdata token"},
    {"AccHint", "paste the token here"},
    {"AccSave", "Save and test"},
    {"AccClear", "Remove token"},
    {"AccCdsH", "Copernicus Climate Data Store (ERA5-Land soil moisture)"},
    {"AccCdsT", "ERA5-Land (ECMWF): hourly, 0.1 degree, from 1950, four soil layers to 2.9 m. "
                "Free account; accept the ERA5-Land licence on its Download tab, then copy the "
                "API Token from your CDS profile page and paste it here. Kept only on this "
                "computer."},
    {"AccCdsReg", "Log in / register"},
    {"AccCdsLic", "ERA5-Land licence"},
    {"AccCdsProf", "My CDS profile (API Token)"},
    {"AccCdsTok", "CDS API token"},
    {"AccHint2", "paste the token here"},
    {"AccSave2", "Save and test"},
    {"AccClear2", "Remove token"},
    {"AccNone", "No token saved."},
    {"AccNone2", "No token saved."},
    {"AccHave", "A token is saved (ends ...{0})."},
    {"AccHave2", "A token is saved (ends ...{0})."},
    {"AccHaveShort", "A token is saved."},
    {"AccHaveShort2", "A token is saved."},
    {"AccTest", "Testing the saved token..."},
    {"AccSaved", "Token saved (ends ...{0}). Testing..."},
    {"AccSavedShort", "Token saved. Testing..."},
    {"AccCdsTesting", "Testing..."},
    {"AccCleared", "Token removed."},
    {"AccCleared2", "Token removed."},
    {"AccNotSaved", "The token was not saved: {0}"},
    {"AccNotSaved2", "The token was not saved: {0}"},
    // Help pages.
    {"HowT", "How it works"},
    {"CreditsT", "Credits"},
};

} // namespace

// A plain scan from the top, so the cost grows with the length of the table.
qvk::FText StartPageText(std::string_view key) {
  for (const FKeyedText& text : Texts) {
    // The whole key is compared by content and case, so "How" does not match the "HowT" row.
    if (key == text.Key) {
      // The table's own key pointer is passed on rather than the caller's view, which need not end
      // in a null character.
      return qvk::FText(StartPageTextNamespace, text.Key, text.Text);
    }
  }
  // Reached only when no row matched. FormatStartPageText relies on this being an ordinary empty
  // text and needs no check of its own.
  return {};
}

// For example, MapsN holds "{0} maps on the server ({1})."; with the arguments "12" and "3 GB" the
// result reads "12 maps on the server (3 GB)."
qvk::FText FormatStartPageText(std::string_view key, std::initializer_list<std::string> args) {
  // This is a copy, so filling it leaves the table as it was. The copy keeps its key, and only its
  // Source is replaced at the end.
  qvk::FText text = StartPageText(key);
  // An initializer_list cannot be indexed, so the arguments are copied into a vector first.
  const std::vector<std::string> values(args);
  // This refers to the text's own string, so Source must stay unchanged until the loop is over.
  // That is why the result grows in a separate string.
  const std::string& pattern = text.Source;
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i);
      size_t index = 0;
      // An opening brace with no closing one after it is not a placeholder, and neither is an
      // empty pair "{}".
      bool bNumber = close != std::string::npos && close > i + 1;
      // Reads the digits between the braces as a decimal number: for "{12}" the index goes 0, 1,
      // 12. The first character that is not a digit clears bNumber, which ends the loop, and the
      // index is then not used.
      for (size_t j = i + 1; bNumber && j < close; ++j) {
        bNumber = pattern[j] >= '0' && pattern[j] <= '9';
        index = index * 10 + static_cast<size_t>(pattern[j] - '0');
      }
      // A number past the end of the arguments leaves the placeholder in the text: with two
      // arguments, "{2}" is shown as written.
      if (bNumber && index < values.size()) {
        out += values[index];
        // Moves to the closing brace; the loop's own step then passes it. The inserted value went
        // to the output only, so the scan never meets it.
        i = close;
        continue;
      }
    }
    // Copies ordinary characters, and also a brace that began no valid placeholder. The scan goes
    // on at the very next character, so "{{0}" gives one literal brace followed by the first
    // argument.
    out += pattern[i];
  }
  // From here the pattern reference must not be read, since the string it refers to has been
  // replaced.
  text.Source = std::move(out);
  return text;
}
