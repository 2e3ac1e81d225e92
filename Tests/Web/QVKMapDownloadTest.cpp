// Downloads of maps from a server folder on disk and over the scripted transport: packing and
// pieces, resuming, damaged files, installs and updates, cancels and the per-map errors.

#include "QVKMapTestRig.h"

#include "Platform/Http/QVKFakeHttp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace qvk::test;
using ::testing::HasSubstr;

std::string ReadText(const std::string& path) {
  std::string text;
  qvk::ReadTextFile(path, text);
  return text;
}

// The catalogue read from the server folder, and the download of its first map run to its end.
std::string DownloadFirstMap(const std::function<void()>& tick = {}) {
  std::string listError;
  // The callback writes to a local, which works because a catalogue on disk is read before
  // FetchMapList returns. Over the scripted transport it would run later, so tests that use that
  // transport start the download themselves.
  FetchMapList([&](const std::vector<FQVKMapEntry>&, const std::string& e) { listError = e; });
  EXPECT_EQ(listError, "");
  EXPECT_FALSE(GetMapList().empty());
  // The ASSERT macros return without a value and cannot be used in a function that returns a
  // string, so this guards the [0] below by hand.
  if (GetMapList().empty()) {
    return "no catalogue";
  }
  const FQVKMapEntry entry = GetMapList()[0];
  EXPECT_TRUE(StartMapDownload(entry));
  EXPECT_TRUE(FMapRig::RunDownload(tick));
  // An empty text means the download ended well, so callers compare against "".
  return GetMapDownloadError(entry.Id);
}

// The scripted transport answering every file of the server folder at http://maps.test/.
std::shared_ptr<qvk::FFakeHttpTransport> ServeOverHttp(FMapRig& rig) {
  // The script is made from the files in the server folder at this moment. Call Serve and SendAs
  // first, or the transport has no answer for what they add.
  auto http = std::make_shared<qvk::FFakeHttpTransport>();
  auto files = FMapRig::Contents(rig.Server);
  // The script takes the first line whose text the address holds: longer names first.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [name, bytes] : files) {
    http->AnswerStatus("http://maps.test/" + name, 200, bytes);
  }
  qvk::Http::SetTransport(http);
  // File requests are built on the folder of the catalogue address, so this also sends them to the
  // scripted transport. The catalogue itself is not fetched here; tests either fetch it or pass
  // their entry straight to StartMapDownload.
  rig.UseCatalog("http://maps.test/maps.json");
  return http;
}

// The options are, in order, packed, the number of pieces and whether checksums are given; {true,
// 2, true} sends packed files in two pieces. However the bytes travel, the installed folder has to
// come out the same.
TEST(QVKMapDownload, DownloadsChecksAndInstallsEveryWayOfSending) {
  const struct {
    const char* Name;
    FServeOptions Options;
  } cases[] = {
      {"Whole", {}},
      {"Packed", {true, 0, true}},
      {"InPieces", {false, 3, true}},
      {"PackedInPieces", {true, 2, true}},
      {"WithoutSums", {false, 0, false}},
  };
  for (const auto& c : cases) {
    FMapRig rig;
    const FQVKMapEntry entry = rig.Serve("bay", "2", c.Options);
    EXPECT_EQ(DownloadFirstMap(), "") << c.Name;
    const std::string installed = qvk::JoinPath(rig.Maps, "bay");
    EXPECT_EQ(GetMapFolder("bay"), installed) << c.Name;
    EXPECT_EQ(GetMapState(entry), EQVKMapState::Installed) << c.Name;
    EXPECT_EQ(GetInstalledMapVersion("bay"), "2") << c.Name;
    // The install writes map_version.json itself. The .version marker belongs to the partial
    // folder and must not travel with the map.
    EXPECT_EQ(ReadText(qvk::JoinPath(installed, "map_version.json")),
              "{\"id\": \"bay\", \"version\": \"2\"}\n")
        << c.Name;
    EXPECT_FALSE(qvk::PathExists(qvk::JoinPath(installed, ".version"))) << c.Name;
    EXPECT_FALSE(qvk::PathExists(GetPartialFolder("bay"))) << c.Name;
    const std::string site = qvk::JoinPath(rig.Other, "sites/bay_2");
    for (const FQVKMapFile& f : entry.Files) {
      // The source files lie side by side in one folder while the installed ones keep their
      // catalogue path, so the source is looked up by file name alone.
      EXPECT_EQ(ReadText(qvk::JoinPath(installed, f.Path)),
                ReadText(qvk::JoinPath(site, qvk::FileName(f.Path))))
          << c.Name << " " << f.Path;
    }
    EXPECT_FALSE(IsMapDownloadBusy());
  }
}

