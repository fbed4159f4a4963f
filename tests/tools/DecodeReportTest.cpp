// tarvexctl decode for the analyst, end to end: JSON lines checked as parsed objects against
// the text records of the same trace, names, and the filters over a small trace whose records
// each case names by hand.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/ProcessRunner.h"

namespace {

using nlohmann::json;
using TArgs = std::vector<std::string>;

// Runs the built tarvexctl with different arguments and checks its exit status, standard output
// and standard error. TraceMessage lays out one message, kTrace joins seven of them, and TraceFile
// puts them on disk and hands the path to the tests. Text output is cut up by Lines and then
// reduced either to timestamps, which tell which records a filter let through, or by TextAsJson to
// objects that the parsed JSON output must equal. The tests share no changing state but that file,
// which each call of TraceFile rewrites with the same bytes, so they can run in any order.
const std::string kSample = std::string(TARVEX_SOURCE_DIR) + "/examples/sample.trace";

// Stamp is year, month and day with a two-digit year, so 10/06/15 is printed as 2010/06/15. Text
// goes on a single DATA line without being split, so it must be short enough for one body line.
std::string TraceMessage(const std::string& Stamp, const std::string& Source,
                         const std::string& Dest, const std::string& Text) {
  return "<Begin>               " + Stamp + "\nSOUR : " + Source + "\nDEST : " + Dest +
         "\nDATA : " + Text + "\n<End>\n";
}

// Six records and a seventh dropped as a duplicate of the second's timestamp.
const std::string kTrace =
    // echo: network management, bits 7, 11 and 70
    TraceMessage("10/06/15 08:00:00.10", "SWITCH", "HOST",
                 "0800822000000000000004000000000000000615080000000001001") +
    // echo answer: bits 7, 11, 39 (00) and 70
    TraceMessage("10/06/15 08:00:00.45", "HOST", "SWITCH",
                 "081082200000020000000400000000000000061508000000000100001") +
    // request: bits 3 (380000) and 11 (000101)
    TraceMessage("10/06/15 09:05:01.20", "SWITCH", "BILLER01",
                 "0200"
                 "2020000000000000"
                 "380000"
                 "000101") +
    // response: bits 3, 11 and 39 (05)
    TraceMessage("10/06/15 09:05:01.87", "BILLER01", "SWITCH",
                 "0210"
                 "2020000002000000"
                 "380000"
                 "000101"
                 "05") +
    // bad: no bitmap
    TraceMessage("10/06/15 10:00:00.00", "SWITCH", "HOST", "0200ZZ") +
    // reversal the next day: bits 3 (000000) and 39 (00)
    TraceMessage("10/06/16 00:00:00.00", "HOST", "SWITCH",
                 "0420"
                 "2000000002000000"
                 "000000"
                 "00") +
    // the echo answer's timestamp again, from SWITCH: a duplicate
    TraceMessage("10/06/15 08:00:00.45", "SWITCH", "HOST",
                 "0800822000000000000004000000000000000615080000000001001");

// The six kept records as the text output prints their times. No two are equal, so a timestamp
// alone names a record in the expected lists below; a message added to kTrace needs a time of its
// own, or it is dropped as a duplicate.
const char* const kEcho = "2010/06/15 08:00:00.10";
const char* const kEchoAnswer = "2010/06/15 08:00:00.45";
const char* const kRequest = "2010/06/15 09:05:01.20";
const char* const kResponse = "2010/06/15 09:05:01.87";
const char* const kBad = "2010/06/15 10:00:00.00";
const char* const kReversal = "2010/06/16 00:00:00.00";

// The process id in the name keeps test processes that run at the same time from writing over each
// other's file.
std::string TraceFile() {
  const std::string path =
      ::testing::TempDir() + "decode_report_" + std::to_string(getpid()) + ".trace";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before a decode opens it.
  std::ofstream(path, std::ios::binary) << kTrace;
  return path;
}

// Splits Text at each End and leaves End out. Empty lines in between are kept, which TextAsJson
// needs to see where a record stops. End must not be empty, or the search would never move on.
std::vector<std::string> Lines(const std::string& Text, const std::string& End) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = Text.find(End, from)) != std::string::npos; from = at + End.size())
    lines.push_back(Text.substr(from, at - from));
  // A last line without its End still counts, but text that finishes with End gives no extra empty
  // line.
  if (from < Text.size()) lines.push_back(Text.substr(from));
  return lines;
}

// The timestamps of the text records, in order.
std::vector<std::string> Timestamps(const std::string& Text) {
  std::vector<std::string> stamps;
  for (const std::string& line : Lines(Text, "\r\n"))
    if (line.starts_with("Timestamp   : ")) stamps.push_back(line.substr(14));
  return stamps;
}

