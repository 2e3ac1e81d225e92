// Reading the map catalogue: which maps and files it keeps, where it lies, and the names its
// files are asked for by.

#include "QVKMapTestRig.h"

#include "Platform/Http/QVKFakeHttp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qvk::test;

// One map with one file whose fields are given as JSON text.
std::string OneFileCatalog(const std::string& fileFields, const std::string& id = "\"bay\"") {
  // The well-formed second map shows how far a refusal reaches: {"kept"} means only the map under
  // test went, {"bay", "kept"} means it was accepted. The id is pasted in with its own JSON
  // quotes, so a caller has to pass them too.
  return R"({"maps": [{"id": )" + id + R"(, "files": [{)" + fileFields +
         R"(}]}, {"id": "kept", "files": [{"path": "header.json", "size": 2}]}]})";
}

// Leaving a map out is not a failure: the parse still returns true with an empty error, even when
// the list ends up empty. The map under test has a single file, so the table shows that it goes
// when that file is refused, not what happens to a map with other good files.
TEST(QVKMapCatalog, BadMapsAndFilesAreLeftOutAndTheRestKept) {
  struct FCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Ids; // maps kept, in order
  };
  const std::vector<FCase> cases = {
      {"PlainFile", OneFileCatalog(R"("path": "a/b.bin", "size": 4)"), {"bay", "kept"}},
      {"DotDotPath", OneFileCatalog(R"("path": "../x", "size": 4)"), {"kept"}},
      {"DotDotInside", OneFileCatalog(R"("path": "a/../../x", "size": 4)"), {"kept"}},
      {"AbsolutePath", OneFileCatalog(R"("path": "/etc/passwd", "size": 4)"), {"kept"}},
      {"EmptySegment", OneFileCatalog(R"("path": "a//b", "size": 4)"), {"kept"}},
      {"DotSegment", OneFileCatalog(R"("path": "a/./b", "size": 4)"), {"kept"}},
      {"TrailingSlash", OneFileCatalog(R"("path": "a/", "size": 4)"), {"kept"}},
      {"ControlCharacter", OneFileCatalog(R"("path": "a\nb", "size": 4)"), {"kept"}},
      {"Backslash", OneFileCatalog(R"("path": "a\\b", "size": 4)"), {"kept"}},
      {"Colon", OneFileCatalog(R"("path": "c:x", "size": 4)"), {"kept"}},
      {"InstallsOwnVersionFile",
       OneFileCatalog(R"("path": "map_version.json", "size": 4)"),
       {"kept"}},
      {"InstallsOwnPartialVersion", OneFileCatalog(R"("path": ".VERSION", "size": 4)"), {"kept"}},
      {"VersionFileDeeperIsFine",
       OneFileCatalog(R"("path": "docs/.version", "size": 4)"),
       {"bay", "kept"}},
      {"TemporaryName", OneFileCatalog(R"("path": "a.bin.tmp-1234", "size": 4)"), {"kept"}},
      {"NoPath", OneFileCatalog(R"("size": 4)"), {"kept"}},
      {"NegativeSize", OneFileCatalog(R"("path": "a", "size": -1)"), {"kept"}},
      {"NegativeZSize", OneFileCatalog(R"("path": "a", "size": 4, "zsize": -8)"), {"kept"}},
      {"AbsurdSize", OneFileCatalog(R"("path": "a", "size": 1e300)"), {"kept"}},
      {"SizeOver32Bits", OneFileCatalog(R"("path": "a", "size": 2147483648)"), {"kept"}},
      {"LargestSize", OneFileCatalog(R"("path": "a", "size": 2147483647)"), {"bay", "kept"}},
      {"HugeUnsigned", OneFileCatalog(R"("path": "a", "size": 18446744073709551615)"), {"kept"}},
      {"SizeAsText", OneFileCatalog(R"("path": "a", "size": "4")"), {"kept"}},
      {"ShortSha1", OneFileCatalog(R"("path": "a", "size": 4, "sha1": "abc")"), {"kept"}},
      {"IdWithSpace", OneFileCatalog(R"("path": "a", "size": 4)", "\"b ay\""), {"kept"}},
      {"IdOfTheProgramsFolder",
       OneFileCatalog(R"("path": "a", "size": 4)", "\"_removed\""),
       {"kept"}},
      {"IdNotAscii", OneFileCatalog(R"("path": "a", "size": 4)", "\"caf\u00e9\""), {"kept"}},
      {"FileNotAnObject", R"({"maps": [{"id": "bay", "files": [3]}]})", {}},
      {"MapNotAnObject", R"({"maps": [7, {"id": "b", "files": [{"path": "h"}]}]})", {"b"}},
      {"NoFiles", R"({"maps": [{"id": "bay", "files": []}]})", {}},
      {"EmptyMaps", R"({"maps": []})", {}},
  };
  for (const FCase& c : cases) {
    std::vector<FQVKMapEntry> list;
    // Starting from a non-empty text proves that a successful parse clears the error instead of
    // leaving it as it was.
    std::string error = "untouched";
    ASSERT_TRUE(ParseMapList(c.Text, list, error)) << c.Name << ": " << error;
    EXPECT_EQ(error, "") << c.Name;
    std::vector<std::string> ids;
    for (const FQVKMapEntry& e : list) {
      ids.push_back(e.Id);
    }
    EXPECT_EQ(ids, c.Ids) << c.Name;
  }
}

// Fractions are cut, not rounded: 10.9 gives 10 and 0.5 gives 0. Piece counts are pulled into 0 to
// 999, so 1500 becomes 999 and -3 becomes 0, while a negative size costs the map its place. Sizes
// that are not given read as 0.
TEST(QVKMapCatalog, NumbersAreTruncatedAndPiecesClamped) {
  const struct {
    const char* Fields;
    int64_t Size;
    int64_t ZSize;
    int32_t Parts;
  } cases[] = {
      {R"("path": "a", "size": 10.9, "zsize": 4.2, "parts": 1500)", 10, 4, 999},
      {R"("path": "a", "size": 3, "parts": -3)", 3, 0, 0},
      {R"("path": "a", "parts": 0.5)", 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<FQVKMapEntry> list;
    std::string error;
    ASSERT_TRUE(ParseMapList(OneFileCatalog(c.Fields), list, error)) << c.Fields;
    // Stops here if the map under test was dropped, because list[0] would then be "kept" and the
    // checks below would read the wrong file.
    ASSERT_EQ(list.size(), 2u) << c.Fields;
    const FQVKMapFile& f = list[0].Files[0];
    EXPECT_EQ(f.Size, c.Size) << c.Fields;
    EXPECT_EQ(f.ZSize, c.ZSize) << c.Fields;
    EXPECT_EQ(f.Parts, c.Parts) << c.Fields;
  }
}

// These fail as a whole because there is no usable "maps" array to walk. Bad entries inside such
// an array are skipped instead, as the first test shows.
TEST(QVKMapCatalog, UnreadableCataloguesFailWithTheirTexts) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"not json", "the map list could not be read"},
      {"[1, 2]", "the map list could not be read"},
      {"{\"maps\": 3}", "the map list has no maps"},
      {"{}", "the map list has no maps"},
  };
  for (const auto& c : cases) {
    // The list starts with one blank entry, so the size check at the end shows that a failed parse
    // leaves the caller's list alone.
    std::vector<FQVKMapEntry> list(1);
    std::string error;
    EXPECT_FALSE(ParseMapList(c.Text, list, error)) << c.Text;
    EXPECT_EQ(error, c.Error) << c.Text;
    EXPECT_EQ(list.size(), 1u) << c.Text;
  }
}

