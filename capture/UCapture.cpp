// The capture is a three-state machine fed one line at a time. State 2 collects the header
// lines (begin, source, destination), state 3 collects body lines until the end line, and
// state 1 only exists inside one call, between seeing the end line and handing the message on.
// The three tests run in that order within one call, so the end line is processed in the same
// call that sees it and a destination line never counts as a body line.
//
// Lines are byte strings and columns count from 1; taking columns a to b never fails and
// yields only the characters that exist.
//
// Timestamps are the only identity a traced message has: a second message with a timestamp
// already recorded is dropped. The ordered history keeps the count and the order for the
// owner; the hash index beside it keeps that check at constant cost however long the trace.
//
// The capture hands on what it parsed, unmasked and unformatted: the text of the log, its
// masking and any other output belong to the sinks, so the order-dependent work here stays
// small and the same for every output.

#include "capture/UCapture.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "formats/UAFormatISO8583.h"
#include "platform/IntConv.h"
#include "util/UAUtils.h"

namespace {

constexpr std::string_view kBeginMark = "<Begin>";
constexpr std::string_view kSourceMark = "SOUR";
constexpr std::string_view kDestMark = "DEST";
constexpr std::string_view kEndMark = "<End>";
// A poke's text ends at the first of these, as the service hands it on.
constexpr std::string_view kLineEnds{"\r\n\0", 3};

// The error text of a rejection that carries no text of its own.
constexpr std::string_view kUnknownError = "unknown error";
// The dialect of traced messages.
constexpr int kTraceDialect = 1;

constexpr int kStateComplete = 1;
constexpr int kStateHeader = 2;
constexpr int kStateBody = 3;

// A body line is padded before its columns 8 to 80 are taken, so short lines still add
// blanks: the wire layout behind them has fixed-length fields that the parser must reach.
constexpr std::string_view kBodyPadding = "                              ";  // 30 blanks
constexpr size_t kBodyFirstColumn = 8;
constexpr size_t kBodyLastColumn = 80;

// Columns First to Last (from 1) of Line; fewer when the line ends earlier.
std::string_view Columns(std::string_view Line, size_t First, size_t Last) {
  if (First > Line.size()) return {};
  return Line.substr(First - 1, Last - First + 1);
}

bool StartsWith(std::string_view Line, std::string_view Mark) {
  return Line.substr(0, Mark.size()) == Mark;
}

// One field of the begin line's timestamp, with its default for a text that is not a number.
struct TTimeField {
  size_t First;
  int Default;
};
constexpr TTimeField kMonth{26, 1};
constexpr TTimeField kDay{29, 1};
constexpr TTimeField kHour{32, 1};
constexpr TTimeField kMinute{35, 1};
constexpr TTimeField kSecond{38, 1};
constexpr TTimeField kMilliSecond{41, 0};
constexpr size_t kYearFirst = 23;
constexpr int kYearDefault = 2010;

int ReadField(std::string_view Line, TTimeField Field) {
  return StrToIntDef(Columns(Line, Field.First, Field.First + 1), Field.Default);
}

}  // namespace

TTraceCapture::TTraceCapture(TLogSink& Log, TStatusSink UpdateStatus, TClock Clock)
    : FLog(Log), FUpdateStatus(std::move(UpdateStatus)), FClock(std::move(Clock)) {}

TTraceCapture::~TTraceCapture() = default;

