#pragma once
// The trace capture: reassembles traced messages from the lines a client pokes into
// isoChannel, parses each as ISO 8583 under dialect 1 and emits one record event per message
// (ULogEvent.h); turning the events into text is a sink's work (URecordText.h). Runs without
// any window: the log and the status display are a sink and a callback. Standard library
// only. One instance per program; its owner (the console, or tarvexctl) keeps it.
//
// Besides what it parsed, each record event carries what only the capture knows and a sink
// needs to hide card data: where it padded short body lines, and which card numbers of the
// bit 2 of the last kRememberedRecords records show in this one. What it dropped or cut on
// the way it counts, with the line of the first of each kind (Losses). Its memory is bounded
// but for the history: a message text stops at kMaxMessage bytes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/ULogEvent.h"
#include "capture/URecentCards.h"
#include "capture/UTimestampHistory.h"
#include "masking/UCardMask.h"
#include "platform/DateTime.h"

// What the capture lost or changed on the way: how often, and the first line it happened at.
// Lines count the calls of isoChannelChange from 1; FirstLine is 0 while Count is 0.
struct TCaptureLoss {
  long long Count = 0;
  long long FirstLine = 0;

  void Note(long long Line) {
    if (Count++ == 0) FirstLine = Line;
  }
  friend bool operator==(const TCaptureLoss&, const TCaptureLoss&) = default;
};

struct TCaptureLosses {
  // Messages dropped because their timestamp was already recorded; at the line the message
  // began (MessageLine).
  TCaptureLoss Duplicates;
  // Begin lines whose fields did not compose a date, so the clock gave the timestamp.
  TCaptureLoss ClockTimes;
  // Body lines longer than 80 characters, whose columns from 81 on were dropped.
  TCaptureLoss CutLines;
};

class TTraceCapture {
 public:
  using TStatusSink = std::function<void(int Count, bool Connected)>;
  // Takes a message that passed the duplicate check before it is parsed (HandOffRecords).
  using THandOff = std::function<void(TRecordEvent&& Record, bool Parse)>;

  // The most a message text may grow to, in bytes; what a rejected message shows of one that
  // outgrew it.
  static constexpr size_t kMaxMessage = 1048576;
  static constexpr size_t kShownOfOversized = 4096;
  // How many records back the card numbers of bit 2 are remembered, the newest included.
  static constexpr size_t kRememberedRecords = TRecentCards::kRecords;

  // Log receives a TRecordEvent for every message that passes the duplicate check; it must
  // outlive the capture. UpdateStatus runs after every line. Clock supplies the current local
  // time for timestamps that cannot be composed.
  explicit TTraceCapture(TLogSink& Log, TStatusSink UpdateStatus = {}, TClock Clock = Now);
  ~TTraceCapture();

  // One poked line: the text of isoChannel up to its first CR, LF or NUL (a text that still
  // holds one is cut there). Never throws on its own account; what the sink or UpdateStatus
  // throw passes through, and the capture stays ready for the next line.
  //
  // A body line that would take the message text past kMaxMessage bytes ends the message: it
  // is recorded as rejected ("Message larger than 1048576 bytes", Data its first
  // kShownOfOversized bytes, DataCut set), the state returns to 2, and every line up to the
  // next begin line is ignored, so no input makes the capture hold more.
  void isoChannelChange(std::string_view Line);
  // As isoChannelChange, for a line that holds no CR, LF or NUL, as TTraceLineSplitter hands
  // them on: nothing is looked for to cut it.
  void isoChannelLine(std::string_view Line);
  // Duplicate check, decode, record event, history. A text the parser rejects (any
  // exception) makes a record event without a message, carrying the exception's text. The
  // timestamp joins the history once the sink has taken the event. ClockTime says that
  // Timestamp came from the clock; it is handed on in the event, and such a message is never
  // checked for a duplicate, nor checked against by a later one: the clock's millisecond is
  // no identity. A message dropped as a duplicate counts in Losses() at the current line.
  void ProcessMessage(const std::string& Source, const std::string& Destination,
                      TDateTime Timestamp, std::string Data, bool ClockTime = false);