// A map installed at version 1 by an earlier download, then an update to version 2 whose
// download or install is spoiled by `spoil`.
struct FSpoiltUpdate {
  const char* Name;
  // Runs after version 2 is on the server and before the catalogue is written again, so a case can
  // damage the served bytes, what the catalogue says about them, or the maps folder.
  std::function<void(FMapRig&, FQVKMapEntry&)> Spoil;
  std::string Error;
};

// Returns a reference into the caller's entry, so changes made through it land there. An unknown
// name fails the test but still returns the first file to keep the reference valid, which needs an
// entry with at least one file.
FQVKMapFile& FileNamed(FQVKMapEntry& entry, const std::string& name) {
  for (FQVKMapFile& f : entry.Files) {
    if (qvk::FileName(f.Path) == name) {
      return f;
    }
  }
  ADD_FAILURE() << "no file " << name;
  return entry.Files[0];
}

// `request` is the name in the server folder, including ".z" for a packed file. The name without
// it would write a file that the download does not ask for.
void OverwriteServed(FMapRig& rig, const std::string& request, const std::string& bytes) {
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(rig.Server, request), bytes));
}

// The old map has to survive wherever the update breaks: while reading, unpacking or checking a
// file, before the install, or while the old copy is moved aside.
TEST(QVKMapDownload, SpoiltUpdatesFailWithTheirTextsAndKeepTheInstalledMap) {
  const std::vector<FSpoiltUpdate> cases = {
      {"PackedFileCut",
       [](FMapRig& rig, FQVKMapEntry&) { OverwriteServed(rig, "bay/header.json.z", "xyz"); },
       "header.json: got 3 bytes, expected "},
      {"PackedFileDamaged",
       [](FMapRig& rig, FQVKMapEntry& e) {
         const FQVKMapFile& f = FileNamed(e, "header.json");
         // Exactly as many bytes as the catalogue promises, so the size check passes and the
         // damage shows up in unpacking.
         OverwriteServed(rig, "bay/header.json.z", std::string(static_cast<size_t>(f.ZSize), 'x'));
       },
       "header.json: could not unpack"},
      {"PackedSizeWrong", [](FMapRig&, FQVKMapEntry& e) { FileNamed(e, "header.json").Size += 1; },
       "header.json: could not unpack"},
      {"StoredSizeWrong",
       [](FMapRig& rig, FQVKMapEntry& e) {
         FQVKMapFile& f = FileNamed(e, "header.json");
         // Version 2 is served packed only. With ZSize set to 0 the request loses its ".z", so the
         // plain file has to be put there for the wrong size to be what fails.
         OverwriteServed(rig, "bay/header.json", ReadText(rig.Other + "/sites/bay_2/header.json"));
         f.ZSize = 0;
         f.Size += 2;
       },
       "header.json: "},
      {"ChecksumWrong",
       [](FMapRig&, FQVKMapEntry& e) { FileNamed(e, "header.json").Sha1 = std::string(40, 'a'); },
       "header.json: checksum does not match"},
      {"LargerOnTheServer",
       [](FMapRig& rig, FQVKMapEntry&) {
         OverwriteServed(rig, "bay/grid/tide.csv.z", std::string(4096, 'x'));
       },
       "grid/tide.csv: the server sent more than the "},
      {"MissingOnTheServer",
       [](FMapRig& rig, FQVKMapEntry&) {
         qvk::DeleteFile(qvk::JoinPath(rig.Server, "bay/grid/tide.csv.z"));
       },
       "missing on the server: bay/grid/tide.csv.z"},
      {"NoHeader",
       [](FMapRig&, FQVKMapEntry& e) {
         // The remaining files download without trouble; the missing header.json is noticed before
         // the installed map is touched.
         std::erase_if(e.Files, [](const FQVKMapFile& f) { return f.Path == "header.json"; });
       },
       "the download has no header.json, so the map was not put in place"},
      {"OldCopyCannotMoveAside",
       [](FMapRig& rig, FQVKMapEntry&) {
         // A plain file takes the name of the folder that old copies are moved into, so the
         // installed map cannot be set aside and has to stay.
         ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(rig.Maps, "_removed"), "in the way"));
       },
       "could not move the old copy aside (is a run using it?)"},
  };
  for (const FSpoiltUpdate& c : cases) {
    FMapRig rig;
    rig.Serve("bay", "1", {true, 0, true});
    ASSERT_EQ(DownloadFirstMap(), "") << c.Name;
    const auto before = FMapRig::Contents(qvk::JoinPath(rig.Maps, "bay"));

    // DownloadFirstMap takes entry 0, so version 1 must be out of the catalogue before version 2
    // goes in.
    rig.Catalog.clear();
    FQVKMapEntry update = rig.Serve("bay", "2", {true, 0, true});
    c.Spoil(rig, update);
    // `update` is a copy, and the catalogue on disk still describes the unspoilt files. It has to
    // be replaced and written again for the next fetch to see what the case changed.
    rig.Catalog = {update};
    rig.WriteCatalog();
    // Only the start of the text is compared, because some messages go on with sizes that depend
    // on how well the file packed.
    EXPECT_THAT(DownloadFirstMap(), ::testing::StartsWith(c.Error)) << c.Name;
    // Contents gives names and bytes, so an added, missing or altered file in the installed folder
    // would show here.
    EXPECT_EQ(FMapRig::Contents(qvk::JoinPath(rig.Maps, "bay")), before) << c.Name;
    EXPECT_EQ(GetInstalledMapVersion("bay"), "1") << c.Name;
    EXPECT_EQ(GetMapState(update), EQVKMapState::UpdateAvailable) << c.Name;
  }
}

