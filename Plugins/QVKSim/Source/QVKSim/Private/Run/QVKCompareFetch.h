#pragma once
// The download of a comparison's measurements over the web layer's fetch job: the observed levels
// of the comparison's tide stations, the measured flows of the site's creek gauges and the rain
// records of the map's box, over the run's window.

#include "Run/QVKCompare.h"

#include "Platform/Core/QVKDateTime.h"

#include <functional>
#include <memory>

struct FQVKRightNowFetch;

class FQVKWebCompareFetchService : public IQVKCompareFetchService {
public:
  // UTC now for the job's rules; empty: the system clock.
  std::function<qvk::FDateTime()> Clock;

  void Start(const FQVKCompareRequest& request,
             std::function<void(FQVKCompareMeasurements)> done) override;
};

// What a finished job holds for a comparison.
FQVKCompareMeasurements CompareMeasurementsOf(const FQVKRightNowFetch& job);
