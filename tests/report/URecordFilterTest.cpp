// The record filter over a small set of records, each case naming by hand the records it
// must let through; its option errors to the letter; the times it reads.

#include "report/URecordFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/ULogEvent.h"
#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

// value() throws when the parts make no valid time, so a mistyped date in a table stops the test.
TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
  return TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, Ms).value();
}

struct NamedRecord {
  std::string Name;
  TRecordEvent Record;
};

// The message is moved in, so from here on the record keeps it. Data and Error stay unset, as
// these tests do not need them on a parsed record.
TRecordEvent Parsed(TDateTime Timestamp, std::string Source, std::string Destination,
                    std::unique_ptr<TAFormatISO8583> Message) {
  TRecordEvent record;
  record.Timestamp = Timestamp;
  record.Source = std::move(Source);
  record.Destination = std::move(Destination);
  record.Message = std::move(Message);
  return record;
}

// The expected lists of the filter cases depend on these exact times, addresses and bits, and on
// this order, which is the order of time. A record added or changed here alters the expectation of
// many rows.
std::vector<NamedRecord> Records() {
  // A rejected message has its raw data and an error but no parsed Message. Tests on addresses and
  // times still apply to it, while those on a type or a bit have nothing to look at.
  TRecordEvent rejected;
  rejected.Timestamp = At(2010, 6, 15, 10, 0, 0, 0);
  rejected.Source = "SWITCH";
  rejected.Destination = "HOST";
  rejected.Data = "0200ZZ";
  rejected.Error = "Invalid Bitmap Data";
  std::vector<NamedRecord> records;
  records.push_back({"echo", Parsed(At(2010, 6, 15, 8, 0, 0, 100), "SWITCH", "HOST",
                                    MakeMessage("0800", {{7, "0615080000"}, {11, "000001"}}))});
  records.push_back(
      {"request", Parsed(At(2010, 6, 15, 9, 5, 1, 200), "SWITCH", "BILLER01",
                         MakeMessage("0200", {{2, "4111111111111111"}, {3, "380000"}}))});
  records.push_back(
      {"response",
       Parsed(At(2010, 6, 15, 9, 5, 1, 870), "BILLER01", "SWITCH",
              MakeMessage("0210", {{2, "4111111111111111"}, {3, "380000"}, {39, "00"}}))});
  records.push_back({"rejected", std::move(rejected)});
  // Stamped at midnight exactly, the first millisecond of the 16th: an until of 2010-06-15 must
  // leave it out and a since of 2010-06-16 must let it in.
  records.push_back({"reversal", Parsed(At(2010, 6, 16, 0, 0, 0, 0), "HOST", "SWITCH",
                                        MakeMessage("0420", {{3, "000000"}, {39, "05"}}))});
  return records;
}

// Set puts the options on a new filter; Passing names the records let through, in the order of
// Records(), since the two lists are compared as they stand.
struct FilterCase {
  const char* Name;
  std::function<void(TRecordFilter&)> Set;
  std::vector<std::string> Passing;
};

