#pragma once
// The record filter options that decode and serve share: one reading, one help text.

#include <string_view>

#include "report/URecordFilter.h"
#include "tools/tarvexctl/UOptions.h"

// The help lines of the filter options, each ending with a line feed.
extern const std::string_view kFilterOptionsHelp;
// A paragraph on how the filters combine, ending with a line feed.
extern const std::string_view kFilterNote;

// Adds --mti, --source, --dest, --bit, --no-bit, --errors, --since and --until to Parser, each
// filling Filter, which must outlive the parsing. A value the filter cannot read is a usage
// error with the filter's text. OwnMissingTexts: an option given last without its value says
// so in its own words ("--mti needs a LIST"), for a syntax that has no common text.
void AddFilterOptions(TOptionParser& Parser, TRecordFilter& Filter, bool OwnMissingTexts);
