/*
 * Keeps one texture per image source alive across frames. Use creates, refreshes or simply returns
 * a source's texture and marks its entry as used; EndFrame then deletes the unmarked entries and
 * clears the marks, so it belongs after the frame's Use calls.
 */
#include "Platform/Qt/QVKTextureCache.h"

namespace qvk {

uint32_t FTextureCache::Use(const std::shared_ptr<const void>& source, uint64_t version,
                            const FTextureImage& image, ETextureFilter filter) {
  if (!source || !image.IsValid()) {
    return 0;
  }
  FEntry& entry = Entries[source.get()];
  // Neither owner ordered before the other means both share one control block. A fresh entry holds
  // an empty reference, which counts as expired, so it takes the creation path.
  const bool bSameSource = !entry.Source.owner_before(source) &&
                           !source.owner_before(entry.Source) && !entry.Source.expired();
  const bool bSameShape = entry.Texture != 0 && entry.Width == image.Width &&
                          entry.Height == image.Height && entry.Format == image.Format &&
                          entry.Filter == filter;
  if (!bSameSource || !bSameShape) {
    if (entry.Texture != 0) {
      Device.DeleteTexture(entry.Texture);
    }
    entry = FEntry{};
    entry.Source = source;
    // A failed creation leaves 0 here, which fails the shape test, so the next Use tries again.
    entry.Texture = Device.CreateTexture(image, filter);
    entry.Version = version;
    entry.Width = image.Width;
    entry.Height = image.Height;
    entry.Format = image.Format;
    entry.Filter = filter;
    ++Uploads;
  } else if (entry.Version != version) {
    Device.UpdateTexture(entry.Texture, image);
    entry.Version = version;
    ++Uploads;
  }
  entry.bUsed = true;
  return entry.Texture;
}

void FTextureCache::EndFrame() {
  for (auto it = Entries.begin(); it != Entries.end();) {
    if (!it->second.bUsed) {
      if (it->second.Texture != 0) {
        Device.DeleteTexture(it->second.Texture);
      }
      it = Entries.erase(it);
    } else {
      it->second.bUsed = false;
      ++it;
    }
  }
}

void FTextureCache::Clear() {
  for (auto& [key, entry] : Entries) {
    (void)key;
    if (entry.Texture != 0) {
      Device.DeleteTexture(entry.Texture);
    }
  }
  Entries.clear();
}

} // namespace qvk
