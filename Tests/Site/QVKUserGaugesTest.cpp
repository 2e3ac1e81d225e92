/*
 * Exercises the list of gauges a user places: naming, placing, renaming, removing, saving,
 * loading, and filling a gauge's depth series from a recording. The file tests share two flat
 * lands and a list whose file lies in a temporary project, so a change can be checked both in
 * memory and in the JSON on disk. Gauges outside the current land move to a second list, OffMap,
 * and are still saved. The series tests start background work and must drain it, then the game
 * thread, before they look at the results.
 */
#include "Site/QVKUserGauges.h"

#include "Site/QVKExtrasFixtures.h"
#include "Site/QVKTempProject.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"
#include "Platform/Json/QVKJsonConverter.h"
#include "Platform/Tasks/QVKTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace qvk::test;

// `pixels` x `pixels` pixels of 10 m in compartments of 4 x 4 pixels, flat ground at 1 m; every
// land of the tests shares one origin, so a smaller land is the north-west corner of a larger.
FQVKSiteNetwork Land(int32_t pixels) {
  FQVKSiteNetwork s;
  s.PixW = pixels;
  s.PixH = pixels;
  s.PixelSize = 10.0f;
  s.OriginX = 590000.0;
  s.OriginY = 4145000.0;
  // 40 pixels give 10 x 10 = 100 compartments and 20 give 25. The pixel count must be a multiple
  // of 4, or this division drops the partial compartments at the edge.
  s.NumNodes = (pixels / 4) * (pixels / 4);
  s.NumLevels = 1;
  s.NodeLev.assign(static_cast<size_t>(s.NumNodes), 0.5f);
  s.NodeBC.assign(static_cast<size_t>(s.NumNodes), 0);
  s.PixNode = BlockNodes(pixels, pixels, 4);
  s.PixZ.assign(static_cast<size_t>(pixels) * static_cast<size_t>(pixels), 1.0f);
  // The series has a slot every 600 s, so an end at 1800 s gives a gauge four slots: 0, 600, 1200
  // and 1800 s.
  s.TEnd = 1800.0f;
  return s;
}

class UserGaugesTest : public ::testing::Test {
protected:
  UserGaugesTest() {
    Big = Land(40);
    Small = Land(20);
    List.FilePath = Project.Path("Saved/QVK/user_gauges.json");
  }
  // Goes through Big even for points meant for Small. As both share the north-west corner, columns
  // and rows below 20 name the same place on either land, and higher ones lie outside Small.
  void At(int32_t column, int32_t row, double& lat, double& lon) const {
    PixelToLatLon(Big, column, row, lat, lon);
  }
  // Turns a pixel of Big into a position and offers it to the given land, which may be the smaller
  // one.
  bool Place(const FQVKSiteNetwork& land, int32_t column, int32_t row, std::string& message) {
    double lat = 0.0;
    double lon = 0.0;
    At(column, row, lat, lon);
    return PlaceUserGauge(List, &land, FQVKMapPointToWorld(), lat, lon, message);
  }
  // Reads the file afresh, so a test compares what reached the disk and not what List holds. A
  // missing or broken file marks the test as failed but does not stop it, so callers assert the
  // size before they index.
  qvk::FJson File() const {
    std::string text;
    qvk::FJson json;
    EXPECT_TRUE(qvk::ReadTextFile(List.FilePath, text));
    EXPECT_TRUE(qvk::ParseJson(text, json));
    return json;
  }

  FQVKTempProject Project;
  FQVKSiteNetwork Big;
  FQVKSiteNetwork Small;
  FQVKUserGaugeList List;
};

