// Labels are fixed literals whose runs of blanks line the colons up; every text the log shows
// is here, so that the window, decode and serve cannot drift apart.
//
// Masking happens here rather than in the capture: the capture hands on what it parsed, and
// only an output decides what it shows. A rejected message is shown as the record of an empty
// message, which has no card data to hide. The per-field rules hide what sits where it
// belongs; the card numbers the capture found in the record from recent records hide what a
// broken trace put elsewhere (another message's body line spliced into bit 48, say).

#include "capture/URecordText.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "formats/UAFormatISO8583.h"
#include "formats/UFieldNames.h"
#include "masking/UCardMask.h"
#include "masking/UCardNumberSet.h"
#include "util/UAUtils.h"

namespace {

constexpr std::string_view kTimestampLabel = "Timestamp   : ";
constexpr std::string_view kSourceLabel = "Source      : ";
constexpr std::string_view kDestinationLabel = "Destination : ";
constexpr std::string_view kMessageTypeLabel = "MessageType : ";
constexpr std::string_view kBitmapLabel = "Bitmap      : ";
constexpr std::string_view kDecodeErrorLabel = "Decode Error: ";
constexpr std::string_view kDataLabel = "Data        : ";
// Behind the Data line of a message that outgrew the capture and is shown only in part.
constexpr std::string_view kDataCutMark = " ...";
constexpr std::string_view kLineEnd = "\r\n";
// Between a line and the name that explains it.
constexpr std::string_view kNameGap = "  ";

constexpr std::string_view kChannelOpen = "Tarvex Channel Open";
constexpr std::string_view kChannelClosed = "Tarvex Channel Closed";
constexpr std::string_view kLogCleared = "Tarvex Log Cleared";
constexpr std::string_view kServiceError = "Tarvex Service Error: ";
constexpr std::string_view kServiceRegistered = "Tarvex Service Registered";

// The empty message a rejected text is recorded as.
constexpr int kRecordDialect = 1;

template <typename T>
std::string Concat(std::string_view Label, const T& Value) {
  std::string text(Label);
  text += Value;
  return text;
}

// Value in Digits decimal digits, zeros first, at To.
void PutDigits(char* To, int Value, int Digits) {
  for (int k = Digits - 1; k >= 0; --k, Value /= 10) To[k] = static_cast<char>('0' + Value % 10);
}

// Timestamp as "YYYY/MM/DD hh:nn:ss.zz" gives it (milliseconds in at least two digits),
// written without reading a pattern: this runs for every record. To has room for 23
// characters; gives how many it wrote.
size_t WriteTimestamp(char* To, TDateTime Timestamp) {
  // Records come a few to a few hundred a second: the text up to the second is made once for
  // each second a thread writes, and the calendar asked once for each day, not for each record.
  constexpr int64_t kMsPerDay = 86'400'000;
  int64_t day = Timestamp.Ms / kMsPerDay;
  int64_t ms = Timestamp.Ms % kMsPerDay;
  if (ms < 0) {
    ms += kMsPerDay;
    --day;
  }
  static constexpr char kPattern[] = "YYYY/MM/DD hh:nn:ss.zzz";
  constexpr size_t kToSecond = 19;  // "YYYY/MM/DD hh:nn:ss"
  thread_local int64_t cachedDay = INT64_MIN;
  thread_local int64_t cachedSecond = -1;  // of cachedDay
  thread_local char cachedText[kToSecond];
  const int64_t second = ms / 1000;
  if (day != cachedDay) {
    const TDateTimeParts t = DecodeDateTime(Timestamp);
    std::memcpy(cachedText, kPattern, kToSecond);
    PutDigits(cachedText, t.Year, 4);
    PutDigits(cachedText + 5, t.Month, 2);
    PutDigits(cachedText + 8, t.Day, 2);
    cachedDay = day;
    cachedSecond = -1;
  }
  if (second != cachedSecond) {
    PutDigits(cachedText + 11, static_cast<int>(second / 3600), 2);
    PutDigits(cachedText + 14, static_cast<int>(second / 60 % 60), 2);
    PutDigits(cachedText + 17, static_cast<int>(second % 60), 2);
    cachedSecond = second;
  }
  std::memcpy(To, cachedText, kToSecond);
  To[kToSecond] = '.';
  const int milliSecond = static_cast<int>(ms % 1000);
  const bool threeDigits = milliSecond >= 100;
  PutDigits(To + 20, milliSecond, threeDigits ? 3 : 2);
  return threeDigits ? 23 : 22;
}

void AppendTimestamp(std::string& Out, TDateTime Timestamp) {
  char text[23];
  Out.append(text, WriteTimestamp(text, Timestamp));
}

// Writes pieces one after the other into room made for them beforehand: a record is some 25
// pieces, and appending each to a string would check its room every time.
class TPlacer {
 public:
  explicit TPlacer(char* At) : FAt(At) {}
  // Gives where Text was put. Most values are a few bytes long: they are moved in two
  // overlapping words rather than through a library call.
  char* Put(std::string_view Text) {
    char* const at = FAt;
    const char* const from = Text.data();
    const size_t n = Text.size();
    if (n <= 16) {
      CopyShort(FAt, from, n);
    } else {
      std::memcpy(FAt, from, n);
    }
    FAt += n;
    return at;
  }
  void Put(char C) { *FAt++ = C; }
  // Stores Word whole and moves on by Size of it: the bytes past Size are overwritten by what
  // comes next, or cut off. Needs room for all of Word.
  template <size_t N>
  void PutWord(const std::array<char, N>& Word, size_t Size) {
    std::memcpy(FAt, Word.data(), N);
    FAt += Size;
  }
  char* At() const { return FAt; }

