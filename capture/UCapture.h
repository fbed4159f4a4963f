#pragma once
// The trace capture: reassembles traced messages from the lines a client pokes into
// isoChannel, parses each as ISO 8583 under dialect 1 and emits one record event per message
// (ULogEvent.h); turning the events into text is a sink's work (URecordText.h). Runs without
// any window: the log and the status display are a sink and a callback. Standard library
// only. One instance per program; its owner (the console, or tarvexctl) keeps it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "capture/ULogEvent.h"
#include "platform/DateTime.h"

class TTraceCapture {
 public:
  using TStatusSink = std::function<void(int Count, bool Connected)>;

  // Log receives a TRecordEvent for every message that passes the duplicate check; it must
  // outlive the capture. UpdateStatus runs after every line. Clock supplies the current local
  // time for timestamps that cannot be composed.
  explicit TTraceCapture(TLogSink& Log, TStatusSink UpdateStatus = {}, TClock Clock = Now);
  ~TTraceCapture();

  // One poked line: the text of isoChannel up to its first CR, LF or NUL (a text that still
  // holds one is cut there). Never throws on its own account; what the sink or UpdateStatus
  // throw passes through, and the capture stays ready for the next line.
  void isoChannelChange(std::string_view Line);
  // Duplicate check, decode, record event, history. A text the parser rejects (any
  // exception) makes a record event without a message, carrying the exception's text. The
  // timestamp joins the history once the sink has taken the event. ClockTime says that
  // Timestamp came from the clock; it is handed on in the event.
  void ProcessMessage(const std::string& Source, const std::string& Destination,
                      TDateTime Timestamp, std::string Data, bool ClockTime = false);

  // Empties the history (both the ordered list and its index). The capture state is kept.
  void ClearHistory();
  int HistoryCount() const { return static_cast<int>(FHistory.size()); }
  const std::vector<TDateTime>& History() const { return FHistory; }

  // Passed on to UpdateStatus; the owner sets it as conversations open and close.
  void SetConnected(bool Connected) { FConnected = Connected; }
  bool Connected() const { return FConnected; }

  // The capture variables, for inspection.
  int CaptureState() const { return FCaptureState; }
  const std::string& CaptureData() const { return FCaptureData; }
  const std::string& CaptureSource() const { return FCaptureSource; }
  const std::string& CaptureDest() const { return FCaptureDest; }
  TDateTime CaptureTime() const { return FCaptureTime; }
  // Whether CaptureTime came from the clock because the last begin line did not compose one.
  bool CaptureTimeFromClock() const { return FCaptureTimeFromClock; }

 private:
  // The timestamp of a begin line; nothing when the fields do not compose a date.
  std::optional<TDateTime> ReadTimestamp(std::string_view Line) const;

  TLogSink& FLog;
  TStatusSink FUpdateStatus;
  TClock FClock;
  bool FConnected = false;

  int FCaptureState = 2;
  std::string FCaptureData;
  std::string FCaptureSource;
  std::string FCaptureDest;
  TDateTime FCaptureTime{};
  bool FCaptureTimeFromClock = false;

  // Ordered history for its count and clearing; the hash index keeps the duplicate check flat.
  std::vector<TDateTime> FHistory;
  std::unordered_set<TDateTime> FHistoryIndex;
};

// Splits a byte stream, fed in blocks of any size, into the lines a client would poke: a line
// ends at LF, CR LF or a lone CR, also when the terminator straddles two blocks. Each line is
// handed on up to its first NUL byte. Finish hands on a last line without a terminator; a
// terminator at the very end adds no empty line. Holds at most one unfinished line, and of it
// at most MaxLine bytes: the rest is dropped, so a stream without line breaks cannot grow
// memory (the capture reads no column beyond 80).
class TTraceLineSplitter {
 public:
  using TLineSink = std::function<void(std::string_view Line)>;

  explicit TTraceLineSplitter(TLineSink OnLine, size_t MaxLine = 4096)
      : FOnLine(std::move(OnLine)), FMaxLine(MaxLine) {}

  void Feed(std::string_view Block);
  // Ends the stream; the splitter can then take a new one.
  void Finish();

 private:
  void Emit();

  TLineSink FOnLine;
  size_t FMaxLine;
  std::string FPending;   // the unfinished line, cut at its first NUL and at FMaxLine bytes
  bool FStarted = false;  // a byte of the unfinished line has been seen
  bool FCut = false;      // the unfinished line met a NUL: nothing more of it is kept
  bool FAfterCR = false;  // the last byte seen was a CR: a LF right after it belongs to it
};
