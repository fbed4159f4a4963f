#pragma once
// What the console logs, as data: one record event per traced message that passed the
// duplicate check, and the notices around the records (a conversation opened or closed, the
// log cleared, the service failing). Sinks turn the events into output; the log's text is one
// of them (URecordText.h). Standard library only.
//
// Events are values: a sink may keep one, queue it or hand it to another thread. The parsed
// message is shared and never changed after the capture made it.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "masking/UCardMask.h"
#include "platform/DateTime.h"

class TAFormatISO8583;

// One traced message. Either Message is set (the parser accepted Data) or it is null and Error
// says why the parser rejected Data.
struct TRecordEvent {
  TDateTime Timestamp{};
  // The begin line did not compose a date, so Timestamp is the clock's time when the line came.
  bool ClockTime = false;
  // The source and destination lines' columns 8 to 23, trimmed as the record shows them.
  std::string Source;
  std::string Destination;
  // The message text handed to the parser: the body lines' columns, padding included.
  std::string Data;
  // Where the capture padded short body lines with blanks: spans of Data, ascending. Those
  // blanks were never traced, so digits on either side of one belong to one run.
  std::vector<TTextSpan> Padding;
  // Data is only the first bytes of a message that outgrew the capture's limit (Error says
  // so); whoever shows it marks it as cut.
  bool DataCut = false;
  // The parsed message with its card data in clear: whoever shows it decides on masking.
  std::shared_ptr<const TAFormatISO8583> Message;
  // The parser's message text; empty when Message is set (and possible, if rare, when not).
  std::string Error;
  // The card numbers remembered from the bit 2 of recent records, this one's included, that
  // occur where this record shows text no per-field rule hides for them: its addresses, the
  // values of bits 3 to 128, or, when rejected, its error and Data. A sink that hides card
  // data hides them wherever they show. Taken in the order of the records, so a sink on
  // another thread needs nothing else from the capture.
  std::vector<std::string> RecentCards;

  bool Rejected() const { return Message == nullptr; }
};

// A client opened a conversation on the topic.
struct TChannelOpenEvent {};
// A conversation on the topic ended, however it ended.
struct TChannelClosedEvent {};
// The user (or a client's command) cleared the history and the log.
struct TLogClearedEvent {};
// The service could not do what was asked of it (register its name, ...).
struct TServiceErrorEvent {
  std::string Text;
};
// The service name is registered again after a TServiceErrorEvent told why it was lost.
struct TServiceRegisteredEvent {};

using TLogEvent = std::variant<TRecordEvent, TChannelOpenEvent, TChannelClosedEvent,
                               TLogClearedEvent, TServiceErrorEvent, TServiceRegisteredEvent>;

// Receives the events in the order they happen, on the thread that made them. A sink may
// throw; the capture and the console stay ready for the next event (see their Write callers).
class TLogSink {
 public:
  virtual ~TLogSink() = default;
  virtual void Write(const TLogEvent& Event) = 0;
};

// Hands every event to each sink added, in the order they were added. An exception from one
// sink passes through and the sinks after it miss that event. Sinks are not owned and must
// stay until removed.
class TLogFanOut : public TLogSink {
 public:
  void Add(TLogSink& Sink);
  // Removes every entry of Sink; nothing when it was not added.
  void Remove(TLogSink& Sink);
  bool Empty() const { return FSinks.empty(); }

  void Write(const TLogEvent& Event) override;

 private:
  std::vector<TLogSink*> FSinks;
};