// "2010/06/15 08:00:00.10" as JSON gives it: the milliseconds were 10.
std::string JsonTime(std::string Text) {
  for (char& c : Text) {
    if (c == '/') c = '-';
    if (c == ' ') c = 'T';
  }
  // The digits after the point are a plain count of milliseconds, not a decimal fraction, so they
  // are padded on the left: 09:05:01.87 becomes 09:05:01.087, not 09:05:01.870.
  const size_t dot = Text.find('.');
  std::string ms = Text.substr(dot + 1);
  while (ms.size() < 3) ms.insert(ms.begin(), '0');
  return Text.substr(0, dot + 1) + ms;
}

// The text records of a decode as the JSON objects they must match.
std::vector<json> TextAsJson(const std::string& Text) {
  // Works through the lines as a small state machine: a Timestamp line opens a record, the lines
  // after it fill it in, and an empty line closes it. A record with no empty line after it is not
  // returned. The text must come from a decode without --names, since names after the values would
  // upset the fixed positions used here.
  std::vector<json> records;
  // Null means that no record is open.
  json record;
  std::string error;
  std::string data;
  // Error and data are held outside the record because they may be read before the Timestamp line
  // that creates it.
  bool rejected = false;
  // Each label, with its padding, colon and blank, is 14 characters long.
  const auto value = [](const std::string& Line) { return Line.substr(14); };
  for (const std::string& line : Lines(Text, "\r\n")) {
    if (line.starts_with("Decode Error: ")) {
      rejected = true;
      error = value(line);
    } else if (line.starts_with("Data        : ")) {
      data = value(line);
    } else if (line.starts_with("Timestamp   : ")) {
      record = json::object();
      record["timestamp"] = JsonTime(value(line));
      // Fixed, because the text does not say where a time came from. A trace with times taken from
      // the clock would therefore not match.
      record["clock"] = false;
    } else if (line.starts_with("Source      : ")) {
      record["source"] = value(line);
    } else if (line.starts_with("Destination : ")) {
      record["destination"] = value(line);
      // By the Destination line both the error and the data must have been read. A rejected record
      // gets these two keys in place of mti, bitmap and fields.
      if (rejected) {
        record["error"] = error;
        record["data"] = data;
      }
    } else if (line.starts_with("MessageType : ")) {
      if (!rejected) record["mti"] = value(line);
    } else if (line.starts_with("Bitmap      : ")) {
      if (!rejected) {
        record["bitmap"] = value(line);
        // Created here so that a message with a bitmap but no printed bits still has an empty
        // fields object.
        record["fields"] = json::object();
      }
    } else if (line.starts_with("Bits[")) {
      // Going through a number drops the leading zeros, so Bits[003] gives the key "3".
      const std::string number = std::to_string(std::stoi(line.substr(5, 3)));
      // The value starts after the 13 characters of "Bits[003] = [" and stops before the closing
      // bracket. For "Bits[003] = [380000]", 20 characters long, that leaves 20 - 14 = 6
      // characters, 380000. Brackets inside the value do no harm.
      record["fields"][number] = line.substr(13, line.size() - 14);
    } else if (line.empty() && !record.is_null()) {
      // An empty line while no record is open is passed over; otherwise one that followed the
      // error lines would clear the rejected flag before its record began.
      records.push_back(record);
      record = json();
      rejected = false;
    }
  }
  return records;
}

std::vector<json> JsonLines(const std::string& Out) {
  std::vector<json> records;
  // An empty or malformed line makes the parser throw, which fails the calling test.
  for (const std::string& line : Lines(Out, "\n")) records.push_back(json::parse(line));
  return records;
}

TEST(DecodeReport, JsonMatchesTheTextRecords) {
  for (const std::string& trace : {kSample, TraceFile()}) {
    for (const TArgs& extra : {TArgs{}, TArgs{"--show-card-data"}}) {
      TArgs text{"decode", "--quiet"};
      text.insert(text.end(), extra.begin(), extra.end());
      text.push_back(trace);
      TArgs asJson = text;
      // The option goes in right after the subcommand, so the two runs differ in the output format
      // alone.
      asJson.insert(asJson.begin() + 1, {"--format", "json"});
      const ProcessResult t = RunTarvexctl(text);
      const ProcessResult j = RunTarvexctl(asJson);
      ASSERT_EQ(t.Status, 0);
      ASSERT_EQ(j.Status, 0) << j.Err;
      ASSERT_TRUE(j.Out.ends_with("\n"));
      // Text records end their lines with a carriage return and a line feed, JSON lines with a
      // line feed only.
      EXPECT_EQ(j.Out.find('\r'), std::string::npos);
      const std::vector<json> expected = TextAsJson(t.Out);
      // Guards against a comparison of too few records; the small trace gives exactly six.
      EXPECT_GE(expected.size(), 6u);
      EXPECT_EQ(JsonLines(j.Out), expected) << trace;
    }
  }
}