TEST(QVKMapDownload, WebAnswersThatFailOrCarryTooMuch) {
  struct FCase {
    const char* Name;
    std::function<void(qvk::FFakeHttpTransport&)> Script;
    std::string Error;
  };
  const std::vector<FCase> cases = {
      {"NotFound",
       [](qvk::FFakeHttpTransport& h) {
         h.AnswerStatus("http://maps.test/bay/grid/tide.csv", 404, "no");
       },
       "server answered 404 for bay/grid/tide.csv"},
      {"NoConnection",
       [](qvk::FFakeHttpTransport& h) { h.AnswerFailure("http://maps.test/bay/grid/tide.csv"); },
       "no connection to the download server"},
      {"MoreThanTheCatalogueSays",
       [](qvk::FFakeHttpTransport& h) {
         h.AnswerStatus("http://maps.test/bay/grid/tide.csv", 200, std::string(1 << 20, 'x'));
       },
       "grid/tide.csv: the server sent more than the"},
  };
  for (const FCase& c : cases) {
    FMapRig rig;
    rig.Serve("bay", "1");
    auto http = std::make_shared<qvk::FFakeHttpTransport>();
    // The case's answer goes in before the general ones because the script takes the first line
    // that matches; added later, it would be hidden by the good answer.
    c.Script(*http);
    for (const auto& [name, bytes] : FMapRig::Contents(rig.Server)) {
      http->AnswerStatus("http://maps.test/" + name, 200, bytes);
    }
    qvk::Http::SetTransport(http);
    rig.UseCatalog("http://maps.test/maps.json");
    http->AnswerStatus("http://maps.test/maps.json", 200, ReadText(rig.Server + "/maps.json"));
    // No callback is needed: the list arrives with DeliverAll and is read through GetMapList.
    FetchMapList({});
    http->DeliverAll();
    ASSERT_EQ(GetMapList().size(), 1u) << c.Name;
    ASSERT_TRUE(StartMapDownload(GetMapList()[0])) << c.Name;
    // The download moves on only as answers are delivered, so the tick hands them over while
    // RunDownload waits.
    ASSERT_TRUE(FMapRig::RunDownload([&] { http->DeliverAll(); })) << c.Name;
    // The error is looked up with the id in capitals to show that case does not matter.
    EXPECT_THAT(GetMapDownloadError("BAY"), HasSubstr(c.Error)) << c.Name;
    EXPECT_EQ(GetInstalledMapVersion("bay"), "") << c.Name;
    EXPECT_EQ(GetMapState(GetMapList()[0]), EQVKMapState::Failed) << c.Name;
  }
}

