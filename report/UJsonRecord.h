#pragma once
// The log events as JSON Lines: one object per event, each on a line of its own ending with
// LF, for jq, log pipelines and spreadsheets.
//
// A record:
//   {"timestamp":"2010-06-15T08:00:00.100","clock":false,"source":"SWITCH",
//    "destination":"HOST","mti":"0800","bitmap":"8220...","fields":{"7":"0615080000",...}}
// (one line), fields in ascending bit order; with names, each field is
// {"value":"...","name":"System trace audit number"}. A rejected message:
//   {"timestamp":...,"clock":false,"source":...,"destination":...,"error":"...","data":"..."}
// The notices: {"event":"open"}, {"event":"close"}, {"event":"cleared"},
// {"event":"service-error","text":"..."} and {"event":"service-registered"}.
// Standard library only.
//
// Values are shown as the text record shows them (URecordText.h), masked alike unless card
// data is to be shown, and read as Windows-1252 (UJsonWriter.h). Every line is valid UTF-8 and
// holds no control character at all: those below 0x20, 0x7F and the C1 controls U+0080 to
// U+009F are written as escapes, so a line is safe on a terminal as it is.

#include <functional>
#include <string>

#include "capture/ULogEvent.h"

struct TJsonOptions {
  // Values unmasked, as --show-card-data asks.
  bool ShowCardData = false;
  // Each field as an object with its data element name beside the value.
  bool Names = false;
};

// Appends the line of Record, LF included. Safe to call from several threads at once.
void AppendRecordJson(std::string& Out, const TRecordEvent& Record, const TJsonOptions& Options);
// Appends the line of any event, LF included.
void AppendEventJson(std::string& Out, const TLogEvent& Event, const TJsonOptions& Options);

// A sink that hands on the line of every event it is given.
class TJsonSink : public TLogSink {
 public:
  using TWriteLine = std::function<void(const std::string& Line)>;

  TJsonSink(TWriteLine WriteLine, TJsonOptions Options);

  // What WriteLine throws passes through.
  void Write(const TLogEvent& Event) override;

 private:
  TWriteLine FWriteLine;
  TJsonOptions FOptions;
};
