#pragma once
// Pacific local time with the United States daylight-saving rules of each year, and the short date
// text of the HUD, the editor and the scenario summary.

#include "Platform/Core/QVKDateTime.h"

#include <string>

// True when a Pacific local clock time lies in daylight time. Local times in the spring gap count
// as daylight time; the repeated autumn hour counts as standard time.
bool IsPacificDaylightTime(qvk::FDateTime local);
qvk::FDateTime PacificToUtc(qvk::FDateTime local);
qvk::FDateTime UtcToPacific(qvk::FDateTime utc);
// "PDT" or "PST".
std::string PacificZoneName(qvk::FDateTime local);
// The present moment on the Pacific clock, for past-or-future decisions.
qvk::FDateTime PacificNow();

// "[Thu ]Dec 24[ 2026][ 20:00]".
std::string FormatDateText(qvk::FDateTime time, bool bWithWeekday, bool bWithYear, bool bWithTime);
