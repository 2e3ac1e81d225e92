#include "Platform/Compute/QVKComputeDevice.h"

#include "QVKTestKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace qvk {
namespace {

using kernel::FTestItemsParameters;
using kernel::FTestPixelsParameters;
using test::ETestKernel;

class ComputeDeviceTest : public ::testing::Test {
protected:
  void SetUp() override { test::RegisterTestKernels(); }
};

struct FTeamCase {
  const char* Name;
  int32_t Threads;
  uint64_t MinChunk;
  uint32_t Items;
  uint64_t ChunkItems = 0;        // a forced chunk size; 0 for the usual sizing
  uint32_t ItemWork = 1;          // the work each item stands for
  std::array<uint32_t, 2> Cuts{}; // where the pass is cut into parts; 0 for none
};

FDispatchSize CaseItems(const FTeamCase& c, uint64_t items) {
  FDispatchSize size = FDispatchSize::ForItems(items, c.ItemWork);
  for (const uint32_t cut : c.Cuts) {
    size.CutAt(cut);
  }
  return size;
}

class ComputeTeamCases : public ComputeDeviceTest,
                         public ::testing::WithParamInterface<FTeamCase> {};

TEST_P(ComputeTeamCases, EveryItemRunsOnceAndIdleThreadsTouchNothing) {
  const FTeamCase& c = GetParam();
  FCpuComputeDevice device(c.Threads, c.MinChunk);
  device.SetChunkItems(c.ChunkItems);
  // Exactly as long as the items, so a thread past the count that wrote would be caught.
  FComputeBufferRef v = FComputeBuffer::Create("QVK.V", EBufferElement::Float, c.Items);
  FTestItemsParameters p;
  p.NumItems = c.Items;
  p.V = v->Data<float>();
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(device.Dispatch(ETestKernel::CountItems, p, CaseItems(c, c.Items)));
  }
  for (uint32_t i = 0; i < c.Items; ++i) {
    ASSERT_EQ(v->Data<float>()[i], 3.0f) << "item " << i;
  }
}

TEST_P(ComputeTeamCases, PerThreadMinimaGiveTheGlobalMinimum) {
  const FTeamCase& c = GetParam();
  FCpuComputeDevice device(c.Threads, c.MinChunk);
  device.SetChunkItems(c.ChunkItems);
  std::vector<float> eta(c.Items);
  for (uint32_t i = 0; i < c.Items; ++i) {
    eta[i] = 5.0f + static_cast<float>((i * 7919u) % 1000u) * 0.01f;
  }
  const uint32_t lowest = c.Items / 3;
  eta[lowest] = 0.75f;
  FComputeBufferRef etaBuf = CreateBufferFrom<float>("QVK.Eta", eta);
  FComputeBufferRef bits =
      CreateBufferFilled<kernel::uint>("QVK.DtBits", 1, std::bit_cast<uint32_t>(60.0f));
  FTestItemsParameters p;
  p.NumItems = c.Items;
  p.Eta = etaBuf->Data<float>();
  p.DtBits = bits->Data<kernel::uint>();
  ASSERT_TRUE(device.Dispatch(ETestKernel::MinOfItems, p, FDispatchSize::ForItems(c.Items)));
  EXPECT_EQ(std::bit_cast<float>(bits->Data<kernel::uint>()[0]), 0.75f);
  // The slots are folded and cleared: a second pass with larger values keeps the minimum.
  eta[lowest] = 9.0f;
  etaBuf = CreateBufferFrom<float>("QVK.Eta", eta);
  p.Eta = etaBuf->Data<float>();
  ASSERT_TRUE(device.Dispatch(ETestKernel::MinOfItems, p, FDispatchSize::ForItems(c.Items)));
  EXPECT_EQ(std::bit_cast<float>(bits->Data<kernel::uint>()[0]), 0.75f);
}

