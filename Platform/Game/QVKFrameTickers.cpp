#include "Platform/Game/QVKFrameTickers.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qvk::FrameTickers {
namespace {

struct FTicker {
  FTickerHandle Handle = 0;
  std::shared_ptr<std::function<void(float)>> Tick;
};

struct FTickers {
  std::mutex Mutex;
  std::vector<FTicker> List;
  FTickerHandle Next = 1;
};

FTickers& Tickers() {
  static FTickers tickers;
  return tickers;
}

} // namespace

FTickerHandle Add(std::function<void(float)> tick) {
  if (!tick) {
    return 0;
  }
  FTickers& t = Tickers();
  const std::lock_guard lock(t.Mutex);
  const FTickerHandle handle = t.Next++;
  t.List.push_back({handle, std::make_shared<std::function<void(float)>>(std::move(tick))});
  return handle;
}

void Remove(FTickerHandle handle) {
  FTickers& t = Tickers();
  const std::lock_guard lock(t.Mutex);
  std::erase_if(t.List, [handle](const FTicker& ticker) { return ticker.Handle == handle; });
}

void TickAll(float deltaSeconds) {
  // A snapshot, so a ticker may add or remove tickers; each one is looked up again before it
  // runs, so one removed by an earlier ticker of this pass is skipped.
  std::vector<FTicker> snapshot;
  {
    FTickers& t = Tickers();
    const std::lock_guard lock(t.Mutex);
    snapshot = t.List;
  }
  for (const FTicker& ticker : snapshot) {
    bool bStillThere = false;
    {
      FTickers& t = Tickers();
      const std::lock_guard lock(t.Mutex);
      for (const FTicker& live : t.List) {
        bStillThere = bStillThere || live.Handle == ticker.Handle;
      }
    }
    if (bStillThere) {
      (*ticker.Tick)(deltaSeconds);
    }
  }
}

} // namespace qvk::FrameTickers
