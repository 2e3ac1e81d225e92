/*
 * Checks that validation without a site returns a message and writes no report, and that with a
 * site and a solver the same report is returned, kept on the actor and written to disk beside a
 * non-empty eta file.
 */
#include "QVKSiteActorTestWorld.h"

#include "Solver/QVKGpuSolver.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKText.h"

using SiteActorValidationTest = FQVKSiteActorTest;

TEST_F(SiteActorValidationTest, WithoutASiteNothingRunsAndNothingIsWritten) {
  EXPECT_EQ(Actor->RunValidation(), "Site not loaded");
  EXPECT_FALSE(qvk::FileExists(Temp / "Saved/QVK/validation.txt"));
}

TEST_F(SiteActorValidationTest, ReportIsWrittenStoredAndReturned) {
  LoadBasinSite();
  // Play never begins here, so the test makes the solver itself, after loading the site it needs.
  Actor->Solver = std::make_unique<FQVKGpuSolver>();
  Actor->Solver->Init(Actor->Site, 64);
  const std::string report = Actor->RunValidation();
  EXPECT_TRUE(qvk::StartsWith(report, "QVK GPU validation: ")) << report;
  EXPECT_EQ(Actor->LastValidationReport, report);
  std::string onDisk;
  ASSERT_TRUE(qvk::ReadTextFile(Temp / "Saved/QVK/validation.txt", onDisk));
  EXPECT_EQ(onDisk, report);
  EXPECT_GT(qvk::FileSize(Temp / "Saved/QVK/validation_eta.f32"), 0);
}