TEST(QVKMapDownload, FileRequestsHaveLimitsFromTheCatalogue) {
  FMapRig rig;
  const FQVKMapEntry entry = rig.Serve("bay", "1", {true, 2, true});
  auto http = ServeOverHttp(rig);
  FQVKMapDownloadLimits limits;
  limits.MinTimeoutSeconds = 10.0f;
  // At one byte per second the time limit is the minimum plus the packed size: a file of 500
  // packed bytes would get 10 + 500 = 510 seconds.
  limits.TimeoutBytesPerSecond = 1;
  limits.LowSpeedBytesPerSecond = 7;
  limits.LowSpeedSeconds = 3.0f;
  SetMapDownloadLimits(limits);
  ASSERT_TRUE(StartMapDownload(entry));
  // The first request goes out inside StartMapDownload, before anything is delivered, and the
  // others wait for its answer.
  ASSERT_EQ(http->Sent.size(), 1u);
  const FQVKMapFile& first = entry.Files[0];
  const qvk::FHttpRequest& r = http->Sent[0];
  EXPECT_EQ(r.Url, "http://maps.test/" + MapFileRequestName("bay", first, 0, true));
  EXPECT_TRUE(r.Headers.empty());
  // The catalogue gives the size of the whole packed file and not of its pieces, so the first
  // piece may bring up to all of it.
  EXPECT_EQ(r.MaxBodyBytes, first.ZSize);
  EXPECT_FLOAT_EQ(r.TimeoutSeconds, 10.0f + static_cast<float>(first.ZSize));
  EXPECT_EQ(r.LowSpeedBytesPerSecond, 7);
  EXPECT_FLOAT_EQ(r.LowSpeedSeconds, 3.0f);
  ASSERT_NE(r.Cancel, nullptr);
  ASSERT_TRUE(FMapRig::RunDownload([&] { http->DeliverAll(); }));
  EXPECT_EQ(GetMapDownloadError("bay"), "");
  // The second piece may bring only what the first left of the file's size.
  const auto second = std::find_if(http->Sent.begin(), http->Sent.end(), [&](const auto& s) {
    return s.Url == "http://maps.test/" + MapFileRequestName("bay", first, 1, true);
  });
  ASSERT_NE(second, http->Sent.end());
  // If a file has 100 packed bytes and the first piece brought 60, the second may bring 40. The
  // limit must also stay above zero for the piece to be accepted.
  EXPECT_LT(second->MaxBodyBytes, first.ZSize);
  EXPECT_GT(second->MaxBodyBytes, 0);
}

// What an interrupted download left in the partial folder, and what the next start asks for.
TEST(QVKMapDownload, ResumingKeepsOnlyFilesThatPassTheirChecksAgain) {
  struct FCase {
    const char* Name;
    std::function<void(FMapRig&, const FQVKMapEntry&, const std::string& partial)> Leave;
    bool bHeaderAskedFor;
  };
  const auto copyHeader = [](FMapRig& rig, const FQVKMapEntry&, const std::string& partial) {
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, "header.json"),
                                   ReadText(rig.Other + "/sites/bay_2/header.json")));
  };
  const std::vector<FCase> cases = {
      {"WholeFileKept", copyHeader, false},
      {"SameSizeOtherBytes",
       [](FMapRig& rig, const FQVKMapEntry&, const std::string& partial) {
         std::string text = ReadText(rig.Other + "/sites/bay_2/header.json");
         // Changes one byte and keeps the length, so only the checksum can tell the file from a
         // good one. The choice between 'x' and 'y' makes sure that the byte really differs.
         text[1] = text[1] == 'x' ? 'y' : 'x';
         ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, "header.json"), text));
       },
       true},
      {"ShorterFile",
       [](FMapRig&, const FQVKMapEntry&, const std::string& partial) {
         ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, "header.json"), "{"));
       },
       true},
      {"LinkToAWholeCopy",
       [](FMapRig& rig, const FQVKMapEntry&, const std::string& partial) {
         // Read through the link, the bytes would pass both size and checksum. The file must still
         // be fetched, or the installed map would hold a link to a place outside it.
         ASSERT_EQ(::symlink((rig.Other + "/sites/bay_2/header.json").c_str(),
                             qvk::JoinPath(partial, "header.json").c_str()),
                   0);
       },
       true},
      {"Missing", [](FMapRig&, const FQVKMapEntry&, const std::string&) {}, true},
  };
  for (const FCase& c : cases) {
    FMapRig rig;
    const FQVKMapEntry entry = rig.Serve("bay", "2");
    const std::string partial = GetPartialFolder("bay");
    // The marker must name the version being downloaded, or the folder would be set aside instead
    // of resumed. Writing it also creates the partial folder that the link case needs.
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, ".version"), "2"));
    c.Leave(rig, entry, partial);
    auto http = ServeOverHttp(rig);
    ASSERT_TRUE(StartMapDownload(entry)) << c.Name;
    ASSERT_TRUE(FMapRig::RunDownload([&] { http->DeliverAll(); })) << c.Name;
    EXPECT_EQ(GetMapDownloadError("bay"), "") << c.Name;
    EXPECT_EQ(http->CountSent("/bay/header.json") > 0, c.bHeaderAskedFor) << c.Name;
    // The other files lie under grid/ and were not left behind, so they are requested once each
    // whatever happened to the header.
    EXPECT_EQ(http->CountSent("/bay/grid/"), static_cast<int32_t>(entry.Files.size()) - 1)
        << c.Name;
    const std::string installed = qvk::JoinPath(rig.Maps, "bay/header.json");
    FQVKMapEntry copy = entry;
    // The size is taken without following links, so a link put in place of the file would not pass
    // for it.
    EXPECT_EQ(qvk::FileSizeNoFollow(installed), FileNamed(copy, "header.json").Size) << c.Name;
    EXPECT_EQ(ReadText(installed), ReadText(rig.Other + "/sites/bay_2/header.json")) << c.Name;
  }
}