TEST(DecodeReport, JsonLinesByteForByte) {
  // Comparing parsed objects takes no notice of key order or spacing, so this test pins both. The
  // type filter leaves just the response.
  const ProcessResult r =
      RunTarvexctl({"decode", "--quiet", "--format", "json", "--mti", "0210", TraceFile()});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, R"({"timestamp":"2010-06-15T09:05:01.087","clock":false,"source":"BILLER01",)"
                   R"("destination":"SWITCH","mti":"0210","bitmap":"2020000002000000",)"
                   R"("fields":{"3":"380000","11":"000101","39":"05"}})"
                   "\n");
  // A short body line is followed by 30 blanks, which the parser reads as bitmap.
  const ProcessResult bad =
      RunTarvexctl({"decode", "--quiet", "--format=json", "--errors", TraceFile()});
  EXPECT_EQ(bad.Out, R"({"timestamp":"2010-06-15T10:00:00.000","clock":false,"source":"SWITCH",)"
                     R"("destination":"HOST","error":"Invalid Bitmap Data",)"
                     R"("data":"0200ZZ                              "})"
                     "\n");
}

TEST(DecodeReport, Names) {
  const ProcessResult text =
      RunTarvexctl({"decode", "--quiet", "--names", "--mti", "0210", TraceFile()});
  // In text the name follows the bracketed value after two blanks, and the response code also has
  // its meaning spelled out.
  EXPECT_EQ(text.Out,
            "Timestamp   : 2010/06/15 09:05:01.87\r\n"
            "Source      : BILLER01\r\n"
            "Destination : SWITCH\r\n"
            "MessageType : 0210  Financial transaction response\r\n"
            "Bitmap      : 2020000002000000\r\n"
            "Bits[003] = [380000]  Processing code\r\n"
            "Bits[011] = [000101]  System trace audit number\r\n"
            "Bits[039] = [05]  Response code: do not honour\r\n"
            "\r\n");
  const ProcessResult asJson = RunTarvexctl(
      {"decode", "--quiet", "--names", "--format", "json", "--mti", "0210", TraceFile()});
  // With names each field turns from a string into an object, and the meaning of the response code
  // is not included. The whole output can be parsed at once only because the filter leaves one
  // record; a second line would be a parse error.
  EXPECT_EQ(json::parse(asJson.Out)["fields"], json::parse(R"({
    "3": {"value": "380000", "name": "Processing code"},
    "11": {"value": "000101", "name": "System trace audit number"},
    "39": {"value": "05", "name": "Response code"}})"));
}

// Records holds the expected timestamps in output order. An empty list means that nothing is
// printed, which still has to end with status 0.
struct FilterCase {
  const char* Name;
  TArgs Options;
  std::vector<std::string> Records;
};

