#pragma once
// The trace statistics as one self-contained HTML page: the report's tables, and charts drawn
// as inline SVG (messages per second over time by type, a response-time histogram per
// destination, the response codes as bars). Nothing is fetched: no script, no style sheet, no
// image or font from elsewhere, so the page opens the same offline and in a mail. Standard
// library only.

#include <string>

#include "report/UStatsReport.h"

// The page, UTF-8. Text from the trace shows bytes outside printable ASCII as "\xHH".
std::string StatsPage(const TStatsInput& Input);
