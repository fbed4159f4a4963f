// The text report is a sequence of small tables whose first column is 24 characters wide and
// whose figures are right-aligned in columns of 9, so that it reads in a terminal and survives
// being pasted into a ticket. Names longer than the column push their row's figures right
// rather than being cut: a name is what a reader searches for.
//
// The JSON document mirrors the text section by section with the same names in snake case;
// lists carry every field of an entry, and a count beside them says how many there were in
// all.

#include "report/UStatsReport.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

using nlohmann::ordered_json;

// Counts the two blanks Row puts before a name. The "Messages" and "Response times (ms)" headings
// in StatsText are padded by kNameColumn less their own length (8 and 19), so a column below 19
// would wrap the unsigned difference into a huge count.
constexpr size_t kNameColumn = 24;
constexpr int kFigureColumn = 9;
// Only TimesTable reads this list. The column heads in StatsText and the p50, p90 and p99 members
// in Times are spelled out there, so a change here has to be made in all three places.
constexpr int kPercentiles[] = {50, 90, 99};

std::string Figure(int64_t Value) {
  char text[32];
  // The width is a minimum: 1234 gets five blanks before it, and a figure of ten digits takes ten
  // columns instead of being cut.
  std::snprintf(text, sizeof text, "%*lld", kFigureColumn, static_cast<long long>(Value));
  return text;
}

// Text from the trace as the text report shows it: control bytes (C0, DEL and C1) as "\xHH",
// so that a trace cannot move a terminal's cursor or retitle its window through the report.
std::string Printable(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    // Plain char may be signed; without the cast a byte such as 0xC3 would be negative, pass the
    // test for less than 0x20 and be escaped as a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) {
      // Room for the backslash, the x, two hex digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// "  NAME" padded to the name column; one blank at least before the figures. Name is shown
// Printable.
std::string Row(std::string_view Name) {
  std::string row = "  ";
  row.append(Printable(Name));
  // Measured after Printable, since one escaped byte becomes four characters. "requests" makes a
  // row of 10 and gets 14 blanks; a shown name of 21 bytes or more gets just one.
  row.append(row.size() < kNameColumn ? kNameColumn - row.size() : 1, ' ');
  return row;
}

// Leaves the line end to the caller. An empty type shows as "-" to keep its place in the line,
// while an empty key is left out.
std::string Entry(const TListedMessage& M) {
  std::string line = "  " + StatsTime(M.Timestamp);
  if (M.ClockTime) line += " (clock)";
  line += "  " + Printable(M.Type.empty() ? std::string("-") : M.Type) + "  " +
          Printable(M.Source) + " -> " + Printable(M.Destination);
  if (!M.Key.empty()) line += "  " + Printable(M.Key);
  return line;
}

void More(std::string& Text, int64_t Total, size_t Listed) {
  // Total is the full counter and Listed the length of a list that ListLimit may have cut: 120
  // with 100 listed gives "... and 20 more", and equal numbers add nothing.
  if (Total > static_cast<int64_t>(Listed))
    Text += "  ... and " + std::to_string(Total - static_cast<int64_t>(Listed)) +
            " more (--list shows all)\n";
}

void TimesTable(std::string& Text, std::string_view Title,
                const std::map<std::string, TResponseTimes>& Groups) {
  Text += " " + std::string(Title) + "\n";
  // TimesOf makes a group just before its first time is added, so a group met here holds at least
  // one time; an empty map leaves only the title.
  for (const auto& [name, times] : Groups) {
    Text += Row(name) + Figure(times.Count());
    for (int p : kPercentiles) Text += Figure(times.Percentile(p));
    Text += Figure(times.Max()) + "\n";
  }
}

// Strings go in without Printable, because the JSON writer escapes control bytes itself. Unlike in
// Entry, empty fields stay, so every entry has the same members.
ordered_json Listed(const TListedMessage& M) {
  return {{"timestamp", StatsTime(M.Timestamp, 'T')},
          {"clock", M.ClockTime},
          {"mti", M.Type},
          {"source", M.Source},
          {"destination", M.Destination},
          {"key", M.Key}};
}

ordered_json Times(const std::map<std::string, TResponseTimes>& Groups) {
  // Made an object at once, so that no groups gives {} and not null.
  ordered_json out = ordered_json::object();
  for (const auto& [name, times] : Groups)
    out[name] = {{"count", times.Count()},
                 {"p50", times.Percentile(50)},
                 {"p90", times.Percentile(90)},
                 {"p99", times.Percentile(99)},
                 {"max", times.Max()}};
  return out;
}

}  // namespace

