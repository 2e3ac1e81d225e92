#include "Site/QVKSiteNetwork.h"

#include "Platform/Compute/QVKKernelPrelude.h"
#include "Platform/Tasks/QVKTasks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The kernels' own stage-table reading, compiled here for the processor behind the same prelude
// as the solver's kernels.
namespace qvk::kernel {
#include "Plugins/QVKSim/Shaders/Private/QVKStageTable.ush"
} // namespace qvk::kernel

namespace {

// Half-open range of a link's crest points, or an empty range for a link that is out of range or
// whose offsets do not fit the crest array.
bool LinkRange(const FQVKSiteNetwork& site, int32_t link, size_t& first, size_t& last) {
  if (link < 0 || static_cast<size_t>(link) + 1 >= site.LinkPtr.size()) {
    return false;
  }
  first = site.LinkPtr[static_cast<size_t>(link)];
  last = site.LinkPtr[static_cast<size_t>(link) + 1];
  return first <= last && last <= site.Crest.size();
}

// Row range of a compartment's stage table, or false when the tables do not hold it.
bool StageRows(const FQVKSiteNetwork& site, int32_t node, size_t& first, size_t& count) {
  if (node < 0 || node >= site.NumNodes || site.NumLevels < 1) {
    return false;
  }
  count = static_cast<size_t>(site.NumLevels);
  first = static_cast<size_t>(node) * count;
  const size_t end = first + count;
  return end <= site.NodeLev.size() && end <= site.NodeVol.size() && end <= site.NodeArea.size();
}

} // namespace

std::vector<float> FQVKSiteNetwork::GetLinkCrests(int32_t link) const {
  size_t first = 0;
  size_t last = 0;
  if (!LinkRange(*this, link, first, last) || first == last ||
      static_cast<size_t>(link) >= LinkCMin.size()) {
    return {};
  }
  const float base = LinkCMin[static_cast<size_t>(link)];
  std::vector<float> heights(Crest.begin() + static_cast<std::ptrdiff_t>(first),
                             Crest.begin() + static_cast<std::ptrdiff_t>(last));
  for (float& h : heights) {
    h += base;
  }
  return heights;
}

void FQVKSiteNetwork::SetLinkCrests(int32_t link, std::vector<float> heights) {
  size_t first = 0;
  size_t last = 0;
  if (!LinkRange(*this, link, first, last) || first == last || heights.size() != last - first) {
    return;
  }
  std::copy(heights.begin(), heights.end(), Crest.begin() + static_cast<std::ptrdiff_t>(first));
  NormaliseLinkCrests(link);
}

void FQVKSiteNetwork::NormaliseLinkCrests(int32_t link) {
  size_t first = 0;
  size_t last = 0;
  if (!LinkRange(*this, link, first, last)) {
    return;
  }
  const size_t l = static_cast<size_t>(link);
  // A network assembled by hand may not have its statistics arrays yet.
  const size_t links = LinkPtr.size() - 1;
  if (LinkCMin.size() < links) {
    LinkCMin.resize(links, 0.0f);
  }
  if (LinkCSum.size() < links) {
    LinkCSum.resize(links, 0.0f);
  }
  if (CrestPrefix.size() != Crest.size()) {
    CrestPrefix.resize(Crest.size(), 0.0f);
  }
  if (first == last) {
    LinkCMin[l] = 0.0f;
    LinkCSum[l] = 0.0f;
    return;
  }
  const auto begin = Crest.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = Crest.begin() + static_cast<std::ptrdiff_t>(last);
  std::sort(begin, end);
  const float lowest = *begin;
  LinkCMin[l] = lowest;
  // The running sum is kept in double so long links do not drift.
  double sum = 0.0;
  for (size_t k = first; k < last; ++k) {
    const float offset = Crest[k] - lowest;
    Crest[k] = offset;
    CrestPrefix[k] = static_cast<float>(sum);
    sum += offset;
  }
  LinkCSum[l] = static_cast<float>(sum);
}

void FQVKSiteNetwork::RefreshBottoms() {
  const size_t nodes = static_cast<size_t>(std::max(NumNodes, 0));
  NodeBottom.clear();
  NodeBottom.resize(nodes);
  // Each compartment's first row lies far from the next: a large site's go in blocks side by side.
  constexpr size_t Block = 1 << 15;
  qvk::Tasks::ParallelFor(static_cast<int64_t>((nodes + Block - 1) / Block), [&](int64_t b) {
    const size_t end = std::min(nodes, (static_cast<size_t>(b) + 1) * Block);
    for (size_t n = static_cast<size_t>(b) * Block; n < end; ++n) {
      NodeBottom[n] = GetTableBottom(n);
    }
  });
}

float FQVKSiteNetwork::VolumeAtLevel(int32_t node, float level) const {
  size_t first = 0;
  size_t count = 0;
  if (!StageRows(*this, node, first, count)) {
    return 0.0f;
  }
  return qvk::kernel::StageVolumeAtLevel(NodeLev.data(), NodeVol.data(), NodeArea.data(),
                                         static_cast<uint32_t>(NumLevels),
                                         static_cast<uint32_t>(node), level);
}

float FQVKSiteNetwork::LevelAtVolume(int32_t node, float volume) const {
  size_t first = 0;
  size_t count = 0;
  if (!StageRows(*this, node, first, count)) {
    return 0.0f;
  }
  return qvk::kernel::StageLevelAtVolume(NodeLev.data(), NodeVol.data(), NodeArea.data(),
                                         static_cast<uint32_t>(NumLevels),
                                         static_cast<uint32_t>(node), volume);
}