void TTraceCapture::isoChannelChange(std::string_view Line) {
  Line = Line.substr(0, Line.find_first_of(kLineEnds));
  if (FCaptureState == kStateBody) {
    if (StartsWith(Line, kEndMark)) {
      FCaptureState = kStateComplete;
    } else {
      std::string padded(Line);
      padded += kBodyPadding;
      FCaptureData += Columns(padded, kBodyFirstColumn, kBodyLastColumn);
    }
  }

  if (FCaptureState == kStateHeader) {
    if (StartsWith(Line, kDestMark)) {
      FCaptureDest = Columns(Line, 8, 23);
      FCaptureState = kStateBody;
    }
    if (StartsWith(Line, kSourceMark)) FCaptureSource = Columns(Line, 8, 23);
    if (StartsWith(Line, kBeginMark)) {
      const std::optional<TDateTime> stamp = ReadTimestamp(Line);
      FCaptureTimeFromClock = !stamp.has_value();
      if (stamp) {
        FCaptureTime = *stamp;
      } else {
        FCaptureTime = FClock ? FClock() : Now();
      }
    }
  }

  if (FCaptureState == kStateComplete) {
    // The state moves on before the record is made, so that a failing sink cannot leave the
    // capture stuck in a state no line leads out of.
    std::string data = std::exchange(FCaptureData, {});
    FCaptureState = kStateHeader;
    ProcessMessage(FCaptureSource, FCaptureDest, FCaptureTime, std::move(data),
                   FCaptureTimeFromClock);
  }

  if (FUpdateStatus) FUpdateStatus(HistoryCount(), FConnected);
}

std::optional<TDateTime> TTraceCapture::ReadTimestamp(std::string_view Line) const {
  // The year text is built before conversion: an empty field gives "20" and the year 20,
  // while a blank or a non-digit in it gives the default.
  std::string yearText = "20";
  yearText += Columns(Line, kYearFirst, kYearFirst + 1);
  const int year = StrToIntDef(yearText, kYearDefault);
  return TryEncodeDateTime(year, ReadField(Line, kMonth), ReadField(Line, kDay),
                           ReadField(Line, kHour), ReadField(Line, kMinute),
                           ReadField(Line, kSecond), ReadField(Line, kMilliSecond));
}

void TTraceCapture::ProcessMessage(const std::string& Source, const std::string& Destination,
                                   TDateTime Timestamp, std::string Data, bool ClockTime) {
  if (FHistoryIndex.contains(Timestamp)) return;

  TRecordEvent record;
  record.Timestamp = Timestamp;
  record.ClockTime = ClockTime;
  record.Source = Trim(Source);
  record.Destination = Trim(Destination);
  try {
    record.Message = TAFormatISO8583::CreateFromData(Data, kTraceDialect);
  } catch (const std::exception& e) {
    record.Error = e.what();
  } catch (...) {
    record.Error = kUnknownError;
  }
  record.Data = std::move(Data);
  FLog.Write(TLogEvent(std::move(record)));

  FHistory.push_back(Timestamp);
  FHistoryIndex.insert(Timestamp);
}

void TTraceCapture::ClearHistory() {
  FHistory.clear();
  FHistoryIndex.clear();
}

void TTraceLineSplitter::Feed(std::string_view Block) {
  size_t pos = 0;
  if (FAfterCR && !Block.empty()) {
    if (Block.front() == '\n') pos = 1;
    FAfterCR = false;
  }
  while (pos < Block.size()) {
    const size_t end = Block.find_first_of("\r\n", pos);
    const std::string_view piece =
        Block.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!piece.empty()) {
      FStarted = true;
      if (!FCut) {
        const size_t nul = piece.find('\0');
        std::string_view kept = piece.substr(0, nul);
        if (nul != std::string_view::npos) FCut = true;
        const size_t room = FMaxLine - std::min(FMaxLine, FPending.size());
        FPending.append(kept.substr(0, room));
      }
    }
    if (end == std::string_view::npos) break;
    Emit();
    pos = end + 1;
    if (Block[end] == '\r') {
      if (pos == Block.size()) {
        FAfterCR = true;
      } else if (Block[pos] == '\n') {
        ++pos;
      }
    }
  }
}

void TTraceLineSplitter::Finish() {
  if (FStarted) Emit();
  FAfterCR = false;
}

void TTraceLineSplitter::Emit() {
  FOnLine(FPending);
  FPending.clear();
  FStarted = false;
  FCut = false;
}