// An entry built in code has not been through ParseMapList, so StartMapDownload has to check ids,
// paths, sizes and piece counts itself before it creates anything.
TEST(QVKMapDownload, EntriesThatCannotBeDownloadedAreRefused) {
  FMapRig rig;
  const FQVKMapEntry good = rig.Serve("bay", "1");
  struct FCase {
    const char* Name;
    std::function<void(FQVKMapEntry&)> Change;
  };
  // Most changes go to the second file, so a check of the first one alone would miss them. 1 << 40
  // is 1099511627776 bytes, far over the 2147483647 that the catalogue allows, and 1000 pieces is
  // one more than its limit.
  const std::vector<FCase> cases = {
      {"NegativeSize", [](FQVKMapEntry& e) { e.Files[1].Size = -1; }},
      {"NegativeZSize", [](FQVKMapEntry& e) { e.Files[1].ZSize = -1; }},
      {"AbsurdSize", [](FQVKMapEntry& e) { e.Files[1].Size = int64_t{1} << 40; }},
      {"ClimbingPath", [](FQVKMapEntry& e) { e.Files[1].Path = "grid/../../x"; }},
      {"AbsolutePath", [](FQVKMapEntry& e) { e.Files[1].Path = "/tmp/x"; }},
      {"VersionFile", [](FQVKMapEntry& e) { e.Files[1].Path = ".version"; }},
      {"TooManyPieces", [](FQVKMapEntry& e) { e.Files[1].Parts = 1000; }},
      {"BadId", [](FQVKMapEntry& e) { e.Id = "_removed"; }},
      {"NoFiles", [](FQVKMapEntry& e) { e.Files.clear(); }},
  };
  for (const FCase& c : cases) {
    FQVKMapEntry entry = good;
    c.Change(entry);
    EXPECT_FALSE(StartMapDownload(entry)) << c.Name;
    EXPECT_FALSE(IsMapDownloadBusy()) << c.Name;
  }
  EXPECT_FALSE(qvk::PathExists(GetPartialFolder("bay")));

  // One download at a time: a second start changes nothing.
  auto http = ServeOverHttp(rig);
  // Held answers keep the download in flight, so the calls below meet a busy job.
  http->Hold("maps.test");
  ASSERT_TRUE(StartMapDownload(good));
  FQVKMapEntry other = good;
  other.Id = "other";
  EXPECT_FALSE(StartMapDownload(other));
  EXPECT_TRUE(IsDownloadingMap("BAY"));
  EXPECT_FALSE(IsDownloadingMap("other"));
  // While the job runs, its map cannot be removed and the maps folder cannot be changed, since
  // either would pull files away from under it.
  EXPECT_FALSE(RemoveMap("bay"));
  std::string error;
  EXPECT_FALSE(SetMapsFolder(rig.Other + "/Elsewhere", error));
  EXPECT_EQ(error, "wait for the download to finish first");
}

// A missing file must not be taken for a finished one just because zero bytes are expected. It is
// requested once and installed as an empty file.
TEST(QVKMapDownload, AZeroByteFileThatIsMissingIsAskedFor) {
  FMapRig rig;
  FQVKMapEntry entry = rig.Serve("bay", "1");
  FQVKMapFile empty;
  empty.Path = "empty.txt";
  entry.Files.push_back(empty);
  // Puts the empty file on the server. This has to come before ServeOverHttp, which scripts the
  // files it finds there.
  rig.SendAs("bay", empty, {});
  auto http = ServeOverHttp(rig);
  ASSERT_TRUE(StartMapDownload(entry));
  ASSERT_TRUE(FMapRig::RunDownload([&] { http->DeliverAll(); }));
  EXPECT_EQ(GetMapDownloadError("bay"), "");
  EXPECT_EQ(http->CountSent("/bay/empty.txt"), 1);
  EXPECT_EQ(qvk::FileSizeNoFollow(qvk::JoinPath(rig.Maps, "bay/empty.txt")), 0);
}