// The last argument turns on percent-encoding for web addresses; without it the name stays as it
// lies in a server folder on disk. Slashes separate the segments and are kept, and a non-ASCII
// letter is encoded byte by byte, so c3 a9 becomes %C3%A9.
TEST(QVKMapCatalog, RequestNamesEncodeEachSegment) {
  FQVKMapFile file;
  file.Path = "tiles/a b%/caf\xc3\xa9.f32";
  EXPECT_EQ(MapFileRequestName("bay", file, 0, true), "bay/tiles/a%20b%25/caf%C3%A9.f32");
  EXPECT_EQ(MapFileRequestName("bay", file, 0, false), "bay/tiles/a b%/caf\xc3\xa9.f32");
  file.Path = "pix~z-1_2.f32";
  // A ZSize above zero adds ".z", and a piece count adds the piece's index, counted from 0 and
  // padded to three digits: index 2 gives ".002".
  file.ZSize = 5;
  file.Parts = 3;
  EXPECT_EQ(MapFileRequestName("bay", file, 2, true), "bay/pix~z-1_2.f32.z.002");
}

TEST(QVKMapCatalog, LocationFromTheSettingsAndTheOneSwitch) {
  FMapRig rig;
  const std::string saved = qvk::JoinPath(rig.Root, "Saved/MapServer/maps.json");
  struct FCase {
    const char* Name;
    std::string Ini;
    std::string Switch;
    std::string Expected;
  };
  // The switch beats MapServerUrl, which beats MapCatalogUrl, which beats the saved file. A server
  // address gets the version folder and maps.json added, while a catalogue address is used as it
  // is, apart from blanks around it. A scheme with nothing after it counts as empty for the
  // catalogue but selects the built-in server for MapServerUrl.
  const std::vector<FCase> cases = {
      {"Nothing", "", "", saved},
      {"CatalogOnly", "MapCatalogUrl= /srv/maps.json \n", "", "/srv/maps.json"},
      {"BareSchemeCatalogIsEmpty", "MapCatalogUrl=HTTPS:\n", "", saved},
      {"ServerWins", "MapServerUrl=http://127.0.0.1:81/m/\nMapCatalogUrl=/srv/maps.json\n", "",
       "http://127.0.0.1:81/m/version_1.0.0/maps.json"},
      {"BareSchemeServerIsBuiltIn", "MapServerUrl=https:\n", "",
       "https://maps.quorvan.com/version_1.0.0/maps.json"},
      {"SwitchWinsOverEverything", "MapServerUrl=https:\nMapCatalogUrl=/srv/maps.json\n",
       "http://127.0.0.1:9000", "http://127.0.0.1:9000/version_1.0.0/maps.json"},
      {"SwitchThatIsNoAddress", "MapCatalogUrl=/srv/maps.json\n", "ftp://x", "/srv/maps.json"},
  };
  for (const FCase& c : cases) {
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(qvk::Paths::ConfigDir(), "DefaultGame.ini"),
                                   "[QVK]\n" + c.Ini));
    qvk::Config::Reload();
    // Set in every case, even to an empty text, so that a switch from the case before cannot win
    // over the settings written here.
    SetServiceBaseOverride(c.Switch);
    EXPECT_EQ(GetMapCatalogUrl(), c.Expected) << c.Name;
  }
  SetServiceBaseOverride("");
  // Without the Plugins folder no version is found, and the address falls back to version_0.0.0.
  qvk::DeleteDirectoryTree(qvk::JoinPath(rig.Root, "Plugins"));
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(qvk::Paths::ConfigDir(), "DefaultGame.ini"),
                                 "[QVK]\nMapServerUrl=http://h\n"));
  qvk::Config::Reload();
  EXPECT_EQ(GetMapCatalogUrl(), "http://h/version_0.0.0/maps.json");
  // The base is the address without its last segment; a name with no slash comes back unchanged.
  EXPECT_EQ(MapBaseUrl("http://h/version_0.0.0/maps.json"), "http://h/version_0.0.0");
  EXPECT_EQ(MapBaseUrl("maps.json"), "maps.json");
}

