#pragma once
// The trace capture: reassembles traced messages from the lines a client pokes into
// isoChannel, parses each as ISO 8583 under dialect 1 and reports one record per message.
// Runs without any window: the log and the status display are callbacks. Standard library
// only. One instance per program; its owner (the window, or tarvexctl) keeps it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/DateTime.h"

class TAFormatISO8583;

class TTraceCapture {
 public:
  using TLogSink = std::function<void(const std::string& Text)>;
  using TStatusSink = std::function<void(int Count, bool Connected)>;

  // AddLog receives every text the capture logs (records end with "\r\n"; the two error lines
  // do not). UpdateStatus runs after every line. Clock supplies the current local time for
  // timestamps that cannot be composed.
  explicit TTraceCapture(TLogSink AddLog, TStatusSink UpdateStatus = {}, TClock Clock = Now);
  ~TTraceCapture();

  // One poked line: the text of isoChannel up to its first CR, LF or NUL (a text that still
  // holds one is cut there). Never throws on its own account; what AddLog or UpdateStatus
  // throw passes through, and the capture stays ready for the next line.
  void isoChannelChange(std::string_view Line);
  // Duplicate check, decode, record, history. A text the parser rejects (any exception) is
  // logged with the two error lines and recorded as the empty message.
  void ProcessMessage(const std::string& Source, const std::string& Destination,
                      TDateTime Timestamp, const std::string& Data);
  // "MessageType : ", "Bitmap      : " and one "Bits[nnn] = [...]" line per present bit.
  std::string FormatBits(const TAFormatISO8583& Message) const;

  // Empties the history (both the ordered list and its index). The capture state is kept.
  void ClearHistory();
  int HistoryCount() const { return static_cast<int>(FHistory.size()); }
  const std::vector<TDateTime>& History() const { return FHistory; }

  // Passed on to UpdateStatus; the owner sets it as conversations open and close.
  void SetConnected(bool Connected) { FConnected = Connected; }
  bool Connected() const { return FConnected; }

  // Off by default: records are built from MaskCardData and the "Data        : " line goes
  // through MaskDigitRuns.
  void SetShowCardData(bool Show) { FShowCardData = Show; }
  bool ShowCardData() const { return FShowCardData; }

  // The capture variables, for inspection.
  int CaptureState() const { return FCaptureState; }
  const std::string& CaptureData() const { return FCaptureData; }
  const std::string& CaptureSource() const { return FCaptureSource; }
  const std::string& CaptureDest() const { return FCaptureDest; }
  TDateTime CaptureTime() const { return FCaptureTime; }

 private:
  // The timestamp of a begin line; the clock's time when the fields do not compose a date.
  TDateTime ReadTimestamp(std::string_view Line) const;
  // The "Decode Error: " and "Data        : " lines.
  void LogDecodeError(std::string_view What, const std::string& Data);

  TLogSink FAddLog;
  TStatusSink FUpdateStatus;
  TClock FClock;
  bool FConnected = false;
  bool FShowCardData = false;

  int FCaptureState = 2;
  std::string FCaptureData;
  std::string FCaptureSource;
  std::string FCaptureDest;
  TDateTime FCaptureTime{};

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
