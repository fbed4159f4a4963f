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
// already recorded is dropped. The history keeps the count and the order for the owner, and
// keeps that check at constant cost however long the trace (UTimestampHistory.h).
//
// A message whose timestamp came from the clock has no identity at all: two of them in the
// same millisecond are different messages, so such timestamps stay out of the index (they
// still count in the history).
//
// The capture hands on what it parsed, unmasked and unformatted: the text of the log, its
// masking and any other output belong to the sinks, so the order-dependent work here stays
// small and the same for every output. Two things only the capture can know travel with the
// record for the sinks: where it padded short body lines (digits either side of its own
// blanks are one run), and which card numbers of recent records turn up in this one (a body
// line of another message spliced in carries that message's card number into fields no
// per-field rule hides). The memory of recent numbers depends on the order of the records,
// so it is kept here (TRecentCards); an owner that takes the records before parsing, to parse
// them on other threads, keeps it in their order itself.
//
// Nothing grows with the input but the history: a message text stops at kMaxMessage bytes,
// its padding spans with it, and the memory holds kRememberedRecords numbers.

#include "capture/UCapture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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
constexpr char kLineEnds[] = {'\r', '\n', '\0'};

// Where Text ends as a poke: its first CR, LF or NUL, or its size. One library search per
// byte sought, each only up to the best found so far, rather than a look at the set per byte.
size_t FirstLineEnd(std::string_view Text) {
  size_t end = Text.size();
  for (const char c : kLineEnds) end = std::min(end, Text.substr(0, end).find(c));
  return end;
}

// Message texts are gathered in a buffer this large from the start, rather than grown from
// nothing a body line at a time.
constexpr size_t kTypicalMessage = 512;
// The room of a message's text is used again for the next one, unless it is this much larger
// than usual: one huge message should not keep its room for the rest of the trace.
constexpr size_t kKeptRoom = 64 * 1024;

// The error text of a rejection that carries no text of its own.
constexpr std::string_view kUnknownError = "unknown error";
// The error text of a message that outgrew TTraceCapture::kMaxMessage.
constexpr std::string_view kOversizedError = "Message larger than 1048576 bytes";
static_assert(TTraceCapture::kMaxMessage == 1048576, "kOversizedError names the limit");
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
constexpr size_t kBodyWidth = kBodyLastColumn - kBodyFirstColumn + 1;
static_assert(kBodyPadding.size() >= kBodyFirstColumn - 1, "every body line adds something");

// The columns of a source or destination line that name the address.
constexpr size_t kAddressFirstColumn = 8;
constexpr size_t kAddressLastColumn = 23;

// Columns First to Last (from 1) of Line; fewer when the line ends earlier.
std::string_view Columns(std::string_view Line, size_t First, size_t Last) {
  if (First > Line.size()) return {};
  return Line.substr(First - 1, Last - First + 1);
}