  // From now on a message that passes the duplicate check goes to HandOff instead of the log
  // sink, as it stands before parsing: Message null, RecentCards empty, and Parse saying
  // whether Data is still to be parsed (false for a message the capture rejected itself,
  // whose Error is set). Its timestamp joins the history once HandOff has returned. The
  // owner completes each record with ParseRecord, on any thread, and then with one
  // TRecentCards that sees every record in order; so a record's parse can run beside the
  // capture of the next ones. What HandOff leaves in the record it was given (the room of
  // texts it no longer needs) the capture keeps for the next message, save a parsed message:
  // that it lets go. An empty HandOff goes back to the log sink.
  void HandOffRecords(THandOff HandOff) { FHandOff = std::move(HandOff); }

  // Empties the history (both the ordered list and its index). The capture state, the
  // remembered card numbers and the losses are kept.
  void ClearHistory();
  // Every message recorded, clock timestamps included.
  int HistoryCount() const { return static_cast<int>(FHistory.Count()); }
  // The I-th message recorded (from 0, I < HistoryCount()).
  TDateTime HistoryAt(size_t I) const { return FHistory.At(I); }

  // Passed on to UpdateStatus; the owner sets it as conversations open and close.
  void SetConnected(bool Connected) { FConnected = Connected; }
  bool Connected() const { return FConnected; }

  // What was lost or changed since the capture was made; nothing resets it.
  const TCaptureLosses& Losses() const { return FLosses; }
  // Lines handed to isoChannelChange so far.
  long long LineCount() const { return FLineCount; }
  // The line the message now being gathered began at: its begin line, or its first source
  // or destination line when it has no begin line of its own; 0 when none has begun. In
  // state 3 this is where a message left open began.
  long long MessageLine() const { return FBeginLine != 0 ? FBeginLine : FHeaderLine; }
  // Whether a message's body lines are being gathered (state 3): at the end of the input, a
  // message left open.
  bool MessageOpen() const { return FCaptureState == 3; }

  // The capture variables, for inspection.
  int CaptureState() const { return FCaptureState; }
  const std::string& CaptureData() const { return FCaptureData; }
  // The spans of CaptureData that are padding of short body lines, ascending.
  const std::vector<TTextSpan>& CapturePadding() const { return FCapturePadding; }
  std::string_view CaptureSource() const { return FCaptureSource.Text(); }
  std::string_view CaptureDest() const { return FCaptureDest.Text(); }
  TDateTime CaptureTime() const { return FCaptureTime; }
  // Whether CaptureTime came from the clock because the last begin line did not compose one.
  bool CaptureTimeFromClock() const { return FCaptureTimeFromClock; }
  // Whether lines are being ignored until the next begin line, after an oversized message.
  bool SkippingToBegin() const { return FSkipToBegin; }

 private:
  // The timestamp of a begin line, into Stamp; false, Stamp untouched, when the fields do
  // not compose a date.
  bool ReadTimestamp(std::string_view Line, TDateTime& Stamp);
  void AddBodyLine(std::string_view Line);
  // A line while the header is gathered: begin, source and destination lines take their
  // fields, any other is ignored.
  void HeaderLine(std::string_view Line);
  // Hands on the message whose end line was seen, and starts gathering the next.
  void CompleteMessage();
  // Ends the message being gathered because it outgrew kMaxMessage.
  void RejectOversized();
  // Duplicate check, then the record event: parsed from Data, or rejected with Rejection
  // when one is given (not empty). A view rather than an optional: an optional went by the
  // stack, its flag stored as a byte and loaded back as part of a word, and that load waited
  // for the store on every record.
  void Emit(TRecordEvent&& Event, long long BeginLine, std::string_view Rejection = {});