TEST(QVKMapDownload, APartialFolderOfAnotherVersionIsSetAside) {
  FMapRig rig;
  rig.Serve("bay", "2");
  const std::string partial = GetPartialFolder("bay");
  // The marker says version 1 while the server has version 2, so nothing in this folder may be
  // reused, not even a file with a matching name.
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, ".version"), "1"));
  ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, "header.json"), "old"));
  EXPECT_EQ(DownloadFirstMap(), "");
  const std::vector<std::string> removed =
      qvk::ListDirectories(qvk::JoinPath(rig.Maps, "_removed"));
  ASSERT_EQ(removed.size(), 1u);
  // The folder name ends in the date and time of the move, eight and six digits, so it can only be
  // matched by pattern.
  EXPECT_THAT(removed[0], ::testing::MatchesRegex("bay_partial_[0-9]{8}_[0-9]{6}"));
  // The old file went along unchanged instead of being deleted or mixed into the new download.
  EXPECT_EQ(ReadText(rig.Maps + "/_removed/" + removed[0] + "/header.json"), "old");
  EXPECT_EQ(GetInstalledMapVersion("bay"), "2");
}

TEST(QVKMapDownload, ACancelEndsTheJobAndKeepsWhatWasWritten) {
  FMapRig rig;
  const FQVKMapEntry entry = rig.Serve("bay", "1");
  // While a request is in flight: it is abandoned.
  auto http = ServeOverHttp(rig);
  http->Hold("maps.test");
  ASSERT_TRUE(StartMapDownload(entry));
  // The cancel raises the flag that the request in flight shares with the job. The job itself ends
  // while RunDownload runs, so the error is checked after that.
  CancelMapDownload();
  ASSERT_TRUE(http->Sent.back().Cancel->load());
  ASSERT_TRUE(FMapRig::RunDownload([&] { http->DeliverAll(); }));
  EXPECT_EQ(GetMapDownloadError("bay"), "Cancelled");
  EXPECT_EQ(GetMapState(entry), EQVKMapState::Failed);
  // The partial folder stays after a cancel, so the next start can resume from it.
  EXPECT_TRUE(qvk::DirectoryExists(GetPartialFolder("bay")));

  // While the first file is being checked (from disk it is read at once): it is still written.
  rig.UseCatalog(qvk::JoinPath(rig.Server, "maps.json"));
  ASSERT_TRUE(StartMapDownload(entry));
  // A new start clears the "Cancelled" left by the job before.
  EXPECT_EQ(GetMapDownloadError("bay"), "");
  CancelMapDownload();
  ASSERT_TRUE(FMapRig::RunDownload());
  EXPECT_EQ(GetMapDownloadError("bay"), "Cancelled");
  // The whole first file is there, so a later start can check it and keep it. The map was still
  // not installed.
  EXPECT_EQ(qvk::FileSizeNoFollow(qvk::JoinPath(GetPartialFolder("bay"), entry.Files[0].Path)),
            entry.Files[0].Size);
  EXPECT_EQ(GetInstalledMapVersion("bay"), "");
}

TEST(QVKMapDownload, OneCaseRuleOnDisk) {
  FMapRig rig;
  // header.json makes the folder count as an installed map; with the version file alone it would
  // have no version.
  ASSERT_TRUE(qvk::WriteTextFile(rig.Maps + "/sfbay/header.json", "{}"));
  ASSERT_TRUE(
      qvk::WriteTextFile(rig.Maps + "/sfbay/map_version.json", MapVersionJson("sfbay", "1")));
  EXPECT_EQ(GetInstalledMapVersion("SFBay"), "1");
  EXPECT_EQ(ResolveSitePath("Data/SFBAY"), rig.Maps + "/sfbay");
  const FQVKMapEntry entry = rig.Serve("SFBay", "2");
  EXPECT_EQ(GetMapState(entry), EQVKMapState::UpdateAvailable);
  EXPECT_EQ(DownloadFirstMap(), "");
  // The update takes over the existing folder's spelling. A second folder named SFBay would leave
  // two copies of one map on a file system that tells case apart.
  EXPECT_EQ(qvk::ListDirectories(rig.Maps), (std::vector<std::string>{"_removed", "sfbay"}));
  EXPECT_EQ(GetInstalledMapVersion("sfbay"), "2");
  EXPECT_EQ(GetMapState(entry), EQVKMapState::Installed);
}

