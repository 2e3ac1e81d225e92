/*
 * Checks that SetViewClasses puts both a name and a working factory into the game mode's pawn and
 * HUD slots.
 */
#include "View/QVKViewClasses.h"

#include "Module/QVKGameMode.h"
#include "View/QVKHUD.h"
#include "View/QVKViewPawn.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(QVKViewClasses, MakeThePawnAndTheHUDThatTheGameModeNames) {
  AQVKGameMode mode;
  SetViewClasses(mode);
  EXPECT_EQ(mode.DefaultPawnClass.Name, AQVKGameMode::ViewPawnClassName);
  EXPECT_EQ(mode.HUDClass.Name, AQVKGameMode::HUDClassName);
  // An unset class ends the test here, before Create is called on it.
  ASSERT_TRUE(mode.DefaultPawnClass);
  ASSERT_TRUE(mode.HUDClass);
  EXPECT_NE(std::dynamic_pointer_cast<AQVKViewPawn>(mode.DefaultPawnClass.Create()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AQVKHUD>(mode.HUDClass.Create()), nullptr);
}

} // namespace