std::string StatsTime(TDateTime Time, char Between) {
  std::string text = FormatDateTime("YYYY-MM-DD hh:nn:ss.zzz", Time, '-', ':');
  // Index 10 is the blank right after the ten characters of "2010-06-15"; a change to the format
  // string has to keep it there.
  text[10] = Between;
  return text;
}

std::string Percent(int64_t Part, int64_t Whole) {
  if (Whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%",
                100.0 * static_cast<double>(Part) / static_cast<double>(Whole));
  return text;
}

std::string StatsText(const TStatsInput& Input) {
  const TTraceStats& s = Input.Stats;
  std::string t;
  t += "Messages" + std::string(kNameColumn - 8, ' ') + Figure(s.Messages()) + "\n";
  t += Row("rejected") + Figure(s.Rejected()) + "\n";
  t += Row("clock timestamps") + Figure(s.ClockTimes()) + "\n";
  t += Row("dropped as duplicates") + Figure(Input.Losses.Duplicates.Count) + "\n";
  // Count sets First and Last together, from messages that do not carry a clock time, so testing
  // one covers both. A trace with clock times only gets no such line.
  if (s.First()) t += "  from " + StatsTime(*s.First()) + " to " + StatsTime(*s.Last()) + "\n";

  t += "\nMessage types\n";
  for (const auto& [type, count] : s.ByType()) t += Row(type) + Figure(count) + "\n";

  t += "\nSource -> destination\n";
  for (const auto& [route, count] : s.ByRoute())
    t += Row(route.first + " -> " + route.second) + Figure(count) + "\n";

  t += "\nResponse codes (bit 39 of responses)\n";
  for (const auto& [code, count] : s.ByResponseCode())
    t += Row(code) + Figure(count) + (code == "00" ? "  approved\n" : "\n");
  // The whole is the responses that carry bit 39, not all responses; with none the line reads
  // "approval rate - (0 of 0)".
  t += "  approval rate " + Percent(s.Approved(), s.WithResponseCode()) + " (" +
       std::to_string(s.Approved()) + " of " + std::to_string(s.WithResponseCode()) + ")\n";

  // Requests are answered plus unanswered, and responses are answered plus without request; pairs
  // not timed are part of answered. A repeat counts under repeats only while its request is open,
  // otherwise as a request of its own.
  t += "\nRequests and responses\n";
  t += Row("requests") + Figure(s.Requests()) + "\n";
  t += Row("answered") + Figure(s.Answered()) + "\n";
  t += Row("unanswered") + Figure(s.Unanswered()) + "\n";
  t += Row("repeats") + Figure(s.Repeats()) + "\n";
  t += Row("responses") + Figure(s.Responses()) + "\n";
  t += Row("without request") + Figure(s.UnmatchedResponses()) + "\n";
  t += Row("answered, not timed") + Figure(s.UntimedPairs()) + "\n";

  t += "\nResponse times (ms)" + std::string(kNameColumn - 19, ' ');
  for (std::string_view head : {"count", "p50", "p90", "p99", "max"}) {
    // The heads stand in the order TimesTable writes its figures, and none may be longer than
    // kFigureColumn or the subtraction wraps.
    t.append(static_cast<size_t>(kFigureColumn) - head.size(), ' ');
    t += head;
  }
  t += "\n";
  TimesTable(t, "by destination", s.TimesByDestination());
  TimesTable(t, "by request type", s.TimesByType());

  // Held in a variable because each call gathers and sorts the open requests anew, and both the
  // loop and More need the result.
  const std::vector<TListedMessage> unanswered = s.UnansweredList();
  t += "\nUnanswered requests (" + std::to_string(s.Unanswered()) + ")\n";
  for (const TListedMessage& m : unanswered) t += Entry(m) + "\n";
  More(t, s.Unanswered(), unanswered.size());

  t += "\nResponses without request (" + std::to_string(s.UnmatchedResponses()) + ")\n";
  for (const TListedMessage& m : s.UnmatchedResponseList()) t += Entry(m) + "\n";
  More(t, s.UnmatchedResponses(), s.UnmatchedResponseList().size());

  t += "\nReversals (" + std::to_string(s.Reversals()) + ", original found for " +
       std::to_string(s.ReversalsMatched()) + ")\n";
  for (const TReversal& r : s.ReversalList()) {
    t += Entry(r.Message) + "\n";
    t += "    original " + (r.Names.empty() ? std::string("(no bit 90)") : Printable(r.Names)) +
         ": ";
    // The original's type is filled in only together with its time, so the time decides whether
    // either is shown.
    t += r.OriginalTime ? Printable(r.OriginalType) + " at " + StatsTime(*r.OriginalTime)
                        : "not found";
    t += "\n";
  }
  More(t, s.Reversals(), s.ReversalList().size());
  return t;
}