// Values of one kind are alternatives: two types or two sources let through either. Different
// kinds narrow each other, and bit tests must hold together even though they are of one kind.
TEST(RecordFilter, PicksTheRecordsAskedFor) {
  const std::vector<std::string> all{"echo", "request", "response", "rejected", "reversal"};
  const FilterCase cases[] = {
      {"nothing asked", [](TRecordFilter&) {}, all},
      // message types
      {"one type", [](TRecordFilter& F) { F.AddMessageTypes("0200"); }, {"request"}},
      {"list of types",
       [](TRecordFilter& F) { F.AddMessageTypes("0200,0210"); },
       {"request", "response"}},
      {"wildcard", [](TRecordFilter& F) { F.AddMessageTypes("02xx"); }, {"request", "response"}},
      {"upper-case wildcard",
       [](TRecordFilter& F) { F.AddMessageTypes("0X00"); },
       {"echo", "request"}},
      {"types given twice add up",
       [](TRecordFilter& F) {
         // The second call adds to the first: 0800 keeps the echo and 04xx the 0420 reversal.
         F.AddMessageTypes("0800");
         F.AddMessageTypes("04xx");
       },
       {"echo", "reversal"}},
      {"type nobody sent", [](TRecordFilter& F) { F.AddMessageTypes("0100"); }, {}},
      // addresses
      {"source", [](TRecordFilter& F) { F.AddSource("SWITCH"); }, {"echo", "request", "rejected"}},
      {"destination",
       [](TRecordFilter& F) { F.AddDestination("SWITCH"); },
       {"response", "reversal"}},
      {"two sources",
       [](TRecordFilter& F) {
         // HOST sent the reversal and BILLER01 the response, so one record comes from each name.
         F.AddSource("HOST");
         F.AddSource("BILLER01");
       },
       {"response", "reversal"}},
      {"source and destination",
       [](TRecordFilter& F) {
         // SWITCH sent echo, request and rejected; of these, echo and rejected went to HOST. The
         // request went to BILLER01 and drops out.
         F.AddSource("SWITCH");
         F.AddDestination("HOST");
       },
       {"echo", "rejected"}},
      {"names compare whole", [](TRecordFilter& F) { F.AddSource("SWITC"); }, {}},
      // bits
      {"bit present", [](TRecordFilter& F) { F.AddBit("39"); }, {"response", "reversal"}},
      {"bit value", [](TRecordFilter& F) { F.AddBit("39=00"); }, {"response"}},
      {"bit value unmasked",
       [](TRecordFilter& F) { F.AddBit("2=4111111111111111"); },
       {"request", "response"}},
      {"masked value matches nothing",
       [](TRecordFilter& F) { F.AddBit("2=411111******1111"); },
       {}},
      {"empty value is a value", [](TRecordFilter& F) { F.AddBit("39="); }, {}},
      {"bit absent", [](TRecordFilter& F) { F.AddNoBit("39"); }, {"echo", "request"}},
      {"every bit test holds",
       [](TRecordFilter& F) {
         // 3=380000 holds for the request and the response; the response carries bit 39, which
         // leaves the request.
         F.AddBit("3=380000");
         F.AddNoBit("39");
       },
       {"request"}},
      // rejected messages
      {"errors only", [](TRecordFilter& F) { F.SetErrorsOnly(); }, {"rejected"}},
      {"errors from a source",
       [](TRecordFilter& F) {
         // Asking for errors does not switch off the other tests. The rejected record passes
         // because its source is SWITCH too.
         F.SetErrorsOnly();
         F.AddSource("SWITCH");
       },
       {"rejected"}},
      {"errors and a type pass nothing",
       [](TRecordFilter& F) {
         // A parsed record is no error and the rejected one has no type for even xxxx to match, so
         // the two conditions exclude each other.
         F.SetErrorsOnly();
         F.AddMessageTypes("xxxx");
       },
       {}},
      {"a wildcard type keeps no rejected message",
       [](TRecordFilter& F) { F.AddMessageTypes("xxxx"); },
       {"echo", "request", "response", "reversal"}},
      {"bit absent keeps no rejected message",
       [](TRecordFilter& F) { F.AddNoBit("128"); },
       {"echo", "request", "response", "reversal"}},
      // time
      {"since a minute",
       [](TRecordFilter& F) { F.SetSince("2010-06-15T09:05"); },
       {"request", "response", "rejected", "reversal"}},
      {"until a minute, inclusive",
       [](TRecordFilter& F) { F.SetUntil("2010-06-15T09:05"); },
       {"echo", "request", "response"}},
      {"until a millisecond",
       [](TRecordFilter& F) { F.SetUntil("2010-06-15T09:05:01.200"); },
       {"echo", "request"}},
      {"since a millisecond",
       [](TRecordFilter& F) { F.SetSince("2010-06-15T09:05:01.201"); },
       {"response", "rejected", "reversal"}},
      {"until a day keeps the whole day",
       [](TRecordFilter& F) { F.SetUntil("2010-06-15"); },
       {"echo", "request", "response", "rejected"}},
      {"since a day", [](TRecordFilter& F) { F.SetSince("2010-06-16"); }, {"reversal"}},
      {"a window",
       [](TRecordFilter& F) {
         // The until covers its whole second, to 09:59:59.999. The rejected record at 10:00:00.000
         // is the first one past the window.
         F.SetSince("2010-06-15T09:00:00");
         F.SetUntil("2010-06-15T09:59:59");
       },
       {"request", "response"}},
      {"the later since counts",
       [](TRecordFilter& F) {
         // Unlike types and addresses, a time replaces the one given before. Were the first still
         // in force, the reversal alone would pass.
         F.SetSince("2010-06-16");
         F.SetSince("2010-06-15");
       },
       all},
  };
  const std::vector<NamedRecord> records = Records();
  for (const FilterCase& c : cases) {
    // A new filter for each row, because options add up on a filter and would carry over into the
    // next case.
    TRecordFilter filter;
    c.Set(filter);
    std::vector<std::string> passing;
    for (const NamedRecord& r : records)
      if (filter.Passes(r.Record)) passing.push_back(r.Name);
    EXPECT_EQ(passing, c.Passing) << c.Name;
  }
}

