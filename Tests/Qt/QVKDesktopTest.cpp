/*
 * Covers small helpers between the program and the desktop: which addresses and folders may be
 * opened, what Qt's keys and mouse buttons are called in the bindings, and whether a mesh's arrays
 * fit together. The tests need neither a window nor an application object, and they are
 * independent of each other.
 */
#include "Platform/Qt/QVKDesktop.h"
#include "Platform/Qt/QVKMeshData.h"
#include "Platform/Qt/QVKQtInput.h"

#include <Qt>

#include <gtest/gtest.h>

namespace {

TEST(DesktopTest, OnlyHttpAndHttpsAddressesOpen) {
  const struct {
    const char* Address;
    bool bOpens;
  } cases[] = {
      {"https://news.google.com/search?q=Alviso%20flood", true},
      {"http://www.ncei.noaa.gov/stormevents/eventdetails.jsp?id=1", true},
      {"HTTPS://www.fema.gov/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"www.fema.gov", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::IsOpenableWebAddress(c.Address), c.bOpens) << c.Address;
  }
}

TEST(DesktopTest, AFolderThatIsNotThereDoesNotOpen) {
  std::string reason;
  EXPECT_FALSE(qvk::OpenFolder("/no/such/folder/anywhere", &reason));
  EXPECT_NE(reason.find("/no/such/folder/anywhere"), std::string::npos) << reason;
}

// A key or button without a binding name gives an empty string. Qt reports both shift keys as
// Key_Shift, so either one arrives as "LeftShift".
TEST(QtInputTest, KeysHaveTheirBindingNames) {
  const struct {
    int Key;
    const char* Name;
  } cases[] = {
      {Qt::Key_A, "A"},
      {Qt::Key_Z, "Z"},
      {Qt::Key_0, "Zero"},
      {Qt::Key_9, "Nine"},
      {Qt::Key_Escape, "Escape"},
      {Qt::Key_BracketRight, "RightBracket"},
      {Qt::Key_BracketLeft, "LeftBracket"},
      {Qt::Key_Comma, "Comma"},
      {Qt::Key_Period, "Period"},
      {Qt::Key_F12, "F12"},
      {Qt::Key_Space, "SpaceBar"},
      {Qt::Key_Shift, "LeftShift"},
      {Qt::Key_Plus, "Add"},
      {Qt::Key_Minus, "Subtract"},
      {Qt::Key_CapsLock, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvk::KeyNameOfQtKey(c.Key), c.Name) << c.Name;
  }
  EXPECT_EQ(qvk::KeyNameOfQtMouseButton(Qt::RightButton), "RightMouseButton");
  EXPECT_EQ(qvk::KeyNameOfQtMouseButton(Qt::BackButton), "");
}

TEST(MeshDataTest, AMeshIsDrawnOnlyWhenItsArraysAgree) {
  // Builds a new triangle for each row, so the damage done by one row cannot reach the next. Three
  // vertices need 9 position floats, 9 normal floats, 6 UV floats and 12 colour bytes.
  const auto triangle = [] {
    qvk::FMeshData mesh;
    mesh.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.Normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh.UVs = {0, 0, 1, 0, 0, 1};
    mesh.Colors = std::vector<uint8_t>(12, 255);
    mesh.Indices = {0, 1, 2};
    return mesh;
  };
  const struct {
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*Break)(qvk::FMeshData&);
    bool bValid;
  } cases[] = {
      {"a whole triangle", [](qvk::FMeshData&) {}, true},
      {"an index past the last vertex", [](qvk::FMeshData& m) { m.Indices[2] = 3; }, false},
      {"a missing normal", [](qvk::FMeshData& m) { m.Normals.resize(6); }, false},
      {"a colour short", [](qvk::FMeshData& m) { m.Colors.pop_back(); }, false},
      {"half a triangle", [](qvk::FMeshData& m) { m.Indices.pop_back(); }, false},
  };
  for (const auto& c : cases) {
    qvk::FMeshData mesh = triangle();
    // Each bad row breaks one rule: index 3 when the vertices are 0 to 2, normals for two vertices
    // out of three, 11 colour bytes in place of 12, or two indices where a triangle needs three.
    c.Break(mesh);
    std::string reason;
    EXPECT_EQ(mesh.IsValid(&reason), c.bValid) << c.Name << ": " << reason;
  }
}

} // namespace
