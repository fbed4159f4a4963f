#pragma once
// The trace statistics as a report: text for a reader, one JSON document for a program. Both
// show the same figures; lists hold what TTraceStats kept (its ListLimit), and say how many
// more there were. Timestamps are local, to the millisecond. Standard library and
// nlohmann-json only.

#include <string>

#include "capture/UCapture.h"
#include "report/UTraceStats.h"

// What the capture dropped besides the statistics: messages dropped as duplicates never reach
// them, and a reader should know.
struct TStatsInput {
  const TTraceStats& Stats;
  const TCaptureLosses& Losses;
};

// Lines ended by LF, sections separated by an empty line.
std::string StatsText(const TStatsInput& Input);
// One JSON object, on one line ended by LF. Bytes that are not UTF-8 become U+FFFD.
std::string StatsJson(const TStatsInput& Input);

// "2010-06-15 08:00:00.100": how the reports write a timestamp (with "T" for "T" in JSON).
std::string StatsTime(TDateTime Time, char Between = ' ');
// "66.67%": Part of Whole in percent with two decimals; "-" when Whole is 0.
std::string Percent(int64_t Part, int64_t Whole);