// The cases fix which names count: "Gauge" in upper or lower case, also after other words, with a
// number that ends the name. "Gauge 3.5" leads to 4, while "Gauge 2 north" and "Gauge 1.2.3" are
// passed over. Names in OffMap count too, or a new gauge on a smaller land could take the name of
// one outside it.
TEST(UserGaugeNameTest, NextNameCountsOnFromTheHighestGaugeNumber) {
  struct FCase {
    std::vector<std::string> Names;
    std::vector<std::string> OffMap;
    const char* Expected;
  };
  const FCase cases[] = {
      {{}, {}, "Gauge 1"},
      {{"Gauge 1", "Gauge 4"}, {}, "Gauge 5"},
      {{"Gauge 2", "My Gauge 7"}, {}, "Gauge 8"},
      {{"Gauge 3.5"}, {}, "Gauge 4"},
      {{"gauge 6"}, {}, "Gauge 7"},
      {{"Gauge 2 north", "Gauge 1.2.3", "Gauge ", "Gauge x"}, {}, "Gauge 1"},
      {{"Gauge 2"}, {"Gauge 9"}, "Gauge 10"},
  };
  for (const FCase& c : cases) {
    FQVKUserGaugeList list;
    for (const std::string& name : c.Names) {
      list.Gauges.push_back(FQVKUserGauge{.Name = name});
    }
    for (const std::string& name : c.OffMap) {
      list.OffMap.push_back(FQVKOffMapUserGauge{name, 0.0, 0.0});
    }
    EXPECT_EQ(NextUserGaugeName(list), c.Expected) << (c.Names.empty() ? "" : c.Names[0]);
  }
}

TEST_F(UserGaugesTest, PlacingAddsSavesAndSizesTheSeries) {
  std::string message;
  ASSERT_TRUE(Place(Big, 5, 5, message));
  EXPECT_EQ(message, "Gauge 1 placed (double-click its name in the gauge panel to rename it)");
  ASSERT_EQ(List.Gauges.size(), 1u);
  EXPECT_EQ(List.Gauges[0].Number, 1);
  // -9999 marks a slot without a value; it is what a later rebuild from a recording looks for.
  EXPECT_EQ(List.Gauges[0].Depth, std::vector<float>(4, -9999.0f));
  EXPECT_EQ(List.Gauges[0].GroundDepth.size(), 4u);
  const qvk::FJson file = File();
  ASSERT_TRUE(file.is_array());
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]["name"], "Gauge 1");
  EXPECT_DOUBLE_EQ(file[0]["lat"].get<double>(), List.Gauges[0].Lat);
}

TEST_F(UserGaugesTest, ARefusedPlacementStillUsesUpANumber) {
  std::string message;
  // Pixel 30, 30 of Big lies beyond the 20 x 20 pixels of Small, so nothing is added and no file
  // appears.
  EXPECT_FALSE(Place(Small, 30, 30, message));
  EXPECT_EQ(message, "Gauges go on the simulated land and bay only");
  EXPECT_TRUE(List.Gauges.empty());
  EXPECT_FALSE(qvk::FileExists(List.FilePath));
  ASSERT_TRUE(Place(Small, 5, 5, message));
  // The refused attempt took number 1. A rebuild finds its gauge by this number, so a gap does no
  // harm, while a reused number could send results to the wrong gauge.
  EXPECT_EQ(List.Gauges[0].Number, 2);
}

TEST_F(UserGaugesTest, RenamingTrimsAndCutsTheName) {
  struct FCase {
    const char* Name;
    std::string NewName;
    std::string Expected;
  };
  // The limit is 40 characters, not 40 bytes. "é" takes two bytes in UTF-8, so 41 of them are cut
  // to 80 bytes and no character is split.
  std::string accents;
  for (int i = 0; i < 41; ++i) {
    accents += "é";
  }
  const FCase cases[] = {
      {"blanks around", "  Creek mouth \t", "Creek mouth"},
      {"sixty characters", std::string(60, 'x'), std::string(40, 'x')},
      {"forty-one two-byte characters", accents, accents.substr(0, 80)},
      {"only blanks", "   ", "Gauge 1"},
  };
  for (const FCase& c : cases) {
    List.Gauges = {FQVKUserGauge{.Name = "Gauge 1"}};
    // Starts filled, so the empty text expected below proves that the call clears it, also when a
    // blank name leaves the old one in place.
    std::string message = "x";
    RenameUserGauge(List, 0, c.NewName, message);
    EXPECT_EQ(List.Gauges[0].Name, c.Expected) << c.Name;
    EXPECT_EQ(message, "") << c.Name;
  }
  std::string message;
  // With one gauge in the list, 1 is the first index past the end.
  EXPECT_FALSE(RenameUserGauge(List, 1, "Other", message));
  EXPECT_FALSE(RenameUserGauge(List, -1, "Other", message));
}

