/*
 * Exercises the component that keeps a small window of map image chunks around the camera and
 * draws them into one texture. A test scripts answers on the fake transport, then calls
 * TickComponent with a camera position, which places the window, reads cached files and sends
 * requests for what is still missing. DeliverAll then runs the completions, which put a chunk into
 * Chunks and the cache folder or mark it in Failed. ReadyChunks is read after a tick, so a
 * delivery needs one more tick before it shows there. Make has to run before a case that needs
 * empty state, but files in the cache folder survive it.
 */
#include "Web/QVKDetailImagery.h"
#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKJpeg.h"
#include "Platform/Http/QVKFakeHttp.h"
#include "Platform/Tasks/QVKTasks.h"

#include "Core/QVKTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvk::test {
namespace {

// Keeps the last value set under each name, so a test can read what the component sent, or plant a
// value beforehand to prove that it gets overwritten.
class FRecordingMaterial : public IQVKDetailMaterial {
public:
  std::map<std::string, float> Scalars;
  std::map<std::string, std::array<float, 4>> Vectors;
  std::shared_ptr<const FQVKDetailTarget> Detail;
  void SetScalar(const std::string& name, float value) override { Scalars[name] = value; }
  void SetVector(const std::string& name, const std::array<float, 4>& value) override {
    Vectors[name] = value;
  }
  void SetDetailTexture(const std::string& name,
                        std::shared_ptr<const FQVKDetailTarget> target) override {
    // Textures set under another name are ignored, so Detail stays null unless the expected name
    // is used.
    if (name == "Detail") {
      Detail = std::move(target);
    }
  }
};

// Makes a solid square image. JPEG is lossy, so a decoded red of 250 may come back slightly
// different and tests compare it with a threshold.
std::string JpegOf(int32_t side, uint8_t red) {
  FImageRGBA8 image;
  image.Width = side;
  image.Height = side;
  for (int32_t i = 0; i < side * side; ++i) {
    image.Pixels.insert(image.Pixels.end(), {red, 20, 20, 255});
  }
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(EncodeJpeg(image, bytes));
  return std::string(bytes.begin(), bytes.end());
}

// bSucceeded is true whatever the status, because it stands for a completed transfer; a 500 built
// here is an answer that arrived and still has to be rejected.
FHttpResponse ImageAnswer(std::string body, int32_t status = 200, const char* type = "image/jpeg") {
  FHttpResponse response;
  response.bSucceeded = true;
  response.Status = status;
  response.Headers = {{"Content-Type", type}};
  response.Body = std::move(body);
  return response;
}

// A map of 4 x 4 chunks of 100 m with 4-pixel chunk images and a window of 2 x 2 chunks.
class FDetailImageryTest : public ::testing::Test {
protected:
  FTestFolder Folder;
  std::shared_ptr<FFakeHttpTransport> Http = std::make_shared<FFakeHttpTransport>();
  std::shared_ptr<FRecordingMaterial> Material = std::make_shared<FRecordingMaterial>();
  std::unique_ptr<UQVKDetailImagery> Imagery = std::make_unique<UQVKDetailImagery>();

  void SetUp() override {
    GameThread::SetCurrentAsGameThread();
    SetServiceBaseOverride("http://127.0.0.1:9");
    Make(2);
  }
  // A fresh component and transport; the cache folder stays.
  void Make(int32_t windowChunks) {
    // Material is not replaced, so values recorded by an earlier component remain. The sizes are
    // set before Setup, which creates the texture from them: 2 chunks of 4 pixels give a width of
    // 8.
    Http = std::make_shared<FFakeHttpTransport>();
    Imagery = std::make_unique<UQVKDetailImagery>();
    Imagery->ChunkMeters = 100.f;
    Imagery->ChunkPixels = 4;
    Imagery->WindowChunks = windowChunks;
    Imagery->CacheFolder = Folder.Path("ImageryCache");
    Imagery->Transport = Http;
    Imagery->Setup(Material, 550000.0, 4180000.0, 400.0, 400.0, 20.f);
    Imagery->bEnabled = true;
  }
  // The override outlives the fixture object, so it is cleared here to keep it from reaching later
  // tests in the same process.
  void TearDown() override { SetServiceBaseOverride(""); }

