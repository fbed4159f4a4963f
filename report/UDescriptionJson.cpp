// The description is made by the format library as text; its parts are found again here
// rather than made a second way, so the JSON and the text can never tell different stories.
// The listing (DescribeBits) is the end of Describe() and is built line by line from what the
// message holds, so each bit's line is known exactly: "\r\nBits[nnn] = [value]". What follows
// a bit's line up to the next bit's line (or the tailer's) is that bit's decoding, whose lines
// read "label : [value]", an entry's label carrying its number as "Label[n]".
//
// A value may itself hold a line break; a decoding line that is no item continues the item
// before it.

#include "report/UDescriptionJson.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "formats/UFieldNames.h"
#include "formats/describe/UAFormatISO8583utils.h"
#include "report/UJsonWriter.h"
#include "util/UAUtils.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kMessageTypeLine = "\r\nMessageType : ";
constexpr std::string_view kTailerLine = "\r\nISO Tailer  : [";
constexpr std::string_view kItemOpen = ": [";
constexpr std::string_view kNoteGap = "  ";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// One bit of the listing: where its line ends and its decoding ends, as offsets of the
// listing; npos when its line was not found.
struct TBitPlace {
  int Bit;
  std::string_view Value;
  size_t LineEnd = std::string_view::npos;
  size_t DecodingEnd = std::string_view::npos;
};

std::string BitLine(int Bit, std::string_view Value) {
  std::string line = "\r\nBits[000] = [";
  line[7] = static_cast<char>('0' + Bit / 100);
  line[8] = static_cast<char>('0' + Bit / 10 % 10);
  line[9] = static_cast<char>('0' + Bit % 10);
  line.append(Value).append("]");
  return line;
}

std::vector<TBitPlace> FindBits(const TAFormatISO8583& Message, std::string_view Listing) {
  std::vector<TBitPlace> places;
  Message.ForEachBit([&places](int N, std::string_view Value) { places.push_back({N, Value}); });
  const std::string tailer = std::string(kTailerLine).append(HexDump(Message.Tailer())).append("]");
  const size_t tailerStart =
      Listing.ends_with(tailer) ? Listing.size() - tailer.size() : Listing.size();
  size_t cursor = 0;
  TBitPlace* previous = nullptr;
  for (TBitPlace& place : places) {
    const std::string line = BitLine(place.Bit, place.Value);
    const size_t start = Listing.find(line, cursor);
    if (start == std::string_view::npos) continue;
    if (previous) previous->DecodingEnd = start;
    place.LineEnd = start + line.size();
    cursor = place.LineEnd;
    previous = &place;
  }
  if (previous) previous->DecodingEnd = std::max(tailerStart, previous->LineEnd);
  return places;
}

std::string Hex(std::string_view Bytes) {
  std::string hex;
  hex.reserve(2 * Bytes.size());
  for (const char c : Bytes) {
    hex += kUpperHex[static_cast<unsigned char>(c) >> 4];
    hex += kUpperHex[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return Text;
}

struct TItem {
  std::string Label;
  std::optional<int> Index;
  std::string Value;  // with the item's closing bracket until the item is done
};

// A label as the decoders write it: "   Status   ", " BillRef[1] ", "      MSISDN".
void ReadLabel(std::string_view Text, TItem& Item) {
  Text = TrimBlanks(Text);
  const size_t open = Text.find('[');
  if (open != std::string_view::npos && Text.ends_with(']')) {
    const std::string_view number = Text.substr(open + 1, Text.size() - open - 2);
    int index = 0;
    bool digits = !number.empty() && number.size() < 9;
    for (char c : number) {
      if (c < '0' || c > '9') digits = false;
      index = index * 10 + (c - '0');
    }
    if (digits) {
      Item.Index = index;
      Text = TrimBlanks(Text.substr(0, open));
    }
  }
  Item.Label = Text;
}

std::vector<TItem> ReadItems(std::string_view Decoding) {
  std::vector<TItem> items;
  while (!Decoding.empty()) {
    const size_t end = Decoding.find(kLineBreak);
    const std::string_view line = Decoding.substr(0, end);
    Decoding.remove_prefix(end == std::string_view::npos ? Decoding.size() : end + 2);
    const size_t open = line.find(kItemOpen);
    if (open != std::string_view::npos) {
      TItem item;
      ReadLabel(line.substr(0, open), item);
      item.Value = line.substr(open + kItemOpen.size());
      items.push_back(std::move(item));
    } else if (!items.empty()) {
      items.back().Value.append(kLineBreak).append(line);
    }
  }
  for (TItem& item : items)
    if (item.Value.ends_with(']')) item.Value.pop_back();
  return items;
}

}  // namespace

std::string DescriptionJson(const TAFormatISO8583& Message, bool Names) {
  const std::string listing = DescribeBits(Message);
  const std::string bitmap = Message.GetBitmapText();
  std::string out;
  TJsonWriter json(out);
  json.BeginObject();
  json.Key("wire").String(Hex(Message.Pack()));
  json.Key("header").String(Message.Header());
  json.Key("mti").String(Message.MessageType());
  json.Key("bitmap").String(Message.FBinaryBitmap ? Hex(bitmap) : bitmap);
  json.Key("fields").BeginArray();
  for (const TBitPlace& place : FindBits(Message, listing)) {
    json.BeginObject();
    json.Key("bit").Int(place.Bit);
    json.Key("value").String(place.Value);
    if (Names) json.Key("name").String(DataElementName(place.Bit));
    if (place.LineEnd != std::string_view::npos && place.DecodingEnd > place.LineEnd) {
      const std::vector<TItem> items = ReadItems(
          std::string_view(listing).substr(place.LineEnd, place.DecodingEnd - place.LineEnd));
      if (!items.empty()) {
        json.Key("items").BeginArray();
        for (const TItem& item : items) {
          json.BeginObject().Key("label").String(item.Label);
          if (item.Index) json.Key("index").Int(*item.Index);
          json.Key("value").String(item.Value).EndObject();
        }
        json.EndArray();
      }
    }
    json.EndObject();
  }
  json.EndArray();
  json.Key("tailer").String(Message.Tailer());
  json.EndObject();
  out += '\n';
  return out;
}

std::string DescribeWithNames(const TAFormatISO8583& Message) {
  const std::string description = Message.Describe();
  const std::string listing = DescribeBits(Message);
  if (!std::string_view(description).ends_with(listing)) return description;
  const size_t offset = description.size() - listing.size();

  // Where to add what, ascending.
  std::vector<std::pair<size_t, std::string>> notes;
  const std::string typeLine = std::string(kMessageTypeLine).append(Message.MessageType());
  const size_t typeAt = listing.find(typeLine);
  const std::string meaning = MessageTypeMeaning(Message.MessageType());
  if (typeAt != std::string::npos && !meaning.empty())
    notes.emplace_back(offset + typeAt + typeLine.size(), meaning);
  for (const TBitPlace& place : FindBits(Message, listing))
    if (place.LineEnd != std::string_view::npos)
      notes.emplace_back(offset + place.LineEnd, BitNote(place.Bit, place.Value));

  std::string text;
  text.reserve(description.size() + 40 * notes.size());
  size_t from = 0;
  for (const auto& [at, note] : notes) {
    text.append(description, from, at - from).append(kNoteGap).append(note);
    from = at;
  }
  text.append(description, from);
  return text;
}