TEST_F(UserGaugesTest, RemovingAnInvalidIndexDoesNothing) {
  List.Gauges = {FQVKUserGauge{.Name = "Gauge 1"}, FQVKUserGauge{.Name = "Gauge 2"}};
  std::string message;
  // The indices just outside the valid 0 and 1.
  for (const int32_t index : {-1, 2}) {
    EXPECT_FALSE(RemoveUserGauge(List, index, message)) << index;
    EXPECT_EQ(List.Gauges.size(), 2u);
    EXPECT_FALSE(qvk::FileExists(List.FilePath)) << "the file is not touched";
  }
  ASSERT_TRUE(RemoveUserGauge(List, 0, message));
  EXPECT_EQ(message, "Gauge 1 removed");
  ASSERT_EQ(List.Gauges.size(), 1u);
  EXPECT_EQ(List.Gauges[0].Name, "Gauge 2");
  EXPECT_EQ(File().size(), 1u);
}

TEST_F(UserGaugesTest, LoadingSkipsWhatIsNotAGauge) {
  double lat = 0.0;
  double lon = 0.0;
  At(5, 5, lat, lon);
  // Two of the four entries are objects with a position and become gauges. The number 7 and the
  // string "B" are skipped without spoiling the rest, and a missing name is no reason to skip:
  // that gauge is kept with an empty one.
  Project.Write("Saved/QVK/user_gauges.json",
                qvk::Printf(R"([{"name": "A", "lat": %.10f, "lon": %.10f}, 7, "B",
                               {"lat": %.10f, "lon": %.10f}])",
                            lat, lon, lat, lon));
  // Numbers are not stored with the gauges but handed out anew on loading. The two gauges get 10
  // and 11, so skipped entries use up none.
  List.NextUserGaugeNumber = 10;
  LoadUserGauges(List, &Big, FQVKMapPointToWorld());
  ASSERT_EQ(List.Gauges.size(), 2u);
  EXPECT_EQ(List.Gauges[0].Name, "A");
  EXPECT_EQ(List.Gauges[0].Number, 10);
  EXPECT_EQ(List.Gauges[1].Name, "");
  EXPECT_EQ(List.Gauges[1].Number, 11);
  EXPECT_EQ(List.Gauges[1].Depth.size(), 4u);

  // Neither text is a JSON array. The first one also shows that gauges from the load above do not
  // linger when a file yields nothing.
  for (const char* text : {"{\"name\": \"A\"}", "not json"}) {
    Project.Write("Saved/QVK/user_gauges.json", text);
    LoadUserGauges(List, &Big, FQVKMapPointToWorld());
    EXPECT_TRUE(List.Gauges.empty()) << text;
  }
}

TEST_F(UserGaugesTest, GaugesSurviveASwitchToASmallerLandAndBack) {
  std::string message;
  ASSERT_TRUE(Place(Big, 5, 5, message));
  // This pixel exists on Big alone, while 5, 5 lies on both lands.
  ASSERT_TRUE(Place(Big, 30, 30, message));

  // Loading sorts the saved gauges by the land given: those on it go to Gauges, the others to
  // OffMap with their name and position.
  LoadUserGauges(List, &Small, FQVKMapPointToWorld());
  ASSERT_EQ(List.Gauges.size(), 1u);
  EXPECT_EQ(List.Gauges[0].Name, "Gauge 1");
  ASSERT_EQ(List.OffMap.size(), 1u);
  EXPECT_EQ(List.OffMap[0].Name, "Gauge 2");

  // A change on the smaller land saves the file; the gauge beyond it must stay in it.
  ASSERT_TRUE(Place(Small, 10, 10, message));
  // "Gauge 2" is in OffMap at this point but still counts, so the new name is "Gauge 3".
  EXPECT_EQ(List.Gauges.back().Name, "Gauge 3");
  const qvk::FJson file = File();
  ASSERT_EQ(file.size(), 3u);
  // Gauges on the land are written first and those off it last, so the order in the file is now
  // Gauge 1, Gauge 3, Gauge 2.
  EXPECT_EQ(file[2]["name"], "Gauge 2");
  EXPECT_EQ(file[2]["off_map"], true);

  LoadUserGauges(List, &Big, FQVKMapPointToWorld());
  ASSERT_EQ(List.Gauges.size(), 3u);
  EXPECT_TRUE(List.OffMap.empty());
  double lat = 0.0;
  double lon = 0.0;
  At(30, 30, lat, lon);
  // Looked up by name, because the save on the smaller land has changed its place in the list.
  const auto back = std::find_if(List.Gauges.begin(), List.Gauges.end(),
                                 [](const FQVKUserGauge& g) { return g.Name == "Gauge 2"; });
  ASSERT_NE(back, List.Gauges.end());
  EXPECT_DOUBLE_EQ(back->Lat, lat);
  EXPECT_DOUBLE_EQ(back->Lon, lon);
  // A pixel index is row * width + column, here 30 * 40 + 30 = 1230 on the 40 pixel wide land.
  EXPECT_EQ(back->Pixel, 30 * 40 + 30);
}