 private:
  char* FAt;
};

// "Bits[nnn] = [", "]" and the line end around a value.
constexpr size_t kBitLineStart = 13;
constexpr std::string_view kBitLineEnd = "]\r\n";
constexpr size_t kBitLineFrame = kBitLineStart + kBitLineEnd.size();
constexpr std::array<char, 4> kBitLineEndWord{']', '\r', '\n', '\0'};
// Fixed pieces are stored as whole words, which may write this far past their end; the room
// for a record has this much more, cut off once it is written.
constexpr size_t kWordSlack = 16;

// What every record asks of each of its bits, made once: the start of its line as one 16-byte
// word, and whether MasksBit holds for it.
struct TBitLines {
  std::array<std::array<char, kWordSlack>, 129> Start;
  std::array<bool, 129> Masked;
};

const TBitLines& BitLines() {
  static const TBitLines lines = [] {
    TBitLines made{};
    for (int bit = 1; bit <= 128; ++bit) {
      // Built by hand rather than with a format call, as the lines themselves are.
      std::array<char, kWordSlack>& start = made.Start[static_cast<size_t>(bit)];
      std::memcpy(start.data(), "Bits[nnn] = [", kBitLineStart);
      start[5] = static_cast<char>('0' + bit / 100);
      start[6] = static_cast<char>('0' + bit / 10 % 10);
      start[7] = static_cast<char>('0' + bit % 10);
      made.Masked[static_cast<size_t>(bit)] = MasksBit(bit);
    }
    return made;
  }();
  return lines;
}

// The head lines of a record (timestamp, source, destination) and its message part, as
// AppendBits without names gives it, appended to Out in one piece: room is made once for the
// most the record can take (the message bounds its values), everything is written into it in
// one walk over the bits, and what was not needed is cut off. A masked value is masked where
// it was written (masking never changes a length).
void AppendRecordPart(std::string& Out, const TRecordEvent& Record, const TAFormatISO8583& Message,
                      bool Mask) {
  char timestamp[23];
  const size_t timestampSize = WriteTimestamp(timestamp, Record.Timestamp);
  char bitmapText[TAFormatISO8583::kMaxBitmapLength];
  const std::string_view bitmap(bitmapText, Message.WriteBitmapText(bitmapText));
  const TBitLines& lines = BitLines();
  const size_t most = kTimestampLabel.size() + timestampSize + kSourceLabel.size() +
                      Record.Source.size() + kDestinationLabel.size() + Record.Destination.size() +
                      kMessageTypeLabel.size() + Message.MessageType().size() +
                      kBitmapLabel.size() + bitmap.size() + 5 * kLineEnd.size() +
                      static_cast<size_t>(Message.BitCount()) * kBitLineFrame +
                      Message.ValuesSizeBound() + kWordSlack;

  const size_t start = Out.size();
  Out.resize(start + most);
  TPlacer put(Out.data() + start);
  put.Put(kTimestampLabel);
  put.Put(std::string_view(timestamp, timestampSize));
  put.Put(kLineEnd);
  put.Put(kSourceLabel);
  put.Put(Record.Source);
  put.Put(kLineEnd);
  put.Put(kDestinationLabel);
  put.Put(Record.Destination);
  put.Put(kLineEnd);
  put.Put(kMessageTypeLabel);
  put.Put(Message.MessageType());
  put.Put(kLineEnd);
  put.Put(kBitmapLabel);
  put.Put(bitmap);
  put.Put(kLineEnd);
  Message.ForEachBit([&](int Bit, std::string_view Value) {
    put.PutWord(lines.Start[static_cast<size_t>(Bit)], kBitLineStart);
    char* const value = put.Put(Value);
    if (Mask && lines.Masked[static_cast<size_t>(Bit)])
      MaskBitInPlace(Message, Bit, std::span<char>(value, Value.size()));
    put.PutWord(kBitLineEndWord, kBitLineEnd.size());
  });
  Out.resize(static_cast<size_t>(put.At() - Out.data()));
}

// The message part of a record, appended to Out; with Mask, the bits MaskCardData changes
// show as it would show them; with Names, the names after the lines (FormatBits).
void AppendBits(std::string& Out, const TAFormatISO8583& Message, bool Mask, bool Names) {
  Out += kMessageTypeLabel;
  Out += Message.MessageType();
  if (Names) {
    const std::string meaning = MessageTypeMeaning(Message.MessageType());
    if (!meaning.empty()) {
      Out += kNameGap;
      Out += meaning;
    }
  }
  Out += kLineEnd;
  Out += kBitmapLabel;
  Out += Message.GetBitmapText();
  Out += kLineEnd;
  Message.ForEachBit([&](int Bit, std::string_view Value) {
    // Built by hand rather than with a format call: a value may hold any byte, NUL included.
    char line[] = "Bits[nnn] = [";
    line[5] = static_cast<char>('0' + Bit / 100);
    line[6] = static_cast<char>('0' + Bit / 10 % 10);
    line[7] = static_cast<char>('0' + Bit % 10);
    Out.append(line, sizeof line - 1);
    if (Mask && MasksBit(Bit)) {
      Out += MaskedBit(Message, Bit);
    } else {
      Out += Value;
    }
    Out += ']';
    if (Names) {
      Out += kNameGap;
      Out += BitNote(Bit, Value);
    }
    Out += kLineEnd;
  });
}

// Appends each text of Record to Out and calls Done(Start) after it, Start being where the
// text begins in Out. Every text but the last is done before the next is begun.
template <typename F>
void AppendTexts(const TRecordEvent& Record, bool ShowCardData, bool Names, std::string& Out,
                 F&& Done) {
  // The card numbers of recent records that this one holds, wherever they stand in it.
  TCardNumberSet recent;
  if (!ShowCardData)
    for (const std::string& card : Record.RecentCards) recent.Add(card);
  const auto hide = [&](size_t Start) {
    if (recent.Empty()) return;
    std::string text = Out.substr(Start);
    recent.Hide(text);
    Out.replace(Start, std::string::npos, text);
  };

  std::unique_ptr<TAFormatISO8583> empty;
  const TAFormatISO8583* shown = Record.Message.get();
  if (Record.Rejected()) {
    size_t start = Out.size();
    Out += kDecodeErrorLabel;
    Out += Record.Error;
    hide(start);
    Done(start);
    // Every run of 13 digits or more is cut down here, so a remembered number, which needs
    // such a run, has nothing left to show.
    start = Out.size();
    Out += kDataLabel;
    if (ShowCardData) {
      Out += Record.Data;
    } else {
      Out += MaskDigitRuns(Record.Data, Record.Padding);
    }
    if (Record.DataCut) Out += kDataCutMark;
    Done(start);
    empty = TAFormatISO8583::Create(kRecordDialect);
    shown = empty.get();
  }

  const size_t start = Out.size();
  const bool mask = !ShowCardData && !Record.Rejected();
  if (Names) {
    Out += kTimestampLabel;
    AppendTimestamp(Out, Record.Timestamp);
    Out += kLineEnd;
    Out += kSourceLabel;
    Out += Record.Source;
    Out += kLineEnd;
    Out += kDestinationLabel;
    Out += Record.Destination;
    Out += kLineEnd;
    AppendBits(Out, *shown, mask, Names);
  } else {
    AppendRecordPart(Out, Record, *shown, mask);
  }
  hide(start);
  Done(start);
}

}  // namespace

