/*
 * Checks when work begun ahead of a run, buffers and a look over arrays, may be handed to that
 * run. Both tests walk a table and build a fresh FQVKRunBuffersAhead for each row, so nothing
 * taken in one row is missing in the next. A request that does not match comes back as an empty
 * reference or an empty optional, which tells the caller to do the work itself.
 */
#include "Solver/QVKRunBuffersAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qvk::EBufferElement;
using FMake = FQVKRunBuffersAhead::FMake;

FMake Filled(const char* name, uint64_t count, float value) {
  FMake m{name, EBufferElement::Float, count, true, {}};
  // The float goes in as raw bytes at the front of Value, so the entry carries its fill in the
  // same form whatever its element type.
  std::memcpy(m.Value.data(), &value, sizeof(value));
  return m;
}

// A buffer made ahead stands in for one made at the run's start only where it is the same: its
// name, element, count and, for a filled one, its value. Anything else is made then instead.
TEST(RunBuffersAhead, AreTakenOnlyWhereTheyAreWhatTheRunStartAsksFor) {
  struct FCase {
    const char* Name;
    bool bFilled;
    std::string Member;
    uint64_t Count;
    float Value;
    bool bTaken;
  };
  // A near match is refused too: 69999 elements are not served from the buffer of 70000. The last
  // two rows ask for the right name and count but the wrong kind.
  const std::vector<FCase> cases = {
      {"the filled buffer as made", true, "QVK.Scale", 70000, 1.0f, true},
      {"a filled buffer of another value", true, "QVK.Scale", 70000, 0.0f, false},
      {"a filled buffer of another count", true, "QVK.Scale", 69999, 1.0f, false},
      {"a filled buffer under another name", true, "QVK.Scale2", 70000, 1.0f, false},
      {"a large buffer of zeros as made", true, "QVK.VLow", 1100000, 0.0f, true},
      {"a buffer to write as made", false, "QVK.Eta", 70000, 0.0f, true},
      {"a buffer to write asked for filled", true, "QVK.Eta", 70000, 0.0f, false},
      {"a filled buffer asked for to write", false, "QVK.Scale", 70000, 0.0f, false},
  };
  for (const FCase& c : cases) {
    FQVKRunBuffersAhead ahead({Filled("QVK.Scale", 70000, 1.0f), Filled("QVK.VLow", 1100000, 0.0f),
                               FMake{"QVK.Eta", EBufferElement::Float, 70000, false, {}}});
    const qvk::FComputeBufferRef b = c.bFilled ? ahead.TakeFilled<float>(c.Member, c.Count, c.Value)
                                               : ahead.TakeForWriting<float>(c.Member, c.Count);
    EXPECT_EQ(static_cast<bool>(b), c.bTaken) << c.Name;
    if (b) {
      EXPECT_EQ(b->Name(), c.Member) << c.Name;
      ASSERT_EQ(b->Count(), c.Count) << c.Name;
      // Contents are compared only for filled buffers; one taken for writing promises no values.
      if (c.bFilled) {
        const std::span<const float> values = b->Span<float>();
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [&](float v) {
          return v == c.Value;
        })) << c.Name;
      }
      // Each is taken once.
      const qvk::FComputeBufferRef again = c.bFilled
                                               ? ahead.TakeFilled<float>(c.Member, c.Count, c.Value)
                                               : ahead.TakeForWriting<float>(c.Member, c.Count);
      // The same request again must come back empty, or two holders would write to one buffer.
      EXPECT_FALSE(again) << c.Name;
    }
  }
}

// A look made ahead serves only the arrays it looked at, once it has ended.
TEST(RunBuffersAhead, ALookIsTakenOnlyForTheArraysItLookedAt) {
  struct FCase {
    const char* Name;
    bool bLook;
    std::vector<uintptr_t> Asked;
    bool bOwnerKept;
    bool bTaken;
  };
  const std::vector<FCase> cases = {
      {"the arrays looked at", true, {1, 2, 3}, true, true},
      {"other arrays", true, {1, 2, 4}, true, false},
      {"fewer arrays", true, {1, 2}, true, false},
      {"no look started", false, {1, 2, 3}, true, false},
      {"the same addresses once their owner is gone", true, {1, 2, 3}, false, false},
  };
  for (const FCase& c : cases) {
    FQVKRunBuffersAhead ahead({});
    auto owner = std::make_shared<int>(0);
    if (c.bLook) {
      // The addresses are made-up numbers, fit only for comparing, and 42 marks the result as this
      // look's own.
      ahead.StartLook({1, 2, 3}, owner, [] { return size_t{42}; });
    }
    if (!c.bOwnerKept) {
      // Once the owner is freed, its addresses may belong to new arrays, so equal numbers no
      // longer prove equal contents.
      owner.reset();
    }
    const std::optional<size_t> looked = ahead.TakeLook(c.Asked);
    EXPECT_EQ(looked.has_value(), c.bTaken) << c.Name;
    if (looked) {
      EXPECT_EQ(*looked, 42u) << c.Name;
    }
  }
}

} // namespace
