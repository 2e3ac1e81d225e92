/*
 * Each request method records its arguments through Add, moves the caller's callback into the slot
 * for that kind of request, and returns the same object that stays in Requests. A test then finds
 * the request with OfKind or by index and calls the callback by hand, so the order of the answers
 * is the test's own choice. Nothing is answered by itself, and a cancelled request keeps its
 * callback, so late answers can be played too.
 */
#pragma once
// A web layer for the page's tests: it keeps every request with its callback, and the test answers
// them in any order.

#include "Scenario/QVKScenarioWeb.h"

#include <memory>
#include <string>
#include <vector>

class FQVKFakeScenarioWeb : public IQVKScenarioWeb {
public:
  // One of the four callbacks is filled, matching Kind; the other three stay empty.
  struct FRequest : IQVKWebRequest {
    std::string Kind; // "HiLo", "Predictions", "WaterLevels", "Records"
    std::string Station;
    qvk::FDateTime Time; // begin, or end for water levels
    int32_t Span = 0;    // days or hours
    FQVKRecordsRequest Records;
    FHiLoDone HiLo;
    FSeriesDone Series;
    FWaterLevelsDone Levels;
    FRecordsDone RecordsDone;
    bool bCancelled = false;
    // Only sets the flag: a test can still answer a request the page gave up.
    void Cancel() override { bCancelled = true; }
  };

  std::vector<std::shared_ptr<FRequest>> Requests;

  std::vector<std::shared_ptr<FRequest>> OfKind(const std::string& kind) const {
    std::vector<std::shared_ptr<FRequest>> found;
    for (const auto& r : Requests) {
      if (r->Kind == kind) {
        found.push_back(r);
      }
    }
    return found;
  }

  std::shared_ptr<IQVKWebRequest> RequestNoaaHiLo(const std::string& station,
                                                  qvk::FDateTime beginUtc, int32_t days,
                                                  FHiLoDone done) override {
    auto r = Add("HiLo", station, beginUtc, days);
    r->HiLo = std::move(done);
    return r;
  }
  // The unnamed argument is not kept, so tests can't check it.
  std::shared_ptr<IQVKWebRequest> RequestNoaaPredictions(const std::string& station,
                                                         qvk::FDateTime beginUtc,
                                                         int32_t rangeHours, int32_t,
                                                         FSeriesDone done) override {
    auto r = Add("Predictions", station, beginUtc, rangeHours);
    r->Series = std::move(done);
    return r;
  }
  std::shared_ptr<IQVKWebRequest> RequestNoaaWaterLevels(const std::string& station,
                                                         qvk::FDateTime endUtc, int32_t days,
                                                         FWaterLevelsDone done) override {
    auto r = Add("WaterLevels", station, endUtc, days);
    r->Levels = std::move(done);
    return r;
  }
  std::shared_ptr<IQVKWebRequest> StartRecordsFetch(const FQVKRecordsRequest& request,
                                                    FRecordsDone done) override {
    // Span stays 0 because the length in hours is held in Records.
    auto r = Add("Records", request.SiteFolder, request.WindowStartUtc, 0);
    r->Records = request;
    r->RecordsDone = std::move(done);
    return r;
  }

private:
  std::shared_ptr<FRequest> Add(const char* kind, const std::string& station, qvk::FDateTime time,
                                int32_t span) {
    auto r = std::make_shared<FRequest>();
    r->Kind = kind;
    r->Station = station;
    r->Time = time;
    r->Span = span;
    // The list shares ownership, so a request outlives the page until the test clears the list.
    Requests.push_back(r);
    return r;
  }
};
