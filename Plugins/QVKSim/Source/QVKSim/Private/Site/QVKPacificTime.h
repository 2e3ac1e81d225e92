#pragma once
// Pacific local time with the United States daylight-saving rules of each year, and the short date
// text of the HUD, the editor and the scenario summary.

#include "Platform/Core/QVKDateTime.h"

#include <string>

// True when a Pacific local clock time lies in daylight time. Local times in the spring gap
// (02:00 to 03:00) count as daylight time, and so does the repeated autumn hour (01:00 to 02:00),
// which PacificToUtc therefore reads as its first pass.
bool IsPacificDaylightTime(qvk::FDateTime local);
qvk::FDateTime PacificToUtc(qvk::FDateTime local);
// Daylight time from 10:00 UTC on the spring change day to 09:00 UTC on the autumn one, so local
// times from 01:00 to 02:00 occur twice that autumn night and from 02:00 to 03:00 never in spring.
qvk::FDateTime UtcToPacific(qvk::FDateTime utc);
// "PDT" or "PST".
std::string PacificZoneName(qvk::FDateTime local);
// The present moment on the Pacific clock, for past-or-future decisions.
qvk::FDateTime PacificNow();

// "[Thu ]Dec 24[ 2026][ 20:00]".
std::string FormatDateText(qvk::FDateTime time, bool bWithWeekday, bool bWithYear, bool bWithTime);
