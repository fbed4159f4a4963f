// Lines are written straight into the caller's string by the JSON writer, keys in the order
// the lines promise; every text goes through its Windows-1252 reading, which leaves nothing
// that is not UTF-8 and escapes every control character.
//
// Masking follows the text record step for step: the per-field rules bit by bit, then
// the card numbers the capture found from recent records hidden in every text shown, and for
// a rejected message the digit runs of the raw text cut down with the padding left out.

#include "report/UJsonRecord.h"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "formats/UAFormatISO8583.h"
#include "formats/UFieldNames.h"
#include "masking/UCardMask.h"
#include "masking/UCardNumberSet.h"
#include "report/UJsonWriter.h"

namespace {

// Value in exactly Digits decimal digits.
void AppendDigits(std::string& Out, int Value, int Digits) {
  char digits[4];
  for (int k = Digits - 1; k >= 0; --k) {
    digits[k] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  }
  Out.append(digits, static_cast<size_t>(Digits));
}

// "YYYY-MM-DDThh:nn:ss.zzz", written without reading a pattern: this runs for every record.
std::string Timestamp(TDateTime Value) {
  const TDateTimeParts t = DecodeDateTime(Value);
  std::string text;
  text.reserve(23);
  AppendDigits(text, t.Year, 4);
  text += '-';
  AppendDigits(text, t.Month, 2);
  text += '-';
  AppendDigits(text, t.Day, 2);
  text += 'T';
  AppendDigits(text, t.Hour, 2);
  text += ':';
  AppendDigits(text, t.Minute, 2);
  text += ':';
  AppendDigits(text, t.Second, 2);
  text += '.';
  AppendDigits(text, t.MilliSecond, 3);
  return text;
}

// Writes Text with the remembered card numbers hidden; nothing to copy when there are none.
void WriteShown(TJsonWriter& Json, std::string_view Text, const TCardNumberSet& Recent) {
  if (Recent.Empty()) {
    Json.String(Text);
    return;
  }
  std::string hidden(Text);
  Recent.Hide(hidden);
  Json.String(hidden);
}

void WriteNotice(std::string& Out, std::string_view Name) {
  TJsonWriter(Out).BeginObject().Key("event").String(Name).EndObject();
  Out += '\n';
}

}  // namespace

void AppendRecordJson(std::string& Out, const TRecordEvent& Record, const TJsonOptions& Options) {
  TCardNumberSet recent;
  if (!Options.ShowCardData)
    for (const std::string& card : Record.RecentCards) recent.Add(card);

  TJsonWriter json(Out);
  json.BeginObject();
  json.Key("timestamp").String(Timestamp(Record.Timestamp));
  json.Key("clock").Bool(Record.ClockTime);
  json.Key("source");
  WriteShown(json, Record.Source, recent);
  json.Key("destination");
  WriteShown(json, Record.Destination, recent);
  if (Record.Rejected()) {
    json.Key("error");
    WriteShown(json, Record.Error, recent);
    json.Key("data").String(Options.ShowCardData ? Record.Data
                                                 : MaskDigitRuns(Record.Data, Record.Padding));
    json.EndObject();
    Out += '\n';
    return;
  }

  // The masked values bit by bit, as MaskCardData would give them, without copying the message.
  const TAFormatISO8583& message = *Record.Message;
  const bool mask = !Options.ShowCardData;
  json.Key("mti");
  WriteShown(json, message.MessageType(), recent);
  json.Key("bitmap");
  WriteShown(json, message.GetBitmapText(), recent);
  json.Key("fields").BeginObject();
  std::string masked;
  message.ForEachBit([&](int N, std::string_view Value) {
    if (mask && MasksBit(N)) {
      masked = MaskedBit(message, N);
      Value = masked;
    }
    const char number[4] = {static_cast<char>('0' + N / 100), static_cast<char>('0' + N / 10 % 10),
                            static_cast<char>('0' + N % 10), '\0'};
    // The bit's number without leading zeros.
    json.Key(std::string_view(number + (N < 10 ? 2 : N < 100 ? 1 : 0)));
    if (Options.Names) {
      json.BeginObject().Key("value");
      WriteShown(json, Value, recent);
      json.Key("name").String(DataElementName(N)).EndObject();
    } else {
      WriteShown(json, Value, recent);
    }
  });
  json.EndObject().EndObject();
  Out += '\n';
}

void AppendEventJson(std::string& Out, const TLogEvent& Event, const TJsonOptions& Options) {
  std::visit(
      [&](const auto& E) {
        using TEvent = std::decay_t<decltype(E)>;
        if constexpr (std::is_same_v<TEvent, TRecordEvent>) {
          AppendRecordJson(Out, E, Options);
        } else if constexpr (std::is_same_v<TEvent, TChannelOpenEvent>) {
          WriteNotice(Out, "open");
        } else if constexpr (std::is_same_v<TEvent, TChannelClosedEvent>) {
          WriteNotice(Out, "close");
        } else if constexpr (std::is_same_v<TEvent, TLogClearedEvent>) {
          WriteNotice(Out, "cleared");
        } else if constexpr (std::is_same_v<TEvent, TServiceRegisteredEvent>) {
          WriteNotice(Out, "service-registered");
        } else {
          static_assert(std::is_same_v<TEvent, TServiceErrorEvent>, "an event without a line");
          TJsonWriter(Out)
              .BeginObject()
              .Key("event")
              .String("service-error")
              .Key("text")
              .String(E.Text)
              .EndObject();
          Out += '\n';
        }
      },
      Event);
}

TJsonSink::TJsonSink(TWriteLine WriteLine, TJsonOptions Options)
    : FWriteLine(std::move(WriteLine)), FOptions(Options) {}

void TJsonSink::Write(const TLogEvent& Event) {
  std::string line;
  AppendEventJson(line, Event, FOptions);
  FWriteLine(line);
}