  TLogSink& FLog;
  THandOff FHandOff;
  TStatusSink FUpdateStatus;
  TClock FClock;
  bool FConnected = false;

  // Columns 8 to 23 of the last source or destination line, untrimmed, and where the text
  // without its blanks around it lies. An address line comes with every message, and its
  // sixteen bytes are kept in place rather than in a string.
  class TAddress {
   public:
    static constexpr size_t kSize = 16;
    // From holds at most kSize bytes.
    void Assign(std::string_view From);
    std::string_view Text() const { return {FBytes, FSize}; }
    std::string_view Trimmed() const { return {FBytes + FFirst, FLast - FFirst}; }

   private:
    char FBytes[kSize] = {};
    // Full-width sizes: a size the compiler sees bounded by a byte's range makes it copy the
    // text with a string instruction that is slow to start, where a library call is not.
    size_t FSize = 0;
    size_t FFirst = 0;
    size_t FLast = 0;
  };

  int FCaptureState = 2;
  std::string FCaptureData;
  std::vector<TTextSpan> FCapturePadding;
  TAddress FCaptureSource;
  TAddress FCaptureDest;
  TDateTime FCaptureTime{};
  // The last date a begin line gave, as yymmdd, and its start; nothing when it is no date.
  int FDateKey = -1;
  std::optional<TDateTime> FDate;
  bool FCaptureTimeFromClock = false;
  bool FSkipToBegin = false;

  long long FLineCount = 0;
  long long FBeginLine = 0;   // this message's begin line; 0 when it has none yet
  long long FHeaderLine = 0;  // this message's first header line; 0 when none yet
  TCaptureLosses FLosses;

  // Clock timestamps are counted and listed, but never taken as seen.
  TTimestampHistory FHistory;

  // Made on the first record the capture parses itself: an owner that takes the records
  // before parsing keeps a memory of its own, and this one would only take room.
  std::unique_ptr<TRecentCards> FRecentCards;
  // The record of the last message completed from lines; what the hand-off or the sink left
  // in it is the room the next one is made in.
  TRecordEvent FRecord;
  // The message the log path parses into while no sink holds it (ParseRecord with Reused).
  std::shared_ptr<TAFormatISO8583> FParsed;
};

// Parses the Data of Record into its Message; a text the parser rejects (any exception)
// leaves Message null and gives Error the exception's text. Touches nothing but Record and
// Reused. The message is Reused when nothing else holds it, and otherwise a new one that Reused
// then keeps; Record.Message shares it. Whoever parses record after record so keeps one
// message's room rather than allocating a message per record. What a record shows is the same
// either way: parsing clears everything an earlier text left.
void ParseRecord(TRecordEvent& Record, std::shared_ptr<TAFormatISO8583>& Reused);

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
  // Hands each line to Capture's isoChannelLine, which must outlive the splitter: the same as
  // a sink that does so, without a call through a function object for every line.
  explicit TTraceLineSplitter(TTraceCapture& Capture, size_t MaxLine = 4096)
      : FCapture(&Capture), FMaxLine(MaxLine) {}

  void Feed(std::string_view Block);
  // Ends the stream; the splitter can then take a new one.
  void Finish();

 private:
  void Emit();
  void Hand(std::string_view Line);
  // Where the next line begins after the line end at End of Block; a CR that ends the block
  // leaves FAfterCR set, as its LF may begin the next one.
  size_t Past(std::string_view Block, size_t End);

  TLineSink FOnLine;
  TTraceCapture* FCapture = nullptr;
  size_t FMaxLine;
  std::string FPending;   // the unfinished line, cut at its first NUL and at FMaxLine bytes
  bool FStarted = false;  // a byte of the unfinished line has been seen
  bool FCut = false;      // the unfinished line met a NUL: nothing more of it is kept
  bool FAfterCR = false;  // the last byte seen was a CR: a LF right after it belongs to it
};