// Every line is asked this up to four times: its first byte, which tells most lines apart,
// is looked at before the rest.
inline bool StartsWith(std::string_view Line, std::string_view Mark) {
  return Line.size() >= Mark.size() && Line[0] == Mark[0] &&
         std::memcmp(Line.data(), Mark.data(), Mark.size()) == 0;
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

// The number of two digits, the common case, read directly; nothing for any other text.
std::optional<int> TwoDigits(std::string_view Text) {
  if (Text.size() != 2 || Text[0] < '0' || Text[0] > '9' || Text[1] < '0' || Text[1] > '9')
    return std::nullopt;
  return (Text[0] - '0') * 10 + (Text[1] - '0');
}

// Whether A and B, both of Size bytes and at most 16, are the same, read as CopyShort reads.
inline bool SameShort(const char* A, const char* B, size_t Size) {
  if (Size >= 8) {
    uint64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    std::memcpy(&a0, A, 8);
    std::memcpy(&a1, A + Size - 8, 8);
    std::memcpy(&b0, B, 8);
    std::memcpy(&b1, B + Size - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  for (size_t i = 0; i < Size; ++i)
    if (A[i] != B[i]) return false;
  return true;
}

// Addresses repeat from message to message: an unchanged one is left as it is, which costs a
// comparison where a new copy would cost the string's general replace.
void AssignShort(std::string& To, std::string_view From) {
  if (To.size() == From.size() && SameShort(To.data(), From.data(), From.size())) return;
  To.assign(From);
}

int ReadField(std::string_view Line, TTimeField Field) {
  const std::string_view text = Columns(Line, Field.First, Field.First + 1);
  if (const std::optional<int> value = TwoDigits(text)) return *value;
  return StrToIntDef(text, Field.Default);
}

}  // namespace

TTraceCapture::TTraceCapture(TLogSink& Log, TStatusSink UpdateStatus, TClock Clock)
    : FLog(Log), FUpdateStatus(std::move(UpdateStatus)), FClock(std::move(Clock)) {}

TTraceCapture::~TTraceCapture() = default;

void TTraceCapture::TAddress::Assign(std::string_view From) {
  static_assert(kAddressLastColumn - kAddressFirstColumn + 1 == kSize, "an address fits");
  CopyShort(FBytes, From.data(), From.size());
  FSize = From.size();
  const std::string_view trimmed = Trim(Text());
  FFirst = static_cast<size_t>(trimmed.data() - FBytes);
  FLast = FFirst + trimmed.size();
}

void TTraceCapture::isoChannelChange(std::string_view Line) {
  isoChannelLine(Line.substr(0, FirstLineEnd(Line)));
}

void TTraceCapture::isoChannelLine(std::string_view Line) {
  ++FLineCount;
  if (FSkipToBegin) {
    if (!StartsWith(Line, kBeginMark)) {
      if (FUpdateStatus) FUpdateStatus(HistoryCount(), FConnected);
      return;
    }
    FSkipToBegin = false;
  }

  if (FCaptureState == kStateBody) {
    if (StartsWith(Line, kEndMark)) {
      FCaptureState = kStateComplete;
    } else {
      AddBodyLine(Line);
    }
  }
  // A body line that outgrew the message leaves the header state, and is read as a header
  // line too.
  if (FCaptureState == kStateHeader) HeaderLine(Line);
  if (FCaptureState == kStateComplete) CompleteMessage();

  if (FUpdateStatus) FUpdateStatus(HistoryCount(), FConnected);
}

void TTraceCapture::HeaderLine(std::string_view Line) {
  const bool dest = StartsWith(Line, kDestMark);
  const bool source = StartsWith(Line, kSourceMark);
  const bool begin = StartsWith(Line, kBeginMark);
  if ((dest || source || begin) && FHeaderLine == 0) FHeaderLine = FLineCount;
  if (dest) {
    FCaptureDest.Assign(Columns(Line, kAddressFirstColumn, kAddressLastColumn));
    FCaptureState = kStateBody;
  }
  if (source) FCaptureSource.Assign(Columns(Line, kAddressFirstColumn, kAddressLastColumn));
  if (begin) {
    FBeginLine = FLineCount;
    FCaptureTimeFromClock = !ReadTimestamp(Line, FCaptureTime);
    if (FCaptureTimeFromClock) {
      FCaptureTime = FClock ? FClock() : Now();
      FLosses.ClockTimes.Note(FLineCount);
    }
  }
}

void TTraceCapture::CompleteMessage() {
  // The state moves on before the record is made, so that a failing sink cannot leave the
  // capture stuck in a state no line leads out of.
  TRecordEvent& record = FRecord;
  record.Data.swap(FCaptureData);
  record.Padding.swap(FCapturePadding);
  const long long beginLine = MessageLine();
  FCaptureState = kStateHeader;
  FBeginLine = FHeaderLine = 0;
  record.Timestamp = FCaptureTime;
  record.ClockTime = FCaptureTimeFromClock;
  AssignShort(record.Source, FCaptureSource.Trimmed());
  AssignShort(record.Destination, FCaptureDest.Trimmed());
  record.DataCut = false;
  record.Message.reset();
  record.Error.clear();
  record.RecentCards.clear();
  // What the record held before is the room the next message is gathered in.
  FCaptureData.clear();
  FCapturePadding.clear();
  if (FCaptureData.capacity() > kKeptRoom) std::string().swap(FCaptureData);
  Emit(std::move(record), beginLine);
  // Whatever the hand-off left behind stays for the next record, but not the parsed message:
  // its owner parses the next one into it only while nobody else holds it.
  record.Message.reset();
}

void TTraceCapture::AddBodyLine(std::string_view Line) {
  // Columns 8 to 80 of the line with 30 blanks behind it: the line's own bytes, then padding.
  const size_t own =
      std::min(Line.size(), kBodyLastColumn) - std::min(Line.size(), kBodyFirstColumn - 1);
  const size_t padded =
      std::min(kBodyWidth, Line.size() + kBodyPadding.size() - (kBodyFirstColumn - 1));
  if (FCaptureData.size() + padded > kMaxMessage) {
    RejectOversized();
    return;
  }
  if (Line.size() > kBodyLastColumn) FLosses.CutLines.Note(FLineCount);

  if (FCaptureData.capacity() < kTypicalMessage) FCaptureData.reserve(kTypicalMessage);
  const std::string_view taken = Columns(Line, kBodyFirstColumn, kBodyLastColumn);
  // Most body lines are whole: a copy of a size known here is a few moves.
  if (taken.size() == kBodyWidth) {
    FCaptureData.append(taken.data(), kBodyWidth);
  } else {
    AppendBytes(FCaptureData, taken);
  }
  if (padded > own) {
    const size_t at = FCaptureData.size();
    if (!FCapturePadding.empty() &&
        FCapturePadding.back().Pos + FCapturePadding.back().Length == at) {
      FCapturePadding.back().Length += padded - own;
    } else {
      FCapturePadding.push_back({at, padded - own});
    }
    AppendBytes(FCaptureData, kBodyPadding.substr(0, padded - own));
  }
}

void TTraceCapture::RejectOversized() {
  TRecordEvent record;
  record.Data = FCaptureData.substr(0, kShownOfOversized);
  for (const TTextSpan& s : FCapturePadding) {
    if (s.Pos >= kShownOfOversized) break;
    record.Padding.push_back({s.Pos, std::min(s.Length, kShownOfOversized - s.Pos)});
  }
  record.DataCut = true;
  // The buffers go with their contents, so that the capture is back to its small self.
  std::string().swap(FCaptureData);
  std::vector<TTextSpan>().swap(FCapturePadding);
  const long long beginLine = MessageLine();
  FCaptureState = kStateHeader;
  FBeginLine = FHeaderLine = 0;
  FSkipToBegin = true;
  record.Timestamp = FCaptureTime;
  record.ClockTime = FCaptureTimeFromClock;
  record.Source = FCaptureSource.Trimmed();
  record.Destination = FCaptureDest.Trimmed();
  Emit(std::move(record), beginLine, kOversizedError);
}

bool TTraceCapture::ReadTimestamp(std::string_view Line, TDateTime& Stamp) {
  // Nearly every begin line has two digits in each field, and the lines of a day share their
  // date: its calendar arithmetic is done once a day rather than once a message.
  if (Line.size() >= kMilliSecond.First + 1) {
    bool digits = true;
    // The field of two characters at columns First and First + 1.
    const auto field = [&digits, Line](size_t First) {
      const unsigned tens = static_cast<unsigned char>(Line[First - 1]) - unsigned{'0'};
      const unsigned ones = static_cast<unsigned char>(Line[First]) - unsigned{'0'};
      digits = digits && tens <= 9 && ones <= 9;
      return static_cast<int>(tens * 10 + ones);
    };
    const int yy = field(kYearFirst), mo = field(kMonth.First), dd = field(kDay.First);
    const int hh = field(kHour.First), mi = field(kMinute.First), ss = field(kSecond.First);
    const int zz = field(kMilliSecond.First);
    if (digits) {
      const int dateKey = (yy * 100 + mo) * 100 + dd;
      if (dateKey != FDateKey) {
        FDate = TryEncodeDateTime(2000 + yy, mo, dd, 0, 0, 0, 0);
        FDateKey = dateKey;
      }
      if (!FDate || hh > 23 || mi > 59 || ss > 59) return false;
      Stamp = TDateTime{FDate->Ms + ((hh * 60LL + mi) * 60 + ss) * 1000 + zz};
      return true;
    }
  }
  // The year text is built before conversion: an empty field gives "20" and the year 20,
  // while a blank or a non-digit in it gives the default.
  const std::string_view yearDigits = Columns(Line, kYearFirst, kYearFirst + 1);
  int year = 0;
  if (const std::optional<int> value = TwoDigits(yearDigits)) {
    year = 2000 + *value;
  } else {
    std::string yearText = "20";
    yearText += yearDigits;
    year = StrToIntDef(yearText, kYearDefault);
  }
  const std::optional<TDateTime> composed = TryEncodeDateTime(
      year, ReadField(Line, kMonth), ReadField(Line, kDay), ReadField(Line, kHour),
      ReadField(Line, kMinute), ReadField(Line, kSecond), ReadField(Line, kMilliSecond));
  if (composed) Stamp = *composed;
  return composed.has_value();
}

void TTraceCapture::ProcessMessage(const std::string& Source, const std::string& Destination,
                                   TDateTime Timestamp, std::string Data, bool ClockTime) {
  TRecordEvent record;
  record.Timestamp = Timestamp;
  record.ClockTime = ClockTime;
  record.Source = Trim(Source);
  record.Destination = Trim(Destination);
  record.Data = std::move(Data);
  Emit(std::move(record), FLineCount);
}

void TTraceCapture::Emit(TRecordEvent&& Event, long long BeginLine, std::string_view Rejection) {
  if (!Event.ClockTime && FHistory.Seen(Event.Timestamp)) {
    FLosses.Duplicates.Note(BeginLine);
    return;
  }

  const bool rejected = !Rejection.empty();
  if (rejected) Event.Error = Rejection;
  const TDateTime timestamp = Event.Timestamp;
  const bool clockTime = Event.ClockTime;
  if (FHandOff) {
    FHandOff(std::move(Event), !rejected);
  } else {
    if (!rejected) ParseRecord(Event, FParsed);
    if (!FRecentCards) FRecentCards = std::make_unique<TRecentCards>();
    Event.RecentCards = FRecentCards->Remember(Event);
    // The record goes back where it came from once the sink has seen it, so that its room
    // serves the next message; a sink that keeps it keeps a copy.
    TLogEvent event(std::move(Event));
    FLog.Write(event);
    Event = std::move(std::get<TRecordEvent>(event));
  }

  FHistory.Record(timestamp, !clockTime);
}

void TTraceCapture::ClearHistory() {
  FHistory.Clear();
}

namespace {

// Runs Parse, which gives Record its message; what the parser throws becomes Record's Error.
template <class F>
void Parsing(TRecordEvent& Record, F&& Parse) {
  try {
    Parse();
  } catch (const std::exception& e) {
    Record.Error = e.what();
  } catch (...) {
    Record.Error = kUnknownError;
  }
}

}  // namespace

void ParseRecord(TRecordEvent& Record, std::shared_ptr<TAFormatISO8583>& Reused) {
  if (!Reused || Reused.use_count() > 1) Reused = std::make_shared<TAFormatISO8583>(kTraceDialect);
  Parsing(Record, [&] {
    Reused->Unpack(Record.Data);
    Record.Message = Reused;
  });
}

namespace {

// The place of the first CR, LF or NUL in Text from From on, or Text.size(). Every byte of a
// trace passes here: sixteen bytes are looked at at once where the processor allows, first
// only for any byte up to CR (one comparison), which printable text never holds; only the
// sixteen that hold one are then asked which it is.
size_t FirstLineByte(std::string_view Text, size_t From) {
  const char* const data = Text.data();
  size_t i = From;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  static_assert('\0' < '\n' && '\n' < '\r', "CR is the highest of the three");
  for (; i + 16 <= Text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // Bytes up to CR, unsigned: those the maximum with CR leaves at CR.
    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, cr), cr);
    if (_mm_movemask_epi8(low) == 0) continue;
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, nul));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < Text.size(); ++i)
    if (data[i] == '\r' || data[i] == '\n' || data[i] == '\0') return i;
  return Text.size();
}

}  // namespace