// Any condition makes a filter non-empty, be it a single absent bit or the errors-only switch,
// which adds no value to a list.
TEST(RecordFilter, EmptyUntilSomethingIsAsked) {
  TRecordFilter filter;
  EXPECT_TRUE(filter.Empty());
  filter.AddNoBit("2");
  EXPECT_FALSE(filter.Empty());
  TRecordFilter errors;
  errors.SetErrorsOnly();
  EXPECT_FALSE(errors.Empty());
}

// Text is the whole message, so a change of wording in the filter has to be made here as well.
struct ErrorCase {
  const char* Name;
  std::function<void(TRecordFilter&)> Set;
  std::string Text;
};

// Errors come while an option is set, before a record is looked at. The message quotes the faulty
// part: for "0200,02a0" just 02a0, and for "129=x" just the 129 before the equals sign. An
// absent-bit option takes no value, so there 39=00 is quoted whole.
TEST(RecordFilter, OptionErrors) {
  const ErrorCase cases[] = {
      {"type too short", [](TRecordFilter& F) { F.AddMessageTypes("020"); },
       "invalid message type '020' for --mti (4 digits, x for any: 0200, 02xx)"},
      {"type with a letter", [](TRecordFilter& F) { F.AddMessageTypes("0200,02a0"); },
       "invalid message type '02a0' for --mti (4 digits, x for any: 0200, 02xx)"},
      {"empty list", [](TRecordFilter& F) { F.AddMessageTypes(""); },
       "invalid message type '' for --mti (4 digits, x for any: 0200, 02xx)"},
      {"empty item", [](TRecordFilter& F) { F.AddMessageTypes("0200,"); },
       "invalid message type '' for --mti (4 digits, x for any: 0200, 02xx)"},
      {"bit 1", [](TRecordFilter& F) { F.AddBit("1"); }, "invalid bit '1' for --bit (2 to 128)"},
      {"bit 129", [](TRecordFilter& F) { F.AddBit("129=x"); },
       "invalid bit '129' for --bit (2 to 128)"},
      {"bit not a number", [](TRecordFilter& F) { F.AddBit("x=1"); },
       "invalid bit 'x' for --bit (2 to 128)"},
      {"bit empty", [](TRecordFilter& F) { F.AddBit("=00"); },
       "invalid bit '' for --bit (2 to 128)"},
      {"no-bit with a value", [](TRecordFilter& F) { F.AddNoBit("39=00"); },
       "invalid bit '39=00' for --no-bit (2 to 128)"},
      {"since without day", [](TRecordFilter& F) { F.SetSince("2010-06"); },
       "invalid time '2010-06' for --since (YYYY-MM-DD[Thh:mm[:ss[.mmm]]], local time)"},
      {"until with a blank", [](TRecordFilter& F) { F.SetUntil("2010-06-15 09:05"); },
       "invalid time '2010-06-15 09:05' for --until (YYYY-MM-DD[Thh:mm[:ss[.mmm]]], local time)"},
  };
  for (const ErrorCase& c : cases) {
    TRecordFilter filter;
    try {
      c.Set(filter);
      // Reached when Set returns without throwing. The test goes on, so one run reports every row
      // that fails.
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EFilter& e) {
      EXPECT_EQ(std::string(e.what()), c.Text) << c.Name;
    }
  }
}