  // The camera over the map point (x east, y south) in metres, at a height in metres.
  static std::optional<std::array<double, 3>> Camera(double x, double y, double heightM = 1000) {
    // Converts metres to centimetres around an origin 10 m in from the map's corner: (150, 150) at
    // 1000 m becomes {14000, 14000, 100000}.
    return std::array<double, 3>{(x - 10.0) * 100.0, (y - 10.0) * 100.0, heightM * 100.0};
  }
  // Writes to the path the current component would read, so it has to be called after Make.
  void SaveChunkFile(FQVKChunkKey key, const std::string& bytes) {
    ASSERT_TRUE(
        WriteBinaryFile(Imagery->ChunkCachePath(key),
                        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  }
  std::string ChunkFile(FQVKChunkKey key) const {
    std::vector<uint8_t> bytes;
    // The read result is not checked: a missing file should leave the string empty, and the
    // caller's comparison then fails.
    ReadBinaryFile(Imagery->ChunkCachePath(key), bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  // The window image's red at the centre of a window square.
  int32_t RedAt(int32_t squareX, int32_t squareY) const {
    const FQVKDetailTarget& target = *Imagery->DetailRT;
    // Skips whole rows, then pixels, then multiplies by 4 bytes per pixel. Square (1, 1) in the
    // 8-pixel image is pixel (6, 6), so the index is (6 * 8 + 6) * 4 = 216, and the first byte
    // there is red.
    const size_t at = ((static_cast<size_t>(squareY) * 4 + 2) * target.Width + squareX * 4 + 2) * 4;
    return target.Pixels[at];
  }
};

TEST_F(FDetailImageryTest, AsksForTheWindowNearestFirstWithTheChunksBox) {
  EXPECT_EQ(Material->Detail, Imagery->DetailRT);
  EXPECT_EQ(Imagery->DetailRT->Width, 8);
  // Chunk (1, 1); with half a window of 1 the window starts at (0, 0).
  Imagery->TickComponent(Camera(150, 150));
  EXPECT_TRUE(Imagery->bActive);
  EXPECT_EQ(Imagery->WindowX, 0);
  EXPECT_EQ(Imagery->WindowY, 0);
  ASSERT_EQ(Http->Sent.size(), 4u);
  // The nearest chunk comes first. Chunk rows count south from the north edge, so row 1 covers
  // 4180000 - 200 to 4180000 - 100, while column 1 covers 550000 + 100 to 550000 + 200.
  EXPECT_EQ(Http->Sent[0].Url,
            "http://127.0.0.1:9/arcgis/rest/services/USGSImageryOnly/MapServer/export?bbox="
            "550100.0,4179800.0,550200.0,4179900.0&bboxSR=26910&imageSR=26910&size=4,4&format=jpg"
            "&f=image");
  ASSERT_NE(FindHttpHeader(Http->Sent[0].Headers, "User-Agent"), nullptr);
  EXPECT_FLOAT_EQ(Http->Sent[0].TimeoutSeconds, 60.f);
  // The name holds the chunk's west and north edges plus its size in metres and pixels, so files
  // made with other settings do not collide in the folder.
  EXPECT_EQ(Imagery->ChunkCachePath({1, 1}),
            JoinPath(Folder.Path("ImageryCache"), "550100_4179900_100m_4px.jpg"));
  EXPECT_EQ(Material->Scalars["DetailOn"], 1.f);
  // The window spans 200 m of a 400 m map, which gives the 0.5 values.
  EXPECT_EQ(Material->Vectors["DetailRect"], (std::array<float, 4>{0.f, 0.f, 0.5f, 0.5f}));
  // Nothing is asked twice while in flight.
  Imagery->TickComponent(Camera(150, 150));
  EXPECT_EQ(Http->Sent.size(), 4u);
  EXPECT_EQ(Imagery->ReadyChunks, 0);
}

TEST_F(FDetailImageryTest, ChunksOffTheMapCountAsReady) {
  Imagery->TickComponent(Camera(20, 20)); // chunk (0, 0): window from (-1, -1)
  // Squares (-1, -1), (0, -1) and (-1, 0) lie outside the map and have nothing to load, which
  // leaves chunk (0, 0) as the one request.
  EXPECT_EQ(Imagery->ReadyChunks, 3);
  EXPECT_EQ(Http->Sent.size(), 1u);
}

TEST_F(FDetailImageryTest, IsOffWhenDisabledHighOrFarOffTheMap) {
  struct FCase {
    const char* Name;
    bool bEnabled;
    std::optional<std::array<double, 3>> Camera;
  };
  // The limits themselves count as off. South is measured from the far edge: 400 m of map plus
  // 2000 m gives y = 2400.
  const std::vector<FCase> cases = {
      {"disabled", false, Camera(150, 150)},
      {"exactly at the height", true, Camera(150, 150, 4000)},
      {"exactly 2000 m west", true, Camera(-2000, 150)},
      {"exactly 2000 m south", true, Camera(150, 2400)},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Imagery->bEnabled = c.bEnabled;
    // Both values are forced on before each case, so the checks prove that the tick switches them
    // off and do not just see a leftover.
    Material->Scalars["DetailOn"] = 1.f;
    Imagery->bActive = true;
    Imagery->TickComponent(c.Camera);
    EXPECT_FALSE(Imagery->bActive);
    EXPECT_EQ(Material->Scalars["DetailOn"], 0.f);
  }
  EXPECT_TRUE(Http->Sent.empty());
}

TEST_F(FDetailImageryTest, AGoodAnswerIsStoredDrawnAndCached) {
  const std::string jpeg = JpegOf(4, 250);
  // Only the box of chunk (1, 1) gets an image, so the other three squares keep the clear colour.
  Http->Answer("bbox=550100.0,4179800.0", ImageAnswer(jpeg));
  Imagery->TickComponent(Camera(150, 150));
  Http->DeliverAll();
  ASSERT_EQ(Imagery->Chunks.count({1, 1}), 1u);
  // The cache holds the received bytes exactly, not a re-encoded image.
  EXPECT_EQ(ChunkFile({1, 1}), jpeg);
  EXPECT_GT(RedAt(1, 1), 230);
  EXPECT_EQ(RedAt(0, 0), 255) << "the clear colour where no chunk is";
  // This is the green byte of the first pixel. The clear colour has 0 there and the test images
  // have 20, so the two can be told apart.
  EXPECT_EQ(Imagery->DetailRT->Pixels[1], 0);
  Imagery->TickComponent(Camera(150, 150));
  EXPECT_EQ(Imagery->ReadyChunks, 1);
}

TEST_F(FDetailImageryTest, BadAnswersFailUntilTheWindowMovesAndAreNeverCached) {
  const std::string good = JpegOf(4, 250);
  const std::string big = JpegOf(64, 250);
  struct FCase {
    const char* Name;
    FHttpResponse Response;
  };
  FHttpResponse refused;
  refused.Error = "The connection was refused.";
  const std::vector<FCase> cases = {
      {"no connection", refused},
      {"status 500", ImageAnswer(good, 500)},
      {"an HTML page with 200", ImageAnswer("<html>busy</html>", 200, "text/html")},
      {"a cut image", ImageAnswer(good.substr(0, good.size() / 2))},
      {"no image at all", ImageAnswer("GIF89a")},
      {"far larger than a chunk", ImageAnswer(big)},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh component starts with empty Chunks and Failed and a send count of zero, so the
    // counts below belong to this case alone.
    Make(2);
    Http->Answer("export", c.Response);
    Imagery->TickComponent(Camera(150, 150));
    Http->DeliverAll();
    EXPECT_TRUE(Imagery->Chunks.empty());
    EXPECT_EQ(Imagery->Failed.size(), 4u);
    EXPECT_FALSE(FileExists(Imagery->ChunkCachePath({1, 1})));
    Imagery->TickComponent(Camera(150, 150));
    EXPECT_EQ(Http->Sent.size(), 4u) << "failed chunks wait";
    // One chunk east: the window moves and every chunk is tried again.
    Imagery->TickComponent(Camera(250, 150));
    // The window moves from (0, 0) to (1, 0). Chunks (1, 0) and (1, 1) are in both windows and are
    // asked for again, so their failure marks did not outlive the move: 4 + 4 = 8.
    EXPECT_EQ(Http->Sent.size(), 8u);
  }
}

TEST_F(FDetailImageryTest, ACacheFileThatDoesNotDecodeIsDownloadedAgain) {
  const std::string good = JpegOf(4, 250);
  struct FCase {
    const char* Name;
    std::string File;
  };
  const std::vector<FCase> cases = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"an error page", "<html>oops</html>"},
      {"too large", JpegOf(64, 250)},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Make(2);
    // Overwrites the good file that the previous case left in the shared cache folder.
    SaveChunkFile({1, 1}, c.File);
    Http->Answer("export", ImageAnswer(good));
    Imagery->TickComponent(Camera(150, 150));
    // A bad file is not a failed chunk: the download is sent in the same tick, without waiting for
    // the window to move.
    EXPECT_EQ(Imagery->Failed.count({1, 1}), 0u);
    EXPECT_EQ(Http->CountSent("bbox=550100.0,4179800.0"), 1);
    Http->DeliverAll();
    EXPECT_EQ(Imagery->Chunks.count({1, 1}), 1u);
    EXPECT_EQ(ChunkFile({1, 1}), good) << "the bad file is replaced";
  }
}

TEST_F(FDetailImageryTest, ChunkFilesAreReplacedThroughATemporaryName) {
  // A chunk file that is a link is replaced, never written through.
  const std::string outside = Folder.Path("outside.jpg");
  ASSERT_TRUE(WriteTextFile(outside, "keep me"));
  MakeDirectories(Folder.Path("ImageryCache"));
  // The link's target is no image, so the cached read fails and a download follows, which then has
  // to write at the link's path.
  std::filesystem::create_symlink(outside, Imagery->ChunkCachePath({1, 1}));
  const std::string good = JpegOf(4, 250);
  Http->Answer("export", ImageAnswer(good));
  Imagery->TickComponent(Camera(150, 150));
  Http->DeliverAll();
  std::string kept;
  ASSERT_TRUE(ReadTextFile(outside, kept));
  EXPECT_EQ(kept, "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(Imagery->ChunkCachePath({1, 1})));
  EXPECT_EQ(ChunkFile({1, 1}), good);
  // No temporary file may remain once the download has been stored.
  for (const std::string& name : ListFiles(Folder.Path("ImageryCache"))) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST_F(FDetailImageryTest, AtMostFourChunksComeFromDiskInATick) {
  Make(4);
  for (const FQVKChunkKey key : {FQVKChunkKey{2, 2}, FQVKChunkKey{1, 2}, FQVKChunkKey{2, 1},
                                 FQVKChunkKey{3, 2}, FQVKChunkKey{2, 3}, FQVKChunkKey{0, 0}}) {
    SaveChunkFile(key, JpegOf(4, 200));
  }
  Imagery->TickComponent(Camera(250, 250)); // chunk (2, 2), window (0, 0) to (3, 3)
  // Six files exist, but one tick loads four: the camera's own chunk and three of its four direct
  // neighbours. That leaves 16 - 4 = 12 chunks of the window missing, of which six are requested
  // at once.
  EXPECT_EQ(Imagery->Chunks.size(), 4u);
  EXPECT_EQ(Imagery->Chunks.count({2, 2}), 1u);
  EXPECT_EQ(Imagery->Chunks.count({0, 0}), 0u) << "the farthest file waits for a download";
  EXPECT_EQ(Http->Sent.size(), 6u) << "as many downloads as may be open";
}

TEST_F(FDetailImageryTest, TheLeastRecentlyUsedChunkIsEvicted) {
  // Four chunks arrive for three places. Requests go out nearest first, so the camera's chunk (1,
  // 1) arrives first and is the oldest when the fourth comes in.
  Imagery->MaxCachedChunks = 3;
  Http->Answer("export", ImageAnswer(JpegOf(4, 250)));
  Imagery->TickComponent(Camera(150, 150));
  Http->DeliverAll();
  EXPECT_EQ(Imagery->Chunks.size(), 3u);
  EXPECT_EQ(Imagery->Chunks.count({1, 1}), 0u) << "the first to arrive goes first";
}

TEST_F(FDetailImageryTest, AnAnswerAfterTheComponentIsGoneIsDropped) {
  Http->Answer("export", ImageAnswer(JpegOf(4, 250)));
  Http->Hold("export");
  Imagery->TickComponent(Camera(150, 150));
  // The held answers still have their completions when the component is destroyed. All four run
  // afterwards and must not touch it.
  Imagery.reset();
  Http->Release("export");
  EXPECT_EQ(Http->DeliverAll(), 4);
}

TEST(DetailImageryFrame, TheCameraIsTakenIntoTheSiteActorsFrame) {
  struct FCase {
    const char* Name;
    std::array<double, 3> Translation;
    std::array<double, 3> Scale;
    std::array<double, 3> Local;
  };
  // The translation is subtracted first, then the scale divided out: moved gives 1000 - 100 = 900
  // and 2000 + 200 = 2200, scaled gives 300 / 0.5 = 600. A scale near zero yields 0 instead of a
  // huge quotient. The values divide exactly, so plain equality works.
  const std::vector<FCase> cases = {
      {"placed at the origin", {0, 0, 0}, {1, 1, 1}, {1000, 2000, 300}},
      {"moved", {100, -200, 50}, {1, 1, 1}, {900, 2200, 250}},
      {"scaled", {0, 0, 0}, {2, 4, 0.5}, {500, 500, 600}},
      {"a flattened axis", {0, 0, 0}, {1, 1, 1e-9}, {1000, 2000, 0}},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(UQVKDetailImagery::ToSiteFrame({1000, 2000, 300}, c.Translation, c.Scale), c.Local);
  }
}

} // namespace
} // namespace qvk::test