// True when the two folders lie on different file systems.
bool OnOtherFileSystems(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  // If either folder cannot be read the answer is false, and the test below is skipped.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

// A rename cannot cross file systems, so the new version has to be copied to its place. If the
// copy fails, the old map must come back.
TEST(QVKMapDownload, AnUpdateOnAnotherFileSystemIsCopiedOrPutBack) {
  if (!qvk::DirectoryExists("/dev/shm") || !OnOtherFileSystems("/dev/shm", "/tmp")) {
    GTEST_SKIP() << "no second file system to install across";
  }
  for (const bool bCopyFails : {false, true}) {
    FMapRig rig("/dev/shm");
    // Version 1 was installed in the project's data folder, on the other file system.
    rig.Serve("bay", "1");
    ASSERT_EQ(DownloadFirstMap(), "");
    const std::string data = qvk::JoinPath(rig.Root, "Data/bay");
    // Moves version 1 out of the maps folder into the project's data folder, so that the update
    // has to be installed there.
    ASSERT_TRUE(PutMapFolderInPlace(qvk::JoinPath(rig.Maps, "bay"), data));
    ASSERT_EQ(GetMapFolder("bay"), data);
    const auto before = FMapRig::Contents(data);

    rig.Catalog.clear();
    rig.Serve("bay", "2");
    if (bCopyFails) {
      // Something in the download that no copy can take across.
      const std::string partial = GetPartialFolder("bay");
      // Without a matching marker the partial folder would be set aside together with the pipe,
      // and the copy would succeed.
      ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(partial, ".version"), "2"));
      // A named pipe is neither a file nor a folder, so the copy stops at it after the old map has
      // been moved aside.
      ASSERT_EQ(::mkfifo(qvk::JoinPath(partial, "pipe").c_str(), 0600), 0);
    }
    const std::string error = DownloadFirstMap();
    if (bCopyFails) {
      EXPECT_EQ(error, "could not put the map in place");
      EXPECT_EQ(FMapRig::Contents(data), before);
      EXPECT_EQ(GetInstalledMapVersion("bay"), "1");
      EXPECT_TRUE(qvk::DirectoryExists(GetPartialFolder("bay")));
      // The copy is built beside its target under the .installing name, and a failed one must
      // leave nothing behind. The download stays in the partial folder.
      EXPECT_FALSE(qvk::PathExists(data + ".installing"));
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(GetInstalledMapVersion("bay"), "2");
      EXPECT_FALSE(qvk::PathExists(GetPartialFolder("bay")));
      // The old copy is set aside next to where it was installed, under Data, and not in the maps
      // folder on the other file system.
      const auto removed = qvk::ListDirectories(qvk::JoinPath(rig.Root, "Data/_removed"));
      ASSERT_EQ(removed.size(), 1u);
      EXPECT_EQ(FMapRig::Contents(rig.Root + "/Data/_removed/" + removed[0]), before);
    }
  }
}

TEST(QVKInstalledMaps, RemovedCopiesAreSetAsideCountedAndCleanedUp) {
  FMapRig rig;
  rig.Serve("bay", "1");
  ASSERT_EQ(DownloadFirstMap(), "");
  EXPECT_TRUE(IsAnyMapInstalled());
  const int64_t size = GetInstalledMapsSize();
  EXPECT_GT(size, 0);
  // Neither a partial download nor the removed copies count as installed.
  ASSERT_TRUE(qvk::WriteTextFile(rig.Maps + "/other.partial/header.json", "{}"));
  EXPECT_EQ(GetInstalledMapsSize(), size);

  // The folder of removed copies is not a map id and cannot be removed as if it were one. An id
  // that is not installed is refused too.
  EXPECT_FALSE(RemoveMap("_removed"));
  EXPECT_FALSE(RemoveMap("nothing"));
  ASSERT_TRUE(RemoveMap("bay"));
  EXPECT_EQ(GetInstalledMapVersion("bay"), "");
  EXPECT_FALSE(IsAnyMapInstalled());
  EXPECT_EQ(GetInstalledMapsSize(), 0);
  // A second removal within the same second keeps the first copy.
  ASSERT_EQ(DownloadFirstMap(), "");
  ASSERT_TRUE(RemoveMap("bay"));
  const FQVKRemovedMaps removed = GetRemovedMaps();
  EXPECT_EQ(removed.Copies, 2);
  // The same map was downloaded and removed twice, so the two copies together hold exactly twice
  // its size.
  EXPECT_EQ(removed.Bytes, 2 * size);

  FQVKRemovedMaps cleaned;
  std::string error;
  // `cleaned` reports what was deleted, and it must agree with the count taken just before.
  ASSERT_TRUE(CleanUpRemovedMaps(cleaned, error)) << error;
  EXPECT_EQ(cleaned.Copies, 2);
  EXPECT_EQ(cleaned.Bytes, 2 * size);
  EXPECT_EQ(GetRemovedMaps().Copies, 0);
  // Cleaning up touches removed copies, not a partial download that may still be resumed.
  EXPECT_TRUE(qvk::DirectoryExists(rig.Maps + "/other.partial"));
}

