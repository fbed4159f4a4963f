#pragma once
// A connection's input read as transactions, with no socket in sight: the service appends what
// it receives and takes out one parsed transaction at a time, or the reason the connection has
// to end. No event loop, no descriptor, no clock (the service keeps the deadlines), so anything
// can drive it, a byte at a time if it likes. The wire form is described in docs/protocol.md.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The transactions of the protocol; Unknown stands for any other verb.
enum class TDdeVerb { Connect, Poke, Request, Advise, Unadvise, Execute, Disconnect, Unknown };

// One frame read as a transaction.
struct TDdeCommand {
  TDdeVerb Verb = TDdeVerb::Unknown;
  // The fields after the verb, unescaped, as many as the client sent:
  //   Connect     topic [service]
  //   Poke        item format [data]
  //   Request     item format
  //   Advise      item format mode      (the mode HOT or WARM, upper-cased here)
  //   Unadvise    item [format]
  //   Execute     [command]
  //   Disconnect  none
  //   Unknown     none
  // Empty when Error is set.
  QList<QByteArray> Fields;
  // Null when the fields fit the verb, otherwise the reason to refuse the frame
  // (DdeWire::Reason::kMalformed). An unknown verb is no error here: what it gets depends on the
  // state of the conversation, which only the service knows.
  const char* Error = nullptr;
};

// Reads one frame, its line end already removed, as a transaction: the verb in any case, then
// the fields at single blanks. Names are single fields; a poke's data and an execute's command
// run to the end of the frame and may hold blanks. Never fails: a frame that does not fit its
// verb comes back with Error set.
TDdeCommand ParseCommand(const QByteArray& Frame);

// What TDdeFrameReader::Next found.
struct TDdeRead {
  enum TKind {
    Transaction,  // a complete frame, parsed into Command
    Wait,         // no complete frame yet: more input may finish one
    End,          // the peer ended its side, and every frame it sent was complete
    Error,        // the connection must end with ERROR Reason; the reader stays in this state
  };
  TKind Kind = Wait;
  TDdeCommand Command;           // for Command
  const char* Reason = nullptr;  // for Error: one of DdeWire::Reason
};

// Splits a connection's input into frames: LF ends one, and a CR just before that LF is dropped.
// A frame may hold at most DdeWire::kMaxFrame bytes before its line end; the limit is per frame,
// however many frames arrive at once. An unfinished frame is refused as soon as it cannot become
// a legal one, so the reader never holds more than one unfinished frame plus the bytes appended
// since Next() last returned Wait.
class TDdeFrameReader {
 public:
  // Bytes received from the peer, in order. Ignored once the input has ended or failed.
  void Append(QByteArrayView Bytes);
  // The peer has ended its side: after the complete frames, an unfinished one is an error.
  void EndOfInput();

  // Whether a complete frame waits, so that Next() returns a Transaction.
  bool HasFrame();
  // The next transaction in the order received; then Wait, End or Error. Error comes, in the
  // order of the frames, for a frame longer than the limit, for an unfinished frame that
  // already is, and for an unfinished frame at the end of the input.
  TDdeRead Next();

  // Bytes received and not yet taken by Next(): an unfinished frame, or frames still waiting.
  qsizetype Buffered() const { return failed_ ? 0 : buffer_.size() - pos_; }

 private:
  TDdeRead Fail(const char* Reason);

  QByteArray buffer_;
  qsizetype pos_ = 0;      // start of the first frame not yet taken
  qsizetype scanned_ = 0;  // no LF in buffer_ from pos_ up to here
  qsizetype lf_ = -1;      // the LF ending the frame at pos_, once found
  bool ended_ = false;
  const char* failed_ = nullptr;
};
