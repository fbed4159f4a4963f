// Objects are built with nlohmann's ordered_json, so keys come out in the order the lines
// promise, and dumped without any unchecked byte: every text goes through the Windows-1252
// reading first, which leaves nothing that is not UTF-8. The library escapes what JSON
// requires; the few control characters it leaves raw (0x7F and the C1 controls) are escaped
// after it, as a terminal may act on them.
//
// Masking follows the text record step for step: the per-field rules on a masked copy, then
// the card numbers the capture found from recent records hidden in every text shown, and for
// a rejected message the digit runs of the raw text cut down with the padding left out.

#include "report/UJsonRecord.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "formats/UAFormatISO8583.h"
#include "formats/UFieldNames.h"
#include "masking/UCardMask.h"
#include "masking/UCardNumberSet.h"
#include "report/UJsonText.h"

namespace {

using TJson = nlohmann::ordered_json;

constexpr std::string_view kTimestampPattern = "YYYY-MM-DDThh:nn:ss.zzz";

std::string Utf8(std::string_view Text) {
  return Windows1252ToUtf8(Text);
}

// Text with the remembered card numbers hidden, as UTF-8.
std::string Shown(std::string Text, const TCardNumberSet& Recent) {
  Recent.Hide(Text);
  return Windows1252ToUtf8(Text);
}

void AppendLine(std::string& Out, const TJson& Json) {
  AppendJsonLine(Out, Json.dump());
}

TJson Notice(std::string_view Name) {
  TJson json;
  json["event"] = Name;
  return json;
}

}  // namespace

void AppendRecordJson(std::string& Out, const TRecordEvent& Record, const TJsonOptions& Options) {
  TCardNumberSet recent;
  if (!Options.ShowCardData)
    for (const std::string& card : Record.RecentCards) recent.Add(card);

  TJson json;
  json["timestamp"] = FormatDateTime(kTimestampPattern, Record.Timestamp);
  json["clock"] = Record.ClockTime;
  json["source"] = Shown(Record.Source, recent);
  json["destination"] = Shown(Record.Destination, recent);
  if (Record.Rejected()) {
    json["error"] = Shown(Record.Error, recent);
    json["data"] =
        Utf8(Options.ShowCardData ? Record.Data : MaskDigitRuns(Record.Data, Record.Padding));
    AppendLine(Out, json);
    return;
  }

  std::unique_ptr<TAFormatISO8583> masked;
  const TAFormatISO8583* shown = Record.Message.get();
  if (!Options.ShowCardData) {
    masked = MaskCardData(*Record.Message);
    shown = masked.get();
  }
  json["mti"] = Shown(shown->MessageType(), recent);
  json["bitmap"] = Shown(shown->GetBitmapText(), recent);
  TJson fields = TJson::object();
  shown->ForEachBit([&](int N, std::string_view Value) {
    std::string value = Shown(std::string(Value), recent);
    if (Options.Names) {
      TJson field;
      field["value"] = std::move(value);
      field["name"] = DataElementName(N);
      fields[std::to_string(N)] = std::move(field);
    } else {
      fields[std::to_string(N)] = std::move(value);
    }
  });
  json["fields"] = std::move(fields);
  AppendLine(Out, json);
}

void AppendEventJson(std::string& Out, const TLogEvent& Event, const TJsonOptions& Options) {
  std::visit(
      [&](const auto& E) {
        using TEvent = std::decay_t<decltype(E)>;
        if constexpr (std::is_same_v<TEvent, TRecordEvent>) {
          AppendRecordJson(Out, E, Options);
        } else if constexpr (std::is_same_v<TEvent, TChannelOpenEvent>) {
          AppendLine(Out, Notice("open"));
        } else if constexpr (std::is_same_v<TEvent, TChannelClosedEvent>) {
          AppendLine(Out, Notice("close"));
        } else if constexpr (std::is_same_v<TEvent, TLogClearedEvent>) {
          AppendLine(Out, Notice("cleared"));
        } else if constexpr (std::is_same_v<TEvent, TServiceRegisteredEvent>) {
          AppendLine(Out, Notice("service-registered"));
        } else {
          static_assert(std::is_same_v<TEvent, TServiceErrorEvent>, "an event without a line");
          TJson json = Notice("service-error");
          json["text"] = Utf8(E.Text);
          AppendLine(Out, json);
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