TEST_P(ComputeTeamCases, EachPassSeesTheWritesOfThePassBefore) {
  const FTeamCase& c = GetParam();
  FCpuComputeDevice device(c.Threads, c.MinChunk);
  device.SetChunkItems(c.ChunkItems);
  FComputeBufferRef v = FComputeBuffer::Create("QVK.V", EBufferElement::Float, c.Items);
  FComputeBufferRef q = FComputeBuffer::Create("QVK.Q", EBufferElement::Float, c.Items);
  FTestItemsParameters p;
  p.NumItems = c.Items;
  p.NumLinks = c.Items;
  p.V = v->Data<float>();
  p.Q = q->Data<float>();
  FComputeGraph graph(device);
  graph.AddPass(ETestKernel::CountItems, p, FDispatchSize::ForItems(c.Items));
  graph.AddPass(ETestKernel::ReverseCopy, p, FDispatchSize::ForItems(c.Items));
  ASSERT_TRUE(graph.Execute());
  for (uint32_t i = 0; i < c.Items; ++i) {
    ASSERT_EQ(q->Data<float>()[i], 1.0f);
  }
}

// A kernel of lanes: every link is run once, those it leaves for later are finished from the
// flow they had (the first sweep must not overwrite it), a link that left early is not run again
// (no flag of an earlier block lingers), and no link at or past the count is touched although
// more items are dispatched (its buffer ends at the count). The minimum its links take is that
// of every link which takes one, whether the least lies with a link of the first sweep or with
// one finished later.
TEST_P(ComputeTeamCases, LanesFinishTheItemsTheyLeaveAndOnlyThose) {
  const FTeamCase& c = GetParam();
  FCpuComputeDevice device(c.Threads, c.MinChunk);
  device.SetChunkItems(c.ChunkItems);
  std::vector<float> v(c.Items);
  std::vector<float> q(c.Items);
  for (uint32_t l = 0; l < c.Items; ++l) {
    // Runs of each kind longer and shorter than a block of lanes.
    const uint32_t kind = (l * 37u / 101u + l / 300u) % 3u;
    v[l] = kind == 0 ? 0.0f : (kind == 1 ? -1.0f - static_cast<float>(l % 7) : 0.5f + l);
    q[l] = 10.0f + static_cast<float>(l % 13);
  }
  FComputeBufferRef vBuf = CreateBufferFrom<float>("QVK.V", v);
  FComputeBufferRef clock = CreateBufferFilled<float>("QVK.Clock", 2, 3.0f);
  // Diag 1: a pass the kernel asks to run item by item. Scale 1: the least value lies with a
  // link finished later; 1000: with one of the first sweep.
  for (const uint32_t diag : {0u, 1u}) {
    for (const float scale : {1.0f, 1000.0f}) {
      clock->Data<float>()[1] = scale;
      FComputeBufferRef qBuf = CreateBufferFrom<float>("QVK.Q", q);
      FComputeBufferRef least = CreateBufferFilled<uint32_t>("QVK.DtBits", 1, 0xFFFFFFFFu);
      FTestItemsParameters p;
      p.NumLinks = c.Items;
      p.Diag = diag;
      p.V = vBuf->Data<float>();
      p.Q = qBuf->Data<float>();
      p.Clock = clock->Data<float>();
      p.DtBits = least->Data<uint32_t>();
      ASSERT_TRUE(device.Dispatch(ETestKernel::FinishSome, p, CaseItems(c, c.Items + 70)));
      uint32_t expectedLeast = 0xFFFFFFFFu;
      for (uint32_t l = 0; l < c.Items; ++l) {
        const float expected =
            v[l] == 0.0f ? q[l] + 1.0f : (v[l] < 0.0f ? q[l] - v[l] : v[l] * 3.0f);
        ASSERT_EQ(qBuf->Data<float>()[l], expected) << "link " << l << " diag " << diag;
        if (v[l] != 0.0f) {
          const float taken = v[l] < 0.0f ? -v[l] * scale : v[l] + 100.0f;
          expectedLeast = std::min(expectedLeast, std::bit_cast<uint32_t>(taken));
        }
      }
      EXPECT_EQ(least->Data<uint32_t>()[0], expectedLeast) << "diag " << diag << " scale " << scale;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Teams, ComputeTeamCases,
                         ::testing::Values(FTeamCase{"OneThread", 1, 64, 10007},
                                           FTeamCase{"TwoThreads", 2, 64, 10007},
                                           FTeamCase{"SevenThreadsSmallChunks", 7, 64, 100003},
                                           FTeamCase{"MoreThreadsThanChunks", 8, 4096, 5000},
                                           FTeamCase{"SingleItem", 4, 64, 1},
                                           FTeamCase{"NotAGroupMultiple", 3, 64, 129},
                                           // Passes far below the threshold, cut anyway.
                                           FTeamCase{"ForcedChunksOfThreeItems", 4, 4096, 130, 3},
                                           FTeamCase{"ForcedChunksOfOneItem", 5, 4096, 67, 1},
                                           // Few items of much work each, shared out.
                                           FTeamCase{"ItemsOfMuchWork", 6, 4096, 700, 0, 2048},
                                           // Parts of their own chunks, one of a single item.
                                           FTeamCase{"CutIntoParts", 7, 64, 10007, 0, 128,
                                                     {700, 701}},
                                           FTeamCase{"CutAndForcedChunks", 4, 4096, 300, 3, 1,
                                                     {5, 130}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Threads that sleep while fewer are wanted take no chunk and wake when more are; a team torn
// down with sleeping threads still ends.
TEST(ComputeTeamSize, SleepingThreadsWakeWhenWantedAndTheTeamStillEnds) {
  struct FCounts {
    mutable std::vector<std::atomic<int32_t>> PerItem;
  };
  const FCpuKernelFn count = [](const void* p, uint64_t begin, uint64_t end,
                                kernel::FThreadContext*) {
    const auto* c = static_cast<const FCounts*>(p);
    for (uint64_t i = begin; i < end; ++i) {
      c->PerItem[i].fetch_add(1, std::memory_order_relaxed);
    }
  };
  constexpr uint64_t Items = 20000;
  for (const int32_t active : {1, 2, 6, 3}) {
    FKernelTeam team(6);
    FCounts counts{std::vector<std::atomic<int32_t>>(Items)};
    team.SetActiveThreads(2);
    team.Run(Items, 100, count, &counts, 0);
    team.SetActiveThreads(active);
    EXPECT_EQ(team.ActiveThreads(), active);
    team.Run(Items, 100, count, &counts, 0);
    for (uint64_t i = 0; i < Items; ++i) {
      ASSERT_EQ(counts.PerItem[i].load(), 2) << "item " << i << " with " << active << " threads";
    }
  }
}

// Passes one after another whose chunks are cut into the threads' shares afresh each time: more
// shares than chunks, one chunk a share, shares of one item, many chunks a share, team sizes that
// change between passes, and passes cut into parts of their own chunk sizes and grains. The first
// share's items take longer, so that the other threads finish theirs and take pieces of it from
// its far end while its owner works from the front. Every item of every pass runs exactly once,
// and every piece is whole grains of its part: a share that overlapped the next, a piece left
// out, taken twice or cut inside a grain, or a late thread taking a piece of a pass already done
// would show.
TEST(ComputeTeamSize, SharesTakenOverByOtherThreadsRunEachItemOnce) {
  struct FCase {
    const char* Name;
    int32_t Active;
    uint64_t Items;
    uint64_t Chunk;
    uint64_t Grain = 1;
    // Parts before the last, which ends at Items in chunks of Chunk.
    std::vector<FKernelTeam::FPart> Parts = {};
  };
  const FCase cases[] = {
      {"MoreSharesThanChunks", 6, 30, 10},
      {"OneChunkAShare", 6, 600, 100},
      {"OneItemShares", 6, 6, 1},
      {"ManyChunksAShare", 6, 10007, 7},
      {"FewerThreads", 3, 5000, 64},
      {"ChunksNotAShareMultiple", 4, 997, 3},
      {"TwoThreads", 2, 129, 1},
      {"ChunksOfManyGrains", 4, 10000, 640, 64},
      {"LastGrainCutAtTheEnd", 5, 6001, 512, 8},
      // A grain that does not divide the chunk falls to what does.
      {"GrainNotAChunkDivisor", 3, 2000, 96, 64},
      {"PartsOfTheirOwnChunks", 6, 3000, 64, 1, {{1000, 7, 1}, {1001, 5, 1}, {2003, 300, 100}}},
      {"PartsOfFewerChunksThanThreads", 5, 40, 9, 1, {{3, 1, 1}, {20, 17, 1}}},
  };
  struct FCounts {
    mutable std::vector<std::atomic<int32_t>> PerItem;
    uint64_t SlowBelow = 0;
    // Each part's first item, end and grain.
    std::vector<std::array<uint64_t, 3>> Parts;
    std::atomic<int32_t>* CutInsideAGrain = nullptr;
  };
  const FCpuKernelFn count = [](const void* p, uint64_t begin, uint64_t end,
                                kernel::FThreadContext*) {
    const auto* c = static_cast<const FCounts*>(p);
    for (const auto& [first, last, grain] : c->Parts) {
      if (begin >= first && begin < last &&
          (end > last || (begin - first) % grain != 0 ||
           ((end - first) % grain != 0 && end != last))) {
        c->CutInsideAGrain->fetch_add(1, std::memory_order_relaxed);
      }
    }
    for (uint64_t i = begin; i < end; ++i) {
      if (i < c->SlowBelow) {
        volatile uint32_t work = 0;
        for (uint32_t k = 0; k < 2000; ++k) {
          work = work + k;
        }
      }
      c->PerItem[i].fetch_add(1, std::memory_order_relaxed);
    }
  };
  constexpr int32_t Rounds = 40;
  FKernelTeam team(6);
  std::vector<FCounts> counts;
  std::vector<std::vector<FKernelTeam::FPart>> parts;
  std::vector<std::atomic<int32_t>> cuts(std::size(cases));
  counts.reserve(std::size(cases));
  for (const FCase& c : cases) {
    parts.push_back(c.Parts);
    parts.back().push_back({c.Items, c.Chunk, c.Grain});
    counts.push_back(FCounts{
        std::vector<std::atomic<int32_t>>(c.Items), c.Items / c.Active, {}, &cuts[counts.size()]});
    uint64_t first = 0;
    for (const FKernelTeam::FPart& part : parts.back()) {
      counts.back().Parts.push_back({first, part.End, std::gcd(part.Chunk, part.Grain)});
      first = part.End;
    }
  }
  for (int32_t round = 0; round < Rounds; ++round) {
    for (size_t k = 0; k < std::size(cases); ++k) {
      team.SetActiveThreads(cases[k].Active);
      team.Run(parts[k], count, &counts[k], 0);
    }
  }
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(cuts[k].load(), 0) << cases[k].Name;
    for (uint64_t i = 0; i < cases[k].Items; ++i) {
      ASSERT_EQ(counts[k].PerItem[i].load(), Rounds) << cases[k].Name << ", item " << i;
    }
  }
}

// A share of more grains than its word counts is taken in coarser grains, still whole ones of
// the part's, and still runs each item once.
TEST(ComputeTeamSize, AShareOfMillionsOfGrainsRunsEachItemOnce) {
  constexpr uint64_t Items = 5000000;
  struct FCounts {
    mutable std::vector<uint8_t> PerItem;
    mutable std::atomic<int32_t> Odd{0};
  };
  const FCpuKernelFn count = [](const void* p, uint64_t begin, uint64_t end,
                                kernel::FThreadContext*) {
    const auto* c = static_cast<const FCounts*>(p);
    if (begin % 2 != 0 || (end % 2 != 0 && end != Items)) {
      c->Odd.fetch_add(1, std::memory_order_relaxed);
    }
    for (uint64_t i = begin; i < end; ++i) {
      ++c->PerItem[i];
    }
  };
  FKernelTeam team(2);
  FCounts counts{std::vector<uint8_t>(Items)};
  const FKernelTeam::FPart part{Items, 2 * 3 * 5 * 7 * 11, 2};
  team.Run(std::span<const FKernelTeam::FPart>(&part, 1), count, &counts, 0);
  EXPECT_EQ(counts.Odd.load(), 0);
  EXPECT_EQ(std::count(counts.PerItem.begin(), counts.PerItem.end(), uint8_t(1)),
            static_cast<std::ptrdiff_t>(Items));
}

TEST(ComputeTeamSize, ThreadCountsAreWholeNumbersCutToTheCores) {
  struct FCase {
    const char* Text;
    bool bOk;
    int32_t Threads;
  };
  const FCase cases[] = {{"1", true, 1},
                         {"4", true, 4},
                         {"8", true, 8},
                         {"9", true, 8},
                         {"100000000000", true, 8},
                         {"0", false, 0},
                         {"", false, 0},
                         {"-2", false, 0},
                         {"four", false, 0},
                         {"4x", false, 0},
                         {" 4", false, 0}};
  for (const FCase& c : cases) {
    int32_t threads = 0;
    std::string reason;
    EXPECT_EQ(ParseComputeThreads(c.Text, 8, threads, &reason), c.bOk) << c.Text;
    if (c.bOk) {
      EXPECT_EQ(threads, c.Threads) << c.Text;
    } else {
      EXPECT_NE(reason.find(std::string("\"") + c.Text + "\""), std::string::npos) << reason;
    }
  }
}

// A device that sizes its own team wakes one thread per ItemsPerThread items of its largest
// pass, at least one and at most the team; a device given its count keeps every thread.
TEST(ComputeTeamSize, ADefaultDeviceWakesTheThreadsTheWorkPaysFor) {
  SetChosenComputeThreads(0);
  if (ComputeThreadsChosen()) {
    GTEST_SKIP() << "QVK_COMPUTE_THREADS chooses the count here.";
  }
  FCpuComputeDevice fitted;
  const uint64_t per = FCpuComputeDevice::ItemsPerThread;
  const int32_t team = fitted.NumThreads();
  struct FCase {
    uint64_t Items;
    int32_t Active;
  };
  const FCase cases[] = {{0, 1},
                         {per, 1},
                         {per + 1, std::min(2, team)},
                         {3 * per, std::min(3, team)},
                         {1000 * per, team}};
  for (const FCase& c : cases) {
    fitted.FitToWork(c.Items);
    EXPECT_EQ(fitted.ActiveThreads(), c.Active) << c.Items << " items";
  }
  FCpuComputeDevice given(4);
  given.FitToWork(1);
  EXPECT_EQ(given.ActiveThreads(), 4);
}

// Chunks of whole groups, about eight a thread, none below the single-thread threshold in work:
// a pass of few items that each do many items' work (blocks of a sort, items of a scattered
// list) is still shared out, where counting its items alone ran it on one thread.
TEST(ComputeChunks, AreSizedByTheWorkOfTheirItems) {
  struct FCase {
    const char* Name;
    uint64_t Items;
    uint32_t GroupX;
    uint64_t Threads;
    uint32_t ItemWork;
    uint64_t Chunk;
  };
  const FCase cases[] = {
      {"LargePassEightChunksAThread", 800000, 64, 14, 1, 7168},
      {"SmallPassOnOneThread", 8000, 64, 14, 1, 4096},
      {"OneThreadStillInChunks", 800000, 64, 1, 1, 100032},
      {"FewBlocksSharedOutInGroups", 640, 64, 14, 2048, 64},
      {"ShortListInTwoGroupChunks", 8512, 64, 14, 32, 128},
      {"WorkAboveTheThreshold", 100, 64, 4, 8192, 64},
      {"NoGroupNoThreads", 10, 0, 0, 0, 4096},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(CpuChunkItems(c.Items, c.GroupX, c.Threads, 4096, c.ItemWork), c.Chunk) << c.Name;
  }
}

TEST_F(ComputeDeviceTest, OneGroupKernelRunsOnceWhateverTheThreads) {
  FCpuComputeDevice device(6, 64);
  FComputeBufferRef clock = FComputeBuffer::Create("QVK.Clock", EBufferElement::Float, 8);
  FTestItemsParameters p;
  p.Clock = clock->Data<float>();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(device.Dispatch(ETestKernel::TickOnce, p, FDispatchSize::ForOnce()));
  }
  EXPECT_EQ(clock->Data<float>()[0], 5.0f);
}

TEST_F(ComputeDeviceTest, PixelKernelCoversTheImageAndStaysInside) {
  // The usual rows per chunk, and one row per chunk.
  for (const uint64_t chunkRows : {0u, 1u}) {
    FCpuComputeDevice device(4, 64);
    device.SetChunkItems(chunkRows);
    // 21 x 13 is not a multiple of the 8 x 8 groups; the target is exactly the map.
    FRenderTargetRef target = FRenderTarget::Create("QVKDepth", ERenderTargetFormat::RG32F, 21, 13);
    FTestPixelsParameters p;
    p.PixW = 21;
    p.PixH = 13;
    FComputeGraph graph(device);
    p.DepthTex = graph.UseRenderTarget(target);
    graph.AddPass(ETestKernel::PaintPixels, p, FDispatchSize::ForPixels(21, 13));
    ASSERT_TRUE(graph.Execute());
    const auto image = target->Front();
    for (uint32_t y = 0; y < 13; ++y) {
      for (uint32_t x = 0; x < 21; ++x) {
        const kernel::float2 t = image->ReadRG(x, y);
        ASSERT_EQ(t.x, static_cast<float>(x)) << chunkRows;
        ASSERT_EQ(t.y, static_cast<float>(y)) << chunkRows;
      }
    }
  }
}

struct FRefusalCase {
  const char* Name;
  ETestKernel Kernel;
  bool bDepthStruct;
  FDispatchSize Size;
  const char* Says;
};

class DispatchRefusals : public ComputeDeviceTest,
                         public ::testing::WithParamInterface<FRefusalCase> {};

TEST_P(DispatchRefusals, AreReportedWithAReason) {
  const FRefusalCase& c = GetParam();
  FCpuComputeDevice device(2);
  FTestItemsParameters sim;
  FTestPixelsParameters depth;
  std::string reason;
  const bool ok = c.bDepthStruct ? device.Dispatch(c.Kernel, depth, c.Size, &reason)
                                 : device.Dispatch(c.Kernel, sim, c.Size, &reason);
  EXPECT_FALSE(ok);
  EXPECT_NE(reason.find(c.Says), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchRefusals,
    ::testing::Values(FRefusalCase{"WrongStructure", ETestKernel::CountItems, true,
                                   FDispatchSize::ForItems(4),
                                   "takes FTestItemsParameters, not FTestPixelsParameters"},
                      FRefusalCase{"WrongShape", ETestKernel::CountItems, false,
                                   FDispatchSize::ForOnce(), "runs over items, not once"},
                      FRefusalCase{"NoBody", ETestKernel::Unwritten, false,
                                   FDispatchSize::ForItems(4), "has no body on the CPU device"},
                      FRefusalCase{"TooManyItems", ETestKernel::CountItems, false,
                                   FDispatchSize::ForItems(uint64_t(1) << 33), "too large"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ComputeDeviceTest, GraphReportsTheFirstFailureAndStillRunsTheRest) {
  FCpuComputeDevice device(2);
  FComputeBufferRef clock = FComputeBuffer::Create("QVK.Clock", EBufferElement::Float, 8);
  FTestItemsParameters p;
  p.Clock = clock->Data<float>();
  FComputeGraph graph(device);
  graph.AddPass(ETestKernel::Unwritten, p, FDispatchSize::ForItems(1));
  graph.AddPass(ETestKernel::TickOnce, p, FDispatchSize::ForOnce());
  std::string reason;
  EXPECT_FALSE(graph.Execute(&reason));
  EXPECT_NE(reason.find("Unwritten"), std::string::npos);
  EXPECT_EQ(clock->Data<float>()[0], 1.0f);
}

TEST(ComputeGroups, FollowTheKernelsGroupSize) {
  test::RegisterTestKernels();
  struct FCase {
    ETestKernel Kernel;
    FDispatchSize Size;
    uint64_t X;
    uint64_t Y;
  };
  const FCase cases[] = {
      {ETestKernel::CountItems, FDispatchSize::ForItems(0), 0, 1},
      {ETestKernel::CountItems, FDispatchSize::ForItems(64), 1, 1},
      {ETestKernel::CountItems, FDispatchSize::ForItems(65), 2, 1},
      {ETestKernel::PaintPixels, FDispatchSize::ForPixels(17, 8), 3, 1},
      {ETestKernel::TickOnce, FDispatchSize::ForOnce(), 1, 1},
  };
  for (const FCase& c : cases) {
    uint64_t x = 0;
    uint64_t y = 0;
    DispatchGroups(c.Kernel, c.Size, x, y);
    EXPECT_EQ(x, c.X) << KernelInfo(c.Kernel).EntryPoint;
    EXPECT_EQ(y, c.Y) << KernelInfo(c.Kernel).EntryPoint;
  }
}

TEST_F(ComputeDeviceTest, KernelsAreDeclaredWithTheirStructureAndSource) {
  FKernelId k;
  ASSERT_TRUE(FindKernel("CountNested", k));
  EXPECT_STREQ(KernelInfo(k).ClassName, "FCountNested");
  EXPECT_STREQ(KernelInfo(k).SourcePath, "/Tests/Compute/QVKTestKernels.cpp");
  EXPECT_STREQ(KernelInfo(k).Params->Name, "FTestNestedParameters");
  ASSERT_TRUE(FindKernel("PaintPixels", k));
  EXPECT_EQ(KernelInfo(k).Shape, EDispatchShape::Pixels);
  EXPECT_EQ(KernelInfo(k).GroupX, 8u);
  EXPECT_FALSE(FindKernel("NoSuchCS", k));
}

} // namespace
} // namespace qvk
