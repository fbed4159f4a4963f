#pragma once
// Which records an analyst wants to see: by message type, source, destination, bits present,
// absent or holding a value, rejection, and time. Options combine with AND, the items of one
// list with OR. A filter only picks what is shown: it sits after the capture, so the
// duplicate check, the history and the card numbers remembered are what they would be
// without it. Standard library only.
//
// Built once from the command line, then read only: Passes may be called from several
// threads at once.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ULogEvent.h"
#include "platform/DateTime.h"

// A filter option's value that cannot be read; what() is the whole complaint.
class EFilter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRecordFilter {
 public:
  // Adds the message types of List, comma-separated, to the types a record may have: four
  // characters each, a digit or "x" (either case) for any digit ("0200", "02xx"). Throws
  // EFilter for an empty list, an empty item or any other item.
  void AddMessageTypes(std::string_view List);
  // A source (destination) a record may come from (go to), compared with the record's as it
  // shows them; several given, any of them.
  void AddSource(std::string_view Name);
  void AddDestination(std::string_view Name);
  // "N=VALUE": bit N must be present and hold exactly VALUE; "N": bit N must be present. N is
  // 2 to 128 in decimal. Every one given must hold. Throws EFilter for another N.
  void AddBit(std::string_view Spec);
  // Bit N must be absent. Throws EFilter as AddBit.
  void AddNoBit(std::string_view Number);
  // Only rejected messages pass.
  void SetErrorsOnly() { FErrorsOnly = true; }
  // On or after (before) Time, read by ParseFilterTime: the earliest second (millisecond) the
  // text names for --since, and the last millisecond it names for --until, so
  // "--until 2010-06-15" keeps the whole day. Given again, the last one given counts. Throws
  // EFilter for a time that cannot be read.
  void SetSince(std::string_view Time);
  void SetUntil(std::string_view Time);

  // Whether anything was asked for; an empty filter passes every record.
  bool Empty() const {
    return FMessageTypes.empty() && FSources.empty() && FDestinations.empty() && FBits.empty() &&
           !FErrorsOnly && !FSince && !FUntil;
  }

  // Whether Record is to be shown. Values are compared with the record's values as parsed,
  // card data unmasked. A rejected message has no message type and no bits: it passes only
  // when no message type or bit is asked for.
  bool Passes(const TRecordEvent& Record) const;

 private:
  struct TBitTest {
    int Bit;
    bool Present;
    std::optional<std::string> Value;
  };

  std::vector<std::string> FMessageTypes;  // four characters, "x" for any digit
  std::vector<std::string> FSources;
  std::vector<std::string> FDestinations;
  std::vector<TBitTest> FBits;
  bool FErrorsOnly = false;
  std::optional<TDateTime> FSince;
  std::optional<TDateTime> FUntil;
};

// Hands on to Next every event but the records Filter keeps back; notices always pass. Neither
// is owned; both must outlive the sink. What Next throws passes through.
class TFilteredSink : public TLogSink {
 public:
  TFilteredSink(const TRecordFilter& Filter, TLogSink& Next) : FFilter(Filter), FNext(Next) {}
  void Write(const TLogEvent& Event) override;

 private:
  const TRecordFilter& FFilter;
  TLogSink& FNext;
};

// The earliest and the last millisecond a time of YYYY-MM-DD[Thh:mm[:ss[.mmm]]] names, in
// local time like the record's timestamps: "2010-06-15T09:05" names 09:05:00.000 to
// 09:05:59.999. Throws EFilter (naming Option) for any other text or a date that does not
// exist.
struct TFilterTime {
  TDateTime First;
  TDateTime Last;
};
TFilterTime ParseFilterTime(std::string_view Text, std::string_view Option);