// A time may be written less precisely than a millisecond, so it stands for a span. First and Last
// are its first and last millisecond, both inside it. A since bound behaves like First and an
// until bound like Last.
struct TimeCase {
  const char* Text;
  TDateTime First;
  TDateTime Last;
};

// 09:05 without seconds runs from 09:05:00.000 to 09:05:59.999; with milliseconds given both ends
// are the same. 2024-02-29 shows that a leap day is taken.
TEST(RecordFilter, Times) {
  const TimeCase cases[] = {
      {"2010-06-15", At(2010, 6, 15, 0, 0, 0, 0), At(2010, 6, 15, 23, 59, 59, 999)},
      {"2010-06-15T09:05", At(2010, 6, 15, 9, 5, 0, 0), At(2010, 6, 15, 9, 5, 59, 999)},
      {"2010-06-15T09:05:01", At(2010, 6, 15, 9, 5, 1, 0), At(2010, 6, 15, 9, 5, 1, 999)},
      {"2010-06-15T09:05:01.020", At(2010, 6, 15, 9, 5, 1, 20), At(2010, 6, 15, 9, 5, 1, 20)},
      {"2024-02-29", At(2024, 2, 29, 0, 0, 0, 0), At(2024, 2, 29, 23, 59, 59, 999)},
  };
  for (const TimeCase& c : cases) {
    // Both ends are filled whichever option the text was given for; here the name is that of the
    // since option.
    const TFilterTime time = ParseFilterTime(c.Text, "--since");
    EXPECT_EQ(time.First, c.First) << c.Text;
    EXPECT_EQ(time.Last, c.Last) << c.Text;
  }
  // Each text breaks one rule: fixed digit counts (2010-6-15, and .5 or .1234 where three digits
  // are due), real dates and clock times (February 30, 24:00, second 60), minutes required after
  // an hour, no sign in place of a digit, and a point before the milliseconds.
  const char* bad[] = {
      "",
      "2010-6-15",
      "2010/06/15",
      "2010-02-30",
      "2010-13-01",
      "2010-06-15T24:00",
      "2010-06-15T09:60",
      "2010-06-15T09:05:60",
      "0000-01-01",
      "2010-06-15T09:05:01.5",
      "2010-06-15T09:05:01.1234",
      "2010-06-15T",
      "2010-06-15T09",
      "+010-06-15",
      "2010-06-15T09:05:01,020",
  };
  for (const char* text : bad) EXPECT_THROW(ParseFilterTime(text, "--until"), EFilter) << text;
}

}  // namespace

namespace {

// Stands at the end of the chain and keeps a copy of each event in the order of arrival, so the
// events can be looked at after the writing is done.
class Collect : public TLogSink {
 public:
  void Write(const TLogEvent& Event) override { Events.push_back(Event); }
  std::vector<TLogEvent> Events;
};

// The filter judges records alone. Other events pass through whatever has been asked, though they
// have no type that could match 0210.
TEST(RecordFilter, SinkKeepsBackOnlyRecords) {
  TRecordFilter filter;
  filter.AddMessageTypes("0210");
  // The sink writes into this very object, which is read at the end. It is declared before the
  // sink and so outlives it.
  Collect next;
  TFilteredSink sink(filter, next);
  const std::vector<NamedRecord> records = Records();
  sink.Write(TChannelOpenEvent{});
  for (const NamedRecord& r : records) sink.Write(r.Record);
  sink.Write(TServiceErrorEvent{"lost"});
  // Seven events go in: the channel opening, five records and the service error. Three come out,
  // as only the response is a 0210. ASSERT stops the test here if the count is wrong, since the
  // lines below index the list.
  ASSERT_EQ(next.Events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<TChannelOpenEvent>(next.Events[0]));
  ASSERT_TRUE(std::holds_alternative<TRecordEvent>(next.Events[1]));
  // The assertion above has made sure that a record is held; std::get would throw on another kind
  // of event.
  EXPECT_EQ(std::get<TRecordEvent>(next.Events[1]).Message->MessageType(), "0210");
  EXPECT_TRUE(std::holds_alternative<TServiceErrorEvent>(next.Events[2]));
}

}  // namespace