TTextSink::TTextSink(TWriteText WriteText) : FWriteText(std::move(WriteText)) {}

void TTextSink::Write(const TLogEvent& Event) {
  std::visit(
      [this](const auto& E) {
        using TEvent = std::decay_t<decltype(E)>;
        if constexpr (std::is_same_v<TEvent, TRecordEvent>) {
          WriteRecord(E);
        } else if constexpr (std::is_same_v<TEvent, TChannelOpenEvent>) {
          FWriteText(std::string(kChannelOpen));
        } else if constexpr (std::is_same_v<TEvent, TChannelClosedEvent>) {
          FWriteText(std::string(kChannelClosed));
        } else if constexpr (std::is_same_v<TEvent, TLogClearedEvent>) {
          FWriteText(std::string(kLogCleared));
        } else if constexpr (std::is_same_v<TEvent, TServiceRegisteredEvent>) {
          FWriteText(std::string(kServiceRegistered));
        } else {
          static_assert(std::is_same_v<TEvent, TServiceErrorEvent>, "an event without a text");
          FWriteText(Concat(kServiceError, E.Text));
        }
      },
      Event);
}

void TTextSink::WriteRecord(const TRecordEvent& Record) {
  std::string text;
  AppendTexts(Record, FShowCardData, FNames, text, [&](size_t) {
    FWriteText(text);
    text.clear();
  });
}

void AppendRecordLines(const TRecordEvent& Record, bool ShowCardData, std::string& Out,
                       bool Names) {
  AppendTexts(Record, ShowCardData, Names, Out, [&Out](size_t) { Out += kLineEnd; });
}

std::string FormatBits(const TAFormatISO8583& Message, bool Names) {
  std::string text;
  AppendBits(text, Message, /*Mask=*/false, Names);
  return text;
}