// One good fetch is followed by two that fail. The callback gets the current list together with
// the error, so the failures still report the one map read earlier.
TEST(QVKMapCatalog, FetchReplacesTheListOnlyWhenItReads) {
  FMapRig rig;
  rig.Serve("bay", "2");
  std::vector<std::string> errors;
  std::vector<size_t> sizes;
  const auto record = [&](const std::vector<FQVKMapEntry>& list, const std::string& error) {
    sizes.push_back(list.size());
    errors.push_back(error);
  };
  // A catalogue on disk is read and `record` called before FetchMapList returns, which is why the
  // file can be overwritten on the next line.
  FetchMapList(record);
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(rig.Server, "maps.json"), "{\"maps\": 1}"));
  FetchMapList(record);
  rig.UseCatalog(qvk::JoinPath(rig.Server, "none.json"));
  FetchMapList(record);
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 1, 1}));
  EXPECT_EQ(errors,
            (std::vector<std::string>{"", "the map list has no maps",
                                      "no map list at " + qvk::JoinPath(rig.Server, "none.json")}));
  ASSERT_EQ(GetMapList().size(), 1u);
  EXPECT_EQ(GetMapList()[0].Id, "bay");
}

TEST(QVKMapCatalog, WebCatalogueErrors) {
  FMapRig rig;
  auto http = std::make_shared<qvk::FFakeHttpTransport>();
  qvk::Http::SetTransport(http);
  // The first address gives a list of one map. The "(1)" in the later results is that same list,
  // kept through three failures.
  http->AnswerStatus("h/a/maps.json", 200, R"({"maps": [{"id": "x", "files": [{"path": "h"}]}]})");
  http->AnswerStatus("h/b/maps.json", 503, "busy");
  http->AnswerFailure("h/c/maps.json");
  // 17 << 20 is 17825792 blanks. Such an answer gets the same text as JSON that cannot be read.
  http->AnswerStatus("h/d/maps.json", 200, std::string(17 << 20, ' '));
  std::vector<std::string> errors;
  for (const char* where : {"a", "b", "c", "d"}) {
    rig.UseCatalog(std::string("http://h/") + where + "/maps.json");
    FetchMapList([&](const std::vector<FQVKMapEntry>& list, const std::string& error) {
      errors.push_back(error + " (" + std::to_string(list.size()) + ")");
    });
    // Over the transport the callback runs when the answer is delivered, so this has to happen
    // before the next address is tried.
    http->DeliverAll();
  }
  EXPECT_EQ(errors, (std::vector<std::string>{" (1)", "the download server answered 503 (1)",
                                              "no connection to the download server (1)",
                                              "the map list could not be read (1)"}));
  ASSERT_FALSE(http->Sent.empty());
  EXPECT_TRUE(http->Sent[0].Headers.empty());
  EXPECT_FLOAT_EQ(http->Sent[0].TimeoutSeconds, 30.0f);
}

// The unit is chosen from the byte count before rounding: 1073741823 is one byte short of 1 GB, so
// it stays in MB and rounds up to "1024 MB". Only GB carries a decimal.
TEST(QVKMapSizes, ByteSizeTexts) {
  const struct {
    int64_t Bytes;
    const char* Text;
  } cases[] = {{0, "0 KB"},
               {1047552, "1023 KB"},
               {1048576, "1 MB"},
               {1073741823, "1024 MB"},
               {1073741824, "1.0 GB"},
               {5368709120, "5.0 GB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatByteSize(c.Bytes), c.Text) << c.Bytes;
  }
}

} // namespace