TEST_F(UserGaugesTest, AFailedSaveIsReported) {
  // The gauge file's folder cannot be made: a file stands in its place.
  Project.Write("Saved/blocker", "x");
  List.FilePath = Project.Path("Saved/blocker/user_gauges.json");
  std::string message;
  // A failed save does not undo the change: the calls return true, the list keeps its new state
  // and the message carries the reason.
  ASSERT_TRUE(Place(Big, 5, 5, message));
  // rfind with position 0 can match at the start only, so this tests the beginning of the message
  // and leaves the reason after it open.
  EXPECT_EQ(message.rfind("Gauge 1 placed, but it could not be kept for later: ", 0), 0u)
      << message;
  EXPECT_TRUE(RenameUserGauge(List, 0, "Mouth", message));
  EXPECT_EQ(message.rfind("The new name could not be kept for later: ", 0), 0u) << message;
  EXPECT_TRUE(RemoveUserGauge(List, 0, message));
  EXPECT_EQ(message.rfind("Mouth removed, but the gauge file could not be updated: ", 0), 0u)
      << message;
  std::string reason;
  EXPECT_FALSE(SaveUserGauges(List, reason));
  EXPECT_FALSE(reason.empty());
}

TEST_F(UserGaugesTest, AFileTheLoaderCouldNotTakeIsSetAsideBeforeTheNextSave) {
  enum class EChange { Place, Rename, Remove };
  struct FCase {
    const char* Name;
    std::optional<std::string> Old; // the gauge file before the change; none: no file
    EChange Change;
    const char* Aside; // where the old file must be found afterwards; nullptr: nowhere
    std::vector<std::string> EarlierCopies = {}; // names beside it, each holding "earlier <name>"
  };
  // 16 << 20 is 16,777,216 blanks, so the text is 16 MiB plus two brackets. It is still valid
  // JSON, an empty array, which leaves its size as the one ground for turning it down.
  const std::string tooLarge = "[" + std::string(16 << 20, ' ') + "]";
  const FCase cases[] = {
      {"placement over text that is not JSON", "{\"name\": \"A\", \"lat\": 37.", EChange::Place,
       "user_gauges.json.bad"},
      {"placement over JSON that is no array", R"({"name": "A", "lat": 37.4, "lon": -122})",
       EChange::Place, "user_gauges.json.bad"},
      {"rename over a broken file", "[{\"name\": ", EChange::Rename, "user_gauges.json.bad"},
      {"removal over a broken file", "[{\"name\": ", EChange::Remove, "user_gauges.json.bad"},
      {"a file too large to be a gauge list", tooLarge, EChange::Place, "user_gauges.json.bad"},
      {"earlier copies are never overwritten",
       "garbage",
       EChange::Place,
       "user_gauges.json.bad-3",
       {"user_gauges.json.bad", "user_gauges.json.bad-2"}},
      {"a readable file is rewritten in place", "[]", EChange::Place, nullptr},
      {"no file yet", std::nullopt, EChange::Place, nullptr},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts without the folder, since copies left by one case would change the name
    // picked in the next.
    qvk::DeleteDirectoryTree(Project.Path("Saved/QVK"));
    if (c.Old) {
      Project.Write("Saved/QVK/user_gauges.json", *c.Old);
    }
    for (const std::string& name : c.EarlierCopies) {
      Project.Write("Saved/QVK/" + name, "earlier " + name);
    }
    // The list is filled by hand and nothing is loaded, so the change itself has to notice that
    // the file on disk cannot be taken. Afterwards the file must hold three gauges for a
    // placement, two for a rename and one for a removal.
    List.Gauges = {FQVKUserGauge{.Name = "Gauge 1"}, FQVKUserGauge{.Name = "Gauge 2"}};
    std::string message;
    switch (c.Change) {
    case EChange::Place:
      ASSERT_TRUE(Place(Big, 5, 5, message));
      break;
    case EChange::Rename:
      ASSERT_TRUE(RenameUserGauge(List, 0, "Mouth", message));
      break;
    case EChange::Remove:
      ASSERT_TRUE(RemoveUserGauge(List, 0, message));
      break;
    }
    EXPECT_EQ(File().size(), List.Gauges.size()) << "the change itself is saved";
    for (const std::string& name : c.EarlierCopies) {
      std::string text;
      EXPECT_TRUE(qvk::ReadTextFile(Project.Path("Saved/QVK/" + name), text));
      EXPECT_EQ(text, "earlier " + name);
    }
    std::vector<std::string> expectedFiles = c.EarlierCopies;
    expectedFiles.push_back("user_gauges.json");
    if (c.Aside) {
      const std::string aside = Project.Path(std::string("Saved/QVK/") + c.Aside);
      std::string kept;
      EXPECT_TRUE(qvk::ReadTextFile(aside, kept));
      // A plain truth check keeps a failure from printing 16 MiB of text.
      EXPECT_TRUE(kept == c.Old) << "the old file is kept whole";
      EXPECT_NE(message.find("so it was kept as " + aside), std::string::npos) << message;
      expectedFiles.push_back(c.Aside);
    } else {
      EXPECT_EQ(message.find("kept as"), std::string::npos) << message;
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    // The whole folder is compared, so a leftover temporary file or an unexpected copy fails the
    // case too.
    EXPECT_EQ(qvk::ListFiles(Project.Path("Saved/QVK")), expectedFiles);
  }
}

TEST_F(UserGaugesTest, AFileThatCannotBeSetAsideIsNotOverwritten) {
  Project.Write("Saved/QVK/user_gauges.json", "not json");
  Project.Write("Saved/QVK/user_gauges.json.bad", "earlier");
  // Uses up the names .bad-2 to .bad-1000 beside the existing .bad. The link target is relative to
  // the link's own folder, so each one leads to the .bad file next to it.
  for (int copy = 2; copy <= 1000; ++copy) {
    const std::string taken = List.FilePath + ".bad-" + std::to_string(copy);
    ASSERT_EQ(::symlink("user_gauges.json.bad", taken.c_str()), 0);
  }
  std::string message;
  ASSERT_TRUE(Place(Big, 5, 5, message));
  EXPECT_EQ(message.rfind("Gauge 1 placed, but it could not be kept for later: The gauge file " +
                              List.FilePath + " is not JSON and could not be set aside",
                          0),
            0u)
      << message;
  std::string text;
  ASSERT_TRUE(qvk::ReadTextFile(List.FilePath, text));
  // The new gauge exists in memory only; keeping the unreadable file comes before saving the
  // change.
  EXPECT_EQ(text, "not json");
}

// Depth over the ground is level minus Ground, never below 0. A second, different compartment is
// measured from Bottom: level 1.0 over -0.5 gives 1.5, which beats 1.5 - 1.0 = 0.5 on the ground.
// If both are the same compartment, Bottom is left out: level 2.5 gives 1.5 and not 3.0. A
// compartment without a level counts as dry.
TEST(UserGaugeDepthTest, TakesTheDeeperOfBothCompartments) {
  struct FCase {
    const char* Name;
    int32_t Node;
    int32_t Node2;
    std::vector<float> Levels;
    float Depth;
    float GroundDepth;
  };
  const FCase cases[] = {
      {"one compartment", 0, 0, {2.5f, 9.0f}, 1.5f, 1.5f},
      {"dry ground", 0, 0, {0.5f}, 0.0f, 0.0f},
      {"the second compartment is deeper", 0, 1, {1.5f, 1.0f}, 1.5f, 0.5f},
      {"the second compartment is shallower", 0, 1, {3.0f, 0.0f}, 2.0f, 2.0f},
      {"compartments beyond the levels", 5, 6, {3.0f}, 0.0f, 0.0f},
  };
  for (const FCase& c : cases) {
    FQVKUserGauge g;
    g.Node = c.Node;
    g.Node2 = c.Node2;
    g.Ground = 1.0f;
    g.Bottom = -0.5f;
    // No case expects -1, so an output that is left unwritten shows up.
    float depth = -1.0f;
    float groundDepth = -1.0f;
    UserGaugeDepths(g, c.Levels, depth, groundDepth);
    EXPECT_FLOAT_EQ(depth, c.Depth) << c.Name;
    EXPECT_FLOAT_EQ(groundDepth, c.GroundDepth) << c.Name;
  }
}

// Holds one gauge with a live value in slot 1 and empty slots around it, and a recording to fill
// them from.
class UserGaugeSeriesTest : public ::testing::Test {
protected:
  UserGaugeSeriesTest() {
    // Results are delivered on the game thread, so the test's own thread has to take that role
    // before it can run them.
    qvk::GameThread::SetCurrentAsGameThread();
    FQVKUserGauge g;
    g.Number = 7;
    g.Node = 0;
    g.Node2 = 0;
    g.Ground = 1.0f;
    g.Depth = {-9999.0f, 0.25f, -9999.0f, -9999.0f};
    g.GroundDepth = g.Depth;
    List->Gauges = {g};
    auto recording = std::make_shared<FFakeRecording>();
    // Frames at 0, 600, 1150 and 1250 s (slots 0, 1, 2, 2) and one unreadable frame.
    recording->Times = {0.0f, 600.0f, 1150.0f, 1250.0f, 1800.0f};
    // One compartment per frame. Over the ground at 1 m the readable frames give depths 0.5, 1.0,
    // 2.0 and 3.0. A frame goes to the nearest slot, so 1150 and 1250 s both belong to the one at
    // 1200 s.
    recording->Levels = {{1.5f}, {2.0f}, {3.0f}, {4.0f}, {5.0f}};
    recording->Unreadable = {false, false, false, false, true};
    Recording = recording;
  }
  // The order matters: the background tasks queue the work for the game thread, so running that
  // queue before they end could miss their results.
  void Finish() {
    qvk::Tasks::WaitForLaunched();
    qvk::GameThread::RunPending();
  }

  // Shared, so that the list can also be passed as the owner whose lifetime decides whether
  // results are still applied.
  std::shared_ptr<FQVKUserGaugeList> List = std::make_shared<FQVKUserGaugeList>();
  std::shared_ptr<const IQVKRecordedLevels> Recording;
};

TEST_F(UserGaugeSeriesTest, FillsOnlyEmptySlotsFromTheRecording) {
  BuildUserGaugeSeries(*List, 7, Recording, List);
  EXPECT_FLOAT_EQ(List->Gauges[0].Depth[0], -9999.0f) << "the results arrive on the game thread";
  Finish();
  // Slot 1 keeps the live value; slot 2 takes the first of its two frames; slot 3's frame could
  // not be read.
  EXPECT_EQ(List->Gauges[0].Depth, (std::vector<float>{0.5f, 0.25f, 2.0f, -9999.0f}));
  EXPECT_EQ(List->Gauges[0].GroundDepth, (std::vector<float>{0.5f, 0.25f, 2.0f, -9999.0f}));
}

TEST_F(UserGaugeSeriesTest, ARebuildWhoseOwnerOrGaugeIsGoneChangesNothing) {
  auto owner = std::make_shared<int>(0);
  BuildUserGaugeSeries(*List, 7, Recording, owner);
  // The owner goes away after the start but before delivery, so the result must be dropped
  // although the gauge is still there.
  owner.reset();
  Finish();
  EXPECT_FLOAT_EQ(List->Gauges[0].Depth[0], -9999.0f);

  BuildUserGaugeSeries(*List, 7, Recording, List);
  List->Gauges[0].Number = 8; // removed, and another gauge now stands in its place
  Finish();
  EXPECT_FLOAT_EQ(List->Gauges[0].Depth[0], -9999.0f);

  // No gauge has number 99, and the second call has no recording to read; both must pass without
  // effect.
  BuildUserGaugeSeries(*List, 99, Recording, List);
  BuildUserGaugeSeries(*List, 8, nullptr, List);
  Finish();
  EXPECT_FLOAT_EQ(List->Gauges[0].Depth[0], -9999.0f);
}

} // namespace
