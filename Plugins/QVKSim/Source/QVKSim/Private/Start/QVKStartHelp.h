#pragma once
// The start page's reading pages as data: the How it works and Credits sections, the Controls
// rows, the libraries this program is built on with their licences, the data accounts' links,
// and how a text page lays its sections out.

#include <span>
#include <string>
#include <vector>

// A section of a text page: a heading (empty: none) and paragraphs separated by newlines.
struct FQVKHelpSection {
  std::string Heading;
  std::string Body;
};

// One line of a text page as the page shows it.
struct FQVKTextPageLine {
  bool bHeading = false;
  std::string Text;
};

// Headings that are not empty, then each non-empty paragraph of the body, in order, exactly as
// stored.
std::vector<FQVKTextPageLine> TextPageLines(std::span<const FQVKHelpSection> sections);

const std::vector<FQVKHelpSection>& HowItWorksSections();
const std::vector<FQVKHelpSection>& CreditsSections();

// A library the program is built on: the name the build finds it by, the name shown, its licence.
struct FQVKLibraryCredit {
  const char* BuildName; // the CMake package or pkg-config module
  const char* Name;
  const char* Licence;
};
std::span<const FQVKLibraryCredit> LibraryCredits();

// A row of the Controls page: the key text (inner blanks kept) and what it does.
struct FQVKControlsRow {
  const char* Keys;
  const char* Description;
};
std::span<const FQVKControlsRow> ControlsRows();

// The data accounts page's links.
inline constexpr const char* EarthdataSignUpUrl = "https://urs.earthdata.nasa.gov/users/new";
inline constexpr const char* EarthdataProfileUrl = "https://urs.earthdata.nasa.gov/profile";
inline constexpr const char* CdsHomeUrl = "https://cds.climate.copernicus.eu/";
inline constexpr const char* CdsEra5LandLicenceUrl =
    "https://cds.climate.copernicus.eu/datasets/reanalysis-era5-land?tab=download";
inline constexpr const char* CdsProfileUrl = "https://cds.climate.copernicus.eu/profile";