std::string StatsJson(const TStatsInput& Input) {
  const TTraceStats& s = Input.Stats;
  ordered_json doc;
  doc["messages"] = s.Messages();
  doc["rejected"] = s.Rejected();
  doc["clock_timestamps"] = s.ClockTimes();
  doc["dropped_as_duplicates"] = Input.Losses.Duplicates.Count;
  // A default ordered_json is null: the member stays in the document when there is no time to
  // give.
  doc["first"] = s.First() ? ordered_json(StatsTime(*s.First(), 'T')) : ordered_json();
  doc["last"] = s.Last() ? ordered_json(StatsTime(*s.Last(), 'T')) : ordered_json();

  doc["message_types"] = ordered_json::object();
  for (const auto& [type, count] : s.ByType()) doc["message_types"][type] = count;
  // An array, since a route is a pair of names and cannot be a member name.
  doc["routes"] = ordered_json::array();
  for (const auto& [route, count] : s.ByRoute())
    doc["routes"].push_back(
        {{"source", route.first}, {"destination", route.second}, {"count", count}});
  doc["response_codes"] = ordered_json::object();
  for (const auto& [code, count] : s.ByResponseCode()) doc["response_codes"][code] = count;
  doc["approved"] = s.Approved();
  doc["with_response_code"] = s.WithResponseCode();

  doc["pairs"] = {{"requests", s.Requests()},     {"answered", s.Answered()},
                  {"unanswered", s.Unanswered()}, {"repeats", s.Repeats()},
                  {"responses", s.Responses()},   {"without_request", s.UnmatchedResponses()},
                  {"not_timed", s.UntimedPairs()}};
  doc["response_times_ms"] = {{"by_destination", Times(s.TimesByDestination())},
                              {"by_request_type", Times(s.TimesByType())}};

  ordered_json unanswered = ordered_json::array();
  for (const TListedMessage& m : s.UnansweredList()) unanswered.push_back(Listed(m));
  doc["unanswered_requests"] = {{"count", s.Unanswered()}, {"list", unanswered}};
  ordered_json unmatched = ordered_json::array();
  for (const TListedMessage& m : s.UnmatchedResponseList()) unmatched.push_back(Listed(m));
  doc["responses_without_request"] = {{"count", s.UnmatchedResponses()}, {"list", unmatched}};

  ordered_json reversals = ordered_json::array();
  for (const TReversal& r : s.ReversalList()) {
    ordered_json entry = Listed(r.Message);
    entry["original_names"] = r.Names;
    // Null when no original was found, so the member is there for every reversal.
    entry["original"] =
        r.OriginalTime
            ? ordered_json{{"timestamp", StatsTime(*r.OriginalTime, 'T')}, {"mti", r.OriginalType}}
            : ordered_json();
    reversals.push_back(std::move(entry));
  }
  doc["reversals"] = {
      {"count", s.Reversals()}, {"matched", s.ReversalsMatched()}, {"list", reversals}};
  // -1 keeps the document on one line, and false leaves UTF-8 text unescaped. The default error
  // handler would throw on bytes from the trace that are not UTF-8, losing the whole report.
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
