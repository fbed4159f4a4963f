#pragma once
// The log's text: what the console window shows and what tarvexctl decode and serve write,
// made from the log events. Standard library only.
//
// Each event becomes one or more texts, handed on one at a time, each of which the log shows
// as a line of its own (or several, where the text holds line breaks):
// - a record: "Timestamp   : ", "Source      : ", "Destination : " lines, then FormatBits;
//   every line ends with CR LF, so the log shows an empty line after it;
// - a rejected message: "Decode Error: " with the parser's text, "Data        : " with the
//   message text (" ..." behind it when the capture kept only its start), then the record of
//   an empty message (type 0000, no bits);
// - "Tarvex Channel Open", "Tarvex Channel Closed", "Tarvex Log Cleared",
//   "Tarvex Service Error: " with the service's text and "Tarvex Service Registered".

#include <functional>
#include <string>

#include "capture/ULogEvent.h"

class TAFormatISO8583;

class TTextSink : public TLogSink {
 public:
  using TWriteText = std::function<void(const std::string& Text)>;

  explicit TTextSink(TWriteText WriteText);

  // Off by default: records show the message through MaskCardData, the "Data        : " line
  // goes through MaskDigitRuns with the capture's padding left out of the runs, and every
  // card number of the event's RecentCards is hidden in every line (first 6 and last 4
  // digits kept).
  void SetShowCardData(bool Show) { FShowCardData = Show; }
  bool ShowCardData() const { return FShowCardData; }
  // Off by default: records show names as FormatBits does with Names.
  void SetNames(bool Names) { FNames = Names; }

  // Hands on the texts of Event; what WriteText throws passes through.
  void Write(const TLogEvent& Event) override;

 private:
  void WriteRecord(const TRecordEvent& Record);

  TWriteText FWriteText;
  bool FShowCardData = false;
  bool FNames = false;
};

// The texts TTextSink hands on for Record, each followed by CR LF, appended to Out: the bytes
// decode writes for it. Keeps nothing between calls, so any number of threads may call it.
// Names as SetNames.
void AppendRecordLines(const TRecordEvent& Record, bool ShowCardData, std::string& Out,
                       bool Names = false);

// The message part of a record: "MessageType : ", "Bitmap      : " and one
// "Bits[nnn] = [value]" line per present bit 2 to 128, in ascending order, each line ending
// with CR LF. Values are shown as they are, any byte included. With Names, two blanks and a
// name end some lines: the message type's meaning after it, where it has one
// ("MessageType : 0210  Financial transaction response"), and each bit's note after its line
// ("Bits[011] = [000001]  System trace audit number"; bit 39 with the response code's meaning).
std::string FormatBits(const TAFormatISO8583& Message, bool Names = false);
