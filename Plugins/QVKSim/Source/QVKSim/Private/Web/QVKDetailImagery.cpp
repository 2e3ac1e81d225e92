/*
 * Shows sharp aerial imagery around a low camera through a square window of map chunks that
 * follows it. Setup must run first, since it makes the target that the chunks are drawn into;
 * until then a tick does nothing. Each tick places the window, lists its missing chunks, and takes
 * them from the disk cache or requests them. Both ways end in AddChunk, which decodes, remembers
 * and draws a chunk. The sets of loaded, requested and failed chunks keep a tick from asking
 * twice.
 */
#include "Web/QVKDetailImagery.h"

#include "Web/QVKServiceAddresses.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKJpeg.h"
#include "Platform/Core/QVKPaths.h"
#include "Platform/Core/QVKText.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Magenta shows where the window has no chunk.
constexpr std::array<uint8_t, 4> ClearColour = {255, 0, 255, 255};
// Beyond each edge of the map the camera may stray this far and still see imagery, m.
constexpr double EdgeMarginM = 2000.0;

// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
int32_t RoundHalfUp(double value) {
  return static_cast<int32_t>(std::floor(value + 0.5));
}

} // namespace

// Raises Version, as Draw does; View passes it on, so a holder of the image can tell that the
// texels changed.
void FQVKDetailTarget::Clear(const std::array<uint8_t, 4>& rgba) {
  for (size_t i = 0; i + 3 < Pixels.size(); i += 4) {
    std::copy(rgba.begin(), rgba.end(), Pixels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  ++Version;
}

void FQVKDetailTarget::Draw(const qvk::FImageRGBA8& image, int32_t x, int32_t y, int32_t w,
                            int32_t h) {
  if (image.Width <= 0 || image.Height <= 0 || w <= 0 || h <= 0 ||
      image.Pixels.size() < static_cast<size_t>(image.Width) * image.Height * 4) {
    return;
  }
  // Only the target rows are clipped. The source row still counts from y, so an image that hangs
  // over the edge is cut, not shifted.
  for (int32_t row = std::max(0, y); row < std::min(Height, y + h); ++row) {
    // Takes the nearest source row at or before the exact position: a 512-row image drawn 256 high
    // reads row 20 for row 10. The product is formed in 64 bits so that it cannot overflow.
    const int64_t sourceRow = static_cast<int64_t>(row - y) * image.Height / h;
    for (int32_t col = std::max(0, x); col < std::min(Width, x + w); ++col) {
      const int64_t sourceCol = static_cast<int64_t>(col - x) * image.Width / w;
      const size_t from = (static_cast<size_t>(sourceRow) * image.Width + sourceCol) * 4;
      const size_t to = (static_cast<size_t>(row) * Width + col) * 4;
      std::copy_n(image.Pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                  Pixels.begin() + static_cast<std::ptrdiff_t>(to));
      // The copy above takes three channels only; alpha is always made opaque.
      Pixels[to + 3] = 255;
    }
  }
  ++Version;
}

uint64_t FQVKDetailTarget::NewId() {
  // Apart from the ids of other images the view draws.
  static std::atomic<uint64_t> next{0x5156'4B44'0000'0000ull};
  return ++next;
}

qvk::FCanvasImage FQVKDetailTarget::View() const {
  qvk::FCanvasImage view;
  view.Id = Id;
  view.Version = Version;
  view.Width = static_cast<uint32_t>(Width);
  view.Height = static_cast<uint32_t>(Height);
  view.Format = qvk::ECanvasImageFormat::RGBA8;
  // A view over Pixels, not a copy, so the target must outlive it and must not be resized
  // meanwhile.
  view.Texels = std::as_bytes(std::span(Pixels));
  return view;
}

// Undoes translation and scale only, not rotation: world 1500 with translation 500 and scale 2
// gives 500. An axis with almost no scale gives 0 instead of a division by zero.
std::array<double, 3> UQVKDetailImagery::ToSiteFrame(const std::array<double, 3>& world,
                                                     const std::array<double, 3>& translation,
                                                     const std::array<double, 3>& scale) {
  std::array<double, 3> local{};
  for (size_t axis = 0; axis < 3; ++axis) {
    local[axis] =
        std::abs(scale[axis]) <= 1e-8 ? 0.0 : (world[axis] - translation[axis]) / scale[axis];
  }
  return local;
}

void UQVKDetailImagery::Setup(std::shared_ptr<IQVKDetailMaterial> material, double originX,
                              double originY, double extentX, double extentY, float pixelSize) {
  MID = std::move(material);
  Origin = {originX, originY};
  Extent = {extentX, extentY};
  PixelSize = pixelSize;
  // Multiplied in 64 bits, so that large settings cannot overflow before the size test below.
  const int64_t side = static_cast<int64_t>(std::max(WindowChunks, 1)) * std::max(ChunkPixels, 1);
  DetailRT = std::make_shared<FQVKDetailTarget>();
  // A square above 16384 pixels would not fit any texture; the settings are then unusable.
  if (side <= 16384) {
    DetailRT->Width = static_cast<int32_t>(side);
    DetailRT->Height = static_cast<int32_t>(side);
    DetailRT->Pixels.resize(static_cast<size_t>(side * side * 4));
  }
  DetailRT->Clear(ClearColour);
  if (MID) {
    MID->SetDetailTexture("Detail", DetailRT);
    // The detail stays hidden until a tick has placed a window.
    MID->SetScalar("DetailOn", 0.f);
  }
  // A folder chosen before Setup is kept.
  if (CacheFolder.empty()) {
    CacheFolder = qvk::JoinPath(qvk::JoinPath(qvk::Paths::SavedDir(), "QVK"), "ImageryCache");
  }
  qvk::MakeDirectories(CacheFolder);
}

// The new material gets only the texture here; DetailRect and DetailOn follow from the next tick
// that has a camera.
void UQVKDetailImagery::SetMaterial(std::shared_ptr<IQVKDetailMaterial> material) {
  MID = std::move(material);
  if (MID && DetailRT) {
    MID->SetDetailTexture("Detail", DetailRT);
  }
}

// Needs a material, which the tick checks before calling. Loaded chunks and the window position
// stay, so coming back to the same place needs no new download.
void UQVKDetailImagery::TurnOff() {
  bActive = false;
  MID->SetScalar("DetailOn", 0.f);
}

void UQVKDetailImagery::TickComponent(const std::optional<std::array<double, 3>>& cameraLocalCm) {
  if (!MID || !DetailRT || !cameraLocalCm) {
    return;
  }
  const auto& camera = *cameraLocalCm;
  // The camera is given in centimetres and the limits are in metres, hence the factor 0.01.
  if (!bEnabled || camera[2] * 0.01 >= ActivateHeightM) {
    TurnOff();
    return;
  }
  const double x = camera[0] * 0.01 + PixelSize / 2.0;
  const double y = camera[1] * 0.01 + PixelSize / 2.0;
  // Written as "not inside" so that a NaN position, which fails every comparison, also turns the
  // detail off. The chunk size must be above zero because it is a divisor below.
  if (!(x > -EdgeMarginM && y > -EdgeMarginM && x < Extent[0] + EdgeMarginM &&
        y < Extent[1] + EdgeMarginM) ||
      !(ChunkMeters > 0.f) || WindowChunks <= 0 || ChunkPixels <= 0) {
    TurnOff();
    return;
  }
  bActive = true;
  // Floor, not a plain cast: with 100 m chunks, x = -10 lies in chunk -1, while a cast would give
  // 0.
  const int32_t cx = static_cast<int32_t>(std::floor(x / ChunkMeters));
  const int32_t cy = static_cast<int32_t>(std::floor(y / ChunkMeters));
  // With 5 chunks a side and the camera in chunk 7, the window covers 5 to 9.
  const int32_t half = WindowChunks / 2;
  if (cx - half != WindowX || cy - half != WindowY) {
    WindowX = cx - half;
    WindowY = cy - half;
    bWindowDirty = true;
    // A failed chunk is left alone while the window stands still, which avoids a request on every
    // tick; a move gives it another chance.
    Failed.clear();
  }
  ReadyChunks = 0;
  std::vector<FQVKChunkKey> wanted;
  for (int32_t Y = WindowY; Y < WindowY + WindowChunks; ++Y) {
    for (int32_t X = WindowX; X < WindowX + WindowChunks; ++X) {
      const FQVKChunkKey key{X, Y};
      // Chunks wholly outside the map count as ready, so the count can reach the full window at
      // the map's edge too.
      if (X < 0 || Y < 0 || static_cast<float>(X) * ChunkMeters >= Extent[0] ||
          static_cast<float>(Y) * ChunkMeters >= Extent[1] || Chunks.count(key) > 0) {
        ++ReadyChunks;
      } else if (InFlight.count(key) == 0 && Failed.count(key) == 0) {
        wanted.push_back(key);
      }
    }
  }
  const auto distance = [&](FQVKChunkKey key) {
    const int64_t dx = key.X - cx;
    const int64_t dy = key.Y - cy;
    return dx * dx + dy * dy;
  };
  // Nearest to the camera first, since the loads and requests of one tick are limited.
  std::stable_sort(wanted.begin(), wanted.end(),
                   [&](FQVKChunkKey a, FQVKChunkKey b) { return distance(a) < distance(b); });
  int32_t diskLoads = 0;
  for (const FQVKChunkKey key : wanted) {
    if (diskLoads < MaxDiskLoadsPerTick) {
      const std::string path = ChunkCachePath(key);
      std::vector<uint8_t> bytes;
      if (qvk::FileSize(path) > 0 && qvk::ReadBinaryFile(path, bytes) && !bytes.empty()) {
        // Counted before decoding, because a bad file costs its read as well.
        ++diskLoads;
        // A cache file that does not decode is fetched again (below), so one bad file never
        // blocks its chunk.
        if (AddChunk(key, bytes, true)) {
          continue;
        }
      }
    }
    // The list is built anew each tick, so chunks left out here come up again later.
    if (static_cast<int32_t>(InFlight.size()) >= MaxInFlight) {
      break;
    }
    RequestChunk(key);
  }
  // AddChunk does not draw while the window is dirty; this one pass draws the chunks just loaded
  // along with the older ones.
  if (bWindowDirty) {
    RedrawWindow();
  }
  // Left, top, right and bottom as fractions of the map. With WindowX 5, five chunks of 100 m and
  // a 2000 m map, left is 0.25 and right 0.5. Near an edge the values can leave 0 to 1.
  MID->SetVector("DetailRect",
                 {static_cast<float>(WindowX * ChunkMeters / Extent[0]),
                  static_cast<float>(WindowY * ChunkMeters / Extent[1]),
                  static_cast<float>((WindowX + WindowChunks) * ChunkMeters / Extent[0]),
                  static_cast<float>((WindowY + WindowChunks) * ChunkMeters / Extent[1])});
  MID->SetScalar("DetailOn", 1.f);
}

// Chunk rows count downwards from the origin, so Y is subtracted: origin 4180000, row 3 and 100 m
// chunks give top 4179700 and bottom 4179600. The corner must be computed as in ChunkCachePath, or
// files would hold other ground than their names say.
std::string UQVKDetailImagery::ChunkUrl(FQVKChunkKey key) const {
  const double left = Origin[0] + static_cast<double>(static_cast<float>(key.X) * ChunkMeters);
  const double top = Origin[1] - static_cast<double>(static_cast<float>(key.Y) * ChunkMeters);
  return QVKServiceUrl(
      EQVKService::NationalMap,
      qvk::Printf("/arcgis/rest/services/USGSImageryOnly/MapServer/export?bbox=%.1f,%.1f,%.1f,%.1f"
                  "&bboxSR=26910&imageSR=26910&size=%d,%d&format=jpg&f=image",
                  left, top - ChunkMeters, left + ChunkMeters, top, ChunkPixels, ChunkPixels));
}

void UQVKDetailImagery::RequestChunk(FQVKChunkKey key) {
  // Entered before sending, so that even an answer delivered inside Send finds the key to remove.
  InFlight.insert(key);
  qvk::FHttpRequest request;
  request.Url = ChunkUrl(key);
  request.Headers.emplace_back("User-Agent", "Quorvan/1.0 (Unreal Engine)");
  request.TimeoutSeconds = 60.f;
  const std::shared_ptr<qvk::IHttpTransport> transport =
      Transport ? Transport : qvk::Http::GetTransport();
  // The callback holds a bare this. Once the object and its Alive are gone, the lock fails and a
  // late answer is dropped.
  std::weak_ptr<bool> alive = Alive;
  transport->Send(std::move(request), [this, alive, key](const qvk::FHttpResponse& response) {
    if (alive.lock()) {
      OnChunkResponse(key, response);
    }
  });
}

void UQVKDetailImagery::OnChunkResponse(FQVKChunkKey key, const qvk::FHttpResponse& response) {
  // Removed whatever the outcome, or the chunk would hold one of the MaxInFlight places for good.
  InFlight.erase(key);
  const std::string* type = qvk::FindHttpHeader(response.Headers, "Content-Type");
  const bool good = response.bSucceeded && response.Status == 200 && type != nullptr &&
                    qvk::ToLower(*type).find("image") != std::string::npos;
  if (!good) {
    Failed.insert(key);
    return;
  }
  const std::vector<uint8_t> bytes(response.Body.begin(), response.Body.end());
  AddChunk(key, bytes, false);
}

bool UQVKDetailImagery::AddChunk(FQVKChunkKey key, const std::vector<uint8_t>& bytes,
                                 bool bFromCache) {
  std::shared_ptr<const qvk::FImageRGBA8> image = DecodeChunkImage(bytes);
  if (!image) {
    // A bad download waits for the window to move; a bad cache file is downloaded at once.
    if (!bFromCache) {
      Failed.insert(key);
    }
    return false;
  }
  if (!bFromCache) {
    // Through a temporary name: a cut write never leaves a broken chunk file behind.
    qvk::WriteBinaryFile(ChunkCachePath(key), bytes);
  }
  Chunks[key] = image;
  TouchChunk(key);
  // Drops the chunks used longest ago. A limit below the square of WindowChunks would drop chunks
  // that the window still needs.
  while (static_cast<int32_t>(Recency.size()) > std::max(MaxCachedChunks, 0)) {
    const FQVKChunkKey oldest = Recency.front();
    Recency.erase(Recency.begin());
    Chunks.erase(oldest);
  }
  // The local pointer keeps the image alive even if the loop above dropped its entry. An answer
  // for a chunk the window has left is remembered but not drawn.
  if (!bWindowDirty && InWindow(key)) {
    DrawChunk(key, *image);
  }
  return true;
}

std::shared_ptr<const qvk::FImageRGBA8>
UQVKDetailImagery::DecodeChunkImage(const std::vector<uint8_t>& bytes) const {
  auto image = std::make_shared<qvk::FImageRGBA8>();
  // The service is asked for ChunkPixels a side; anything much larger is not a chunk.
  const int32_t maxSide = std::max(ChunkPixels, 1) * 2;
  if (!qvk::DecodeJpeg(bytes, *image, maxSide)) {
    return nullptr;
  }
  return image;
}

bool UQVKDetailImagery::InWindow(FQVKChunkKey key) const {
  return key.X >= WindowX && key.X < WindowX + WindowChunks && key.Y >= WindowY &&
         key.Y < WindowY + WindowChunks;
}

void UQVKDetailImagery::DrawChunk(FQVKChunkKey key, const qvk::FImageRGBA8& image) {
  // Scaled to one chunk's square whatever the image's own size. With WindowX 5 and 512 pixels,
  // chunk 7 starts at column 1024.
  DetailRT->Draw(image, (key.X - WindowX) * ChunkPixels, (key.Y - WindowY) * ChunkPixels,
                 ChunkPixels, ChunkPixels);
}

void UQVKDetailImagery::RedrawWindow() {
  bWindowDirty = false;
  // Cleared first, or imagery of the old window would remain where the new one has no chunk yet.
  DetailRT->Clear(ClearColour);
  for (int32_t Y = WindowY; Y < WindowY + WindowChunks; ++Y) {
    for (int32_t X = WindowX; X < WindowX + WindowChunks; ++X) {
      const auto it = Chunks.find({X, Y});
      if (it != Chunks.end()) {
        // Marks visible chunks as recently used, so those outside the window are dropped before
        // them.
        TouchChunk({X, Y});
        DrawChunk({X, Y}, *it->second);
      }
    }
  }
}

void UQVKDetailImagery::TouchChunk(FQVKChunkKey key) {
  // Taking the key out first keeps it in the list once. Recency then has one entry per loaded
  // chunk, which the limit in AddChunk counts on.
  Recency.erase(std::remove(Recency.begin(), Recency.end(), key), Recency.end());
  Recency.push_back(key);
}

std::string UQVKDetailImagery::ChunkCachePath(FQVKChunkKey key) const {
  const double left = Origin[0] + static_cast<double>(static_cast<float>(key.X) * ChunkMeters);
  const double top = Origin[1] - static_cast<double>(static_cast<float>(key.Y) * ChunkMeters);
  // Named by map position, size and resolution instead of the chunk key, so another origin or
  // setting does not pick up the wrong file. Origin 550000, 4180000 with key 2, 3, 100 m and 512
  // pixels gives "550200_4179700_100m_512px.jpg".
  return qvk::JoinPath(CacheFolder,
                       qvk::Printf("%d_%d_%dm_%dpx.jpg", RoundHalfUp(left), RoundHalfUp(top),
                                   RoundHalfUp(ChunkMeters), ChunkPixels));
}
