// The filter reads and checks the values; this only ties the options to it and turns its
// complaints into usage errors, so the texts live with the filter.

#include "tools/tarvexctl/UFilterOptions.h"

#include <functional>
#include <string>

// Registers eight options on a TOptionParser, each with a handler that passes its value to a
// TRecordFilter. The handlers run later, inside Parse and in argument order, so a bad value stops
// the reading with earlier options already applied to the filter. An EFilter thrown there becomes
// an EUsage, which Parse catches and reports.
const std::string_view kFilterOptionsHelp =
    "  --mti LIST        only these message types, comma-separated, x for any digit\n"
    "                    (0200,0210 or 02xx)\n"
    "  --source NAME     only records from NAME (given again: from any of them)\n"
    "  --dest NAME       only records to NAME (given again: to any of them)\n"
    "  --bit N=VALUE     only records whose bit N holds exactly VALUE (compared unmasked);\n"
    "                    --bit N: whose bit N is present; given again, all must hold\n"
    "  --no-bit N        only records without bit N\n"
    "  --errors          only messages that could not be parsed\n"
    "  --since TIME      only records at or after TIME: YYYY-MM-DD[Thh:mm[:ss[.mmm]]], local\n"
    "  --until TIME      only records up to the end of TIME (2010-06-15: the whole day)\n";

const std::string_view kFilterNote =
    "Filters combine: a record is shown when it passes every one given. A message that could\n"
    "not be parsed passes only --source, --dest, --since, --until and --errors. Records left\n"
    "out still count for the duplicate check and the history.\n";

namespace {

// Calls Set, turning the filter's complaint into a usage error.
std::function<void(const std::string&)> Reading(std::function<void(std::string_view)> Set) {
  // Set is moved into the returned function because the parser keeps that function after this call
  // has ended. Only EFilter is translated; any other exception passes through unchanged.
  return [Set = std::move(Set)](const std::string& Value) {
    try {
      Set(Value);
    } catch (const EFilter& e) {
      throw EUsage(e.what());
    }
  };
}

}  // namespace

void AddFilterOptions(TOptionParser& Parser, TRecordFilter& Filter, bool OwnMissingTexts) {
  // An empty text makes the parser fall back to its syntax's wording. With kFileSyntax and
  // OwnMissingTexts false, a final "--bit" gives "option '--bit' needs a value"; with true it
  // gives "--bit needs N or N=VALUE". "--bit=" is not missing its value: the filter gets an empty
  // string.
  const auto missing = [OwnMissingTexts](std::string_view Text) {
    return OwnMissingTexts ? Text : std::string_view();
  };
  // The parser stores views of the names and texts, so they must outlive it, as these string
  // literals do.
  Parser
      .Value("--mti", Reading([&Filter](std::string_view V) { Filter.AddMessageTypes(V); }),
             missing("--mti needs a LIST of message types"))
      .Value("--source", Reading([&Filter](std::string_view V) { Filter.AddSource(V); }),
             missing("--source needs a NAME"))
      .Value("--dest", Reading([&Filter](std::string_view V) { Filter.AddDestination(V); }),
             missing("--dest needs a NAME"))
      .Value("--bit", Reading([&Filter](std::string_view V) { Filter.AddBit(V); }),
             missing("--bit needs N or N=VALUE"))
      .Value("--no-bit", Reading([&Filter](std::string_view V) { Filter.AddNoBit(V); }),
             missing("--no-bit needs a bit number N"))
      .Flag("--errors", [&Filter] { Filter.SetErrorsOnly(); })
      .Value("--since", Reading([&Filter](std::string_view V) { Filter.SetSince(V); }),
             missing("--since needs a TIME"))
      .Value("--until", Reading([&Filter](std::string_view V) { Filter.SetUntil(V); }),
             missing("--until needs a TIME"));
}