void TTraceLineSplitter::Hand(std::string_view Line) {
  if (FCapture) {
    FCapture->isoChannelLine(Line);
  } else {
    FOnLine(Line);
  }
}

void TTraceLineSplitter::Feed(std::string_view Block) {
  size_t pos = 0;
  if (FAfterCR && !Block.empty()) {
    if (Block.front() == '\n') pos = 1;
    FAfterCR = false;
  }
  const char* const data = Block.data();
  while (pos < Block.size()) {
    // The line's end, and its first NUL when one comes before it (a line is kept up to it).
    size_t end = FirstLineByte(Block, pos);
    // Nearly every line: whole within the block, ended by CR or LF, no NUL before.
    if (end < Block.size() && !FStarted && data[end] != '\0') {
      Hand(std::string_view(data + pos, std::min(end - pos, FMaxLine)));
      pos = Past(Block, end);
      continue;
    }
    size_t nul = std::string_view::npos;
    if (end < Block.size() && Block[end] == '\0') {
      nul = end - pos;
      const std::string_view rest = Block.substr(end);
      end = std::min(rest.find('\r'), rest.find('\n'));
      if (end != std::string_view::npos) end += nul + pos;
    } else if (end == Block.size()) {
      end = std::string_view::npos;
    }
    const std::string_view piece =
        Block.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && !FStarted) {
      // A whole line within the block goes on as a view of it, without a copy.
      Hand(piece.substr(0, nul).substr(0, FMaxLine));
    } else {
      if (!piece.empty()) {
        FStarted = true;
        if (!FCut) {
          const std::string_view kept = piece.substr(0, nul);
          if (nul != std::string_view::npos) FCut = true;
          const size_t room = FMaxLine - std::min(FMaxLine, FPending.size());
          FPending.append(kept.substr(0, room));
        }
      }
      if (end == std::string_view::npos) break;
      Emit();
    }
    pos = Past(Block, end);
  }
}

size_t TTraceLineSplitter::Past(std::string_view Block, size_t End) {
  size_t pos = End + 1;
  if (Block[End] == '\r') {
    if (pos == Block.size()) {
      FAfterCR = true;
    } else if (Block[pos] == '\n') {
      ++pos;
    }
  }
  return pos;
}

void TTraceLineSplitter::Finish() {
  if (FStarted) Emit();
  FAfterCR = false;
}

void TTraceLineSplitter::Emit() {
  Hand(FPending);
  FPending.clear();
  FStarted = false;
  FCut = false;
}