TEST(DecodeReport, Filters) {
  // Different options narrow the result together, while repeating --mti or --dest widens it. The
  // bad record has no type or bits to test, so --mti 0200 and --no-bit 39 both leave it out,
  // though its text begins with 0200. Time limits include their own value, and --until covers the
  // whole unit given: 2010-06-15 keeps 10:00 that day but not the next midnight, and 08:00:00.045
  // keeps the record printed as 08:00:00.45.
  const FilterCase cases[] = {
      {"none", {}, {kEcho, kEchoAnswer, kRequest, kResponse, kBad, kReversal}},
      {"one type", {"--mti", "0200"}, {kRequest}},
      {"type list", {"--mti", "0200,0210"}, {kRequest, kResponse}},
      {"type wildcard", {"--mti", "08xx"}, {kEcho, kEchoAnswer}},
      {"types given twice", {"--mti", "0800", "--mti=04XX"}, {kEcho, kReversal}},
      {"source", {"--source", "HOST"}, {kEchoAnswer, kReversal}},
      {"destination", {"--dest", "SWITCH"}, {kEchoAnswer, kResponse, kReversal}},
      {"source and destination", {"--source", "SWITCH", "--dest", "HOST"}, {kEcho, kBad}},
      {"two destinations", {"--dest", "BILLER01", "--dest", "HOST"}, {kEcho, kRequest, kBad}},
      {"bit value", {"--bit", "39=05"}, {kResponse}},
      {"bit present", {"--bit", "39"}, {kEchoAnswer, kResponse, kReversal}},
      {"bit absent", {"--no-bit", "39"}, {kEcho, kRequest}},
      {"two bit values", {"--bit", "3=380000", "--bit", "11=000101"}, {kRequest, kResponse}},
      {"errors", {"--errors"}, {kBad}},
      {"errors from elsewhere", {"--errors", "--source", "HOST"}, {}},
      {"errors of a type", {"--errors", "--mti", "0200"}, {}},
      {"since", {"--since", "2010-06-15T09:00"}, {kRequest, kResponse, kBad, kReversal}},
      {"until a millisecond", {"--until", "2010-06-15T08:00:00.045"}, {kEcho, kEchoAnswer}},
      {"until a day", {"--until", "2010-06-15"}, {kEcho, kEchoAnswer, kRequest, kResponse, kBad}},
      {"since a day", {"--since=2010-06-16"}, {kReversal}},
      {"window and type",
       {"--since", "2010-06-15T09:05:01", "--until", "2010-06-15T09:05:01", "--mti", "02xx"},
       {kRequest, kResponse}},
  };
  const std::string trace = TraceFile();
  for (const FilterCase& c : cases) {
    TArgs args{"decode", "--quiet"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back(trace);
    const ProcessResult r = RunTarvexctl(args);
    EXPECT_EQ(r.Status, 0) << c.Name << ": " << r.Err;
    EXPECT_EQ(Timestamps(r.Out), c.Records) << c.Name;
  }
}

// The filter sits behind the capture: the record it keeps back still makes the later message
// with its timestamp a duplicate.
TEST(DecodeReport, FiltersLeaveTheDuplicateCheckAlone) {
  // No --quiet here, since the warning is checked too. Were the filter applied first, the seventh
  // message, which comes from SWITCH, would be printed with the echo answer's time.
  const ProcessResult r =
      RunTarvexctl({"decode", "--jobs", "3", "--source", "SWITCH", TraceFile()});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(Timestamps(r.Out), (std::vector<std::string>{kEcho, kRequest, kBad}));
  // The first 53 characters are exactly this text; what follows is left out of the comparison.
  EXPECT_EQ(r.Err.substr(0, 53), "tarvexctl: warning: 1 messages dropped as duplicates ");
}

TEST(DecodeReport, OptionErrors) {
  const std::string hint = "Run 'tarvexctl decode --help' for usage.\n";
  // Among the refused values, 02x is one character short, 2010-06-31 has the right shape but names
  // a day June does not have, and --errors is a switch that takes no value.
  const struct {
    TArgs Args;
    std::string Err;
  } cases[] = {
      {{"decode", "--format", "csv"}, "tarvexctl decode: invalid format 'csv' (text or json)\n"},
      {{"decode", "--format"}, "tarvexctl decode: option '--format' needs a value\n"},
      {{"decode", "--mti"}, "tarvexctl decode: option '--mti' needs a value\n"},
      {{"decode", "--mti", "02x"},
       "tarvexctl decode: invalid message type '02x' for --mti (4 digits, x for any: 0200, "
       "02xx)\n"},
      {{"decode", "--bit", "39==00"}, ""},
      {{"decode", "--no-bit", "1"}, "tarvexctl decode: invalid bit '1' for --no-bit (2 to 128)\n"},
      {{"decode", "--since", "2010-06-31"},
       "tarvexctl decode: invalid time '2010-06-31' for --since "
       "(YYYY-MM-DD[Thh:mm[:ss[.mmm]]], local time)\n"},
      {{"decode", "--errors=yes"}, "tarvexctl decode: unknown option '--errors=yes'\n"},
  };
  // An entry without error text is one that decode must accept.
  for (const auto& c : cases) {
    const ProcessResult r = RunTarvexctl(c.Args, "");
    if (c.Err.empty()) {
      // "39==00": bit 39 holding "=00", a value like any other.
      EXPECT_EQ(r.Status, 0) << r.Err;
      continue;
    }
    // Status 2 marks a usage error, and nothing may reach standard output.
    EXPECT_EQ(r.Status, 2) << c.Args[1];
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, c.Err + hint);
  }
}

TEST(DecodeReport, HelpKeepsItsLinesAndAddsTheNewOptions) {
  const ProcessResult r = RunTarvexctl({"decode", "--help"});
  EXPECT_EQ(r.Status, 0);
  // The usage line is compared whole, up to its line feed, so listing the newer options there
  // would fail this test.
  EXPECT_TRUE(r.Out.starts_with(
      "Usage: tarvexctl decode [--show-card-data] [--quiet] [--jobs N] [FILE...]\n"));
  // Entries ending in a line feed fix the rest of their line as well. Those ending in a blank fix
  // only the option and its placeholder, so their descriptions can be reworded freely. The order
  // of the lines is not checked.
  for (const char* line :
       {"  --show-card-data  show card numbers, track and PIN data and raw message text unmasked\n",
        "  --quiet           say nothing on standard error about what was dropped or cut",
        "  -h, --help        show this help\n", "  --format FORMAT ", "  --names ", "  --mti LIST ",
        "  --source NAME ", "  --dest NAME ", "  --bit N=VALUE ", "  --no-bit N ", "  --errors ",
        "  --since TIME ", "  --until TIME "})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line;
}

}  // namespace
