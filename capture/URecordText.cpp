// Labels are fixed literals whose runs of blanks line the colons up; every text the log shows
// is here, so that the window, decode and serve cannot drift apart.
//
// Masking happens here rather than in the capture: the capture hands on what it parsed, and
// only an output decides what it shows. A rejected message is shown as the record of an empty
// message, which has no card data to hide. The per-field rules hide what sits where it
// belongs; the card numbers the capture found in the record from recent records hide what a
// broken trace put elsewhere (another message's body line spliced into bit 48, say).

#include "capture/URecordText.h"

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardMask.h"
#include "masking/UCardNumberSet.h"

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

constexpr std::string_view kChannelOpen = "Tarvex Channel Open";
constexpr std::string_view kChannelClosed = "Tarvex Channel Closed";
constexpr std::string_view kLogCleared = "Tarvex Log Cleared";
constexpr std::string_view kServiceError = "Tarvex Service Error: ";
constexpr std::string_view kServiceRegistered = "Tarvex Service Registered";

constexpr std::string_view kTimestampPattern = "YYYY/MM/DD hh:nn:ss.zz";
// The empty message a rejected text is recorded as.
constexpr int kRecordDialect = 1;

template <typename T>
std::string Concat(std::string_view Label, const T& Value) {
  std::string text(Label);
  text += Value;
  return text;
}

// Hands each text of Record to Hand, in order.
template <typename F>
void RecordTexts(const TRecordEvent& Record, bool ShowCardData, F&& Hand) {
  // The card numbers of recent records that this one holds, wherever they stand in it.
  TCardNumberSet recent;
  if (!ShowCardData)
    for (const std::string& card : Record.RecentCards) recent.Add(card);

  std::unique_ptr<TAFormatISO8583> replacement;
  const TAFormatISO8583* shown = Record.Message.get();
  if (Record.Rejected()) {
    std::string error = Concat(kDecodeErrorLabel, Record.Error);
    recent.Hide(error);
    Hand(error);
    // Every run of 13 digits or more is cut down here, so a remembered number, which needs
    // such a run, has nothing left to show.
    std::string data(kDataLabel);
    data += ShowCardData ? Record.Data : MaskDigitRuns(Record.Data, Record.Padding);
    if (Record.DataCut) data += kDataCutMark;
    Hand(data);
    replacement = TAFormatISO8583::Create(kRecordDialect);
    shown = replacement.get();
  } else if (!ShowCardData) {
    replacement = MaskCardData(*Record.Message);
    shown = replacement.get();
  }

  std::string text(kTimestampLabel);
  text += FormatDateTime(kTimestampPattern, Record.Timestamp);
  text += kLineEnd;
  text += kSourceLabel;
  text += Record.Source;
  text += kLineEnd;
  text += kDestinationLabel;
  text += Record.Destination;
  text += kLineEnd;
  text += FormatBits(*shown);
  recent.Hide(text);
  Hand(text);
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
  RecordTexts(Record, FShowCardData, [this](std::string& Text) { FWriteText(Text); });
}

void AppendRecordLines(const TRecordEvent& Record, bool ShowCardData, std::string& Out) {
  RecordTexts(Record, ShowCardData, [&Out](const std::string& Text) {
    Out += Text;
    Out += kLineEnd;
  });
}

std::string FormatBits(const TAFormatISO8583& Message) {
  std::string text(kMessageTypeLabel);
  text += Message.MessageType();
  text += kLineEnd;
  text += kBitmapLabel;
  text += Message.GetBitmapText();
  text += kLineEnd;
  for (int n = 2; n <= 128; ++n) {
    if (!Message.HasBit(n)) continue;
    // Built by hand rather than with a format call: a value may hold any byte, NUL included.
    const char number[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                            static_cast<char>('0' + n % 10)};
    text += "Bits[";
    text.append(number, 3);
    text += "] = [";
    text += Message.GetBit(n);
    text += "]";
    text += kLineEnd;
  }
  return text;
}