TEST(QVKInstalledMaps, VersionsOfInstalledFolders) {
  FMapRig rig;
  // A folder with header.json counts as installed even if its version file is missing, cannot be
  // read or names no version; it is then called "local".
  const struct {
    const char* Folder;
    const char* VersionFile; // null: none
    const char* Version;
  } cases[] = {
      {"plain", nullptr, "local"},
      {"broken", "{\"version\": ", "local"},
      {"empty", "{\"version\": \"\"}", "local"},
      {"set", "{\"id\": \"set\", \"version\": \"7b\"}", "7b"},
  };
  for (const auto& c : cases) {
    const std::string folder = qvk::JoinPath(rig.Maps, c.Folder);
    ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(folder, "header.json"), "{}"));
    if (c.VersionFile != nullptr) {
      ASSERT_TRUE(qvk::WriteTextFile(qvk::JoinPath(folder, "map_version.json"), c.VersionFile));
    }
    EXPECT_EQ(GetInstalledMapVersion(c.Folder), c.Version) << c.Folder;
  }
  // Without header.json the folder is not a map, so the version in its file is ignored and the
  // answer is empty.
  ASSERT_TRUE(qvk::WriteTextFile(rig.Maps + "/nohead/map_version.json", "{\"version\": \"1\"}"));
  EXPECT_EQ(GetInstalledMapVersion("nohead"), "");
  FQVKMapEntry entry;
  entry.Id = "plain";
  entry.Version = "9";
  // A "local" map counts as installed whatever version the catalogue has, so no update is offered
  // that would replace it.
  EXPECT_EQ(GetMapState(entry), EQVKMapState::Installed);
  // Quotes and backslashes in a version are escaped, which keeps the written file readable as
  // JSON.
  EXPECT_EQ(MapVersionJson("a", "q\"\\"), "{\"id\": \"a\", \"version\": \"q\\\"\\\\\"}\n");
}

TEST(QVKInstalledMaps, ChoosingTheMapsFolder) {
  FMapRig rig;
  const std::string wanted = rig.Other + "/Chosen";
  struct FCase {
    std::string Text;
    bool bOk;
    std::string Stored; // or the error
  };
  // Relative paths, drive letters and network names are not full paths here and are refused before
  // anything is created. Blanks and quotes around a path are dropped. An empty text selects the
  // default folder, and so does that folder's own path in another case; both are stored as an
  // empty setting.
  const std::vector<FCase> cases = {
      {"Maps", false, "give the full path, for example /mnt/data/Quorvan/Maps"},
      {"D:\\Quorvan\\Maps", false, "give the full path, for example /mnt/data/Quorvan/Maps"},
      {"\\\\server\\maps", false, "give the full path, for example /mnt/data/Quorvan/Maps"},
      {"\\maps", false, "give the full path, for example /mnt/data/Quorvan/Maps"},
      {"/proc/qvk_no_such/Maps", false, "that folder can't be created"},
      {"/proc/self", false, "that folder can't be written to"},
      {"  \"" + wanted + "\"  ", true, wanted},
      {"", true, ""},
      {rig.Other + "/appdata/quorvan/MAPS", true, ""},
  };
  for (const FCase& c : cases) {
    // Writing a known value first shows that a refused folder leaves the setting as it was.
    ASSERT_TRUE(qvk::Config::SetString("MapsFolder", "before"));
    std::string error;
    EXPECT_EQ(SetMapsFolder(c.Text, error), c.bOk) << c.Text;
    if (c.bOk) {
      // The "?" stands for a missing setting, which tells it apart from one stored as an empty
      // text.
      EXPECT_EQ(qvk::Config::GetString("MapsFolder").value_or("?"), c.Stored) << c.Text;
      // The file written to try out the folder must be gone again afterwards.
      EXPECT_FALSE(qvk::PathExists(wanted + "/.qvk_write_test"));
    } else {
      EXPECT_EQ(error, c.Stored) << c.Text;
      EXPECT_EQ(qvk::Config::GetString("MapsFolder").value_or("?"), "before") << c.Text;
    }
  }
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  // Nothing here has created this folder, yet its free space must be known, so that it can be
  // shown before the first download.
  qvk::Paths::SetMapsDirOverride(rig.Other + "/not/yet/there");
  EXPECT_TRUE(GetMapsFolderFreeSpace(freeBytes, totalBytes));
  EXPECT_GT(totalBytes, 0u);
}

} // namespace
