#pragma once
// The wire form of a conversation, shared by the service and its client. One frame is one line
// of text ending in LF (a CR before the LF is dropped), at most kMaxFrame bytes before the LF.
// Names are single tokens; data runs to the end of the line. Bytes that would break a frame
// travel as "%" and two hexadecimal digits, so any byte, NUL included, can be carried and a
// person can still drive a conversation by hand. The full description is docs/protocol.md.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace DdeWire {

// Larger than any legal trace line or message: a longer frame is an error, not a poke.
inline constexpr qsizetype kMaxFrame = 64 * 1024;
// Output a peer may leave unread before its conversation is aborted.
inline constexpr qsizetype kMaxPendingOutput = 1024 * 1024;
// Time a connection has to open its conversation, and a started frame to be finished.
inline constexpr int kHandshakeMs = 5000;

inline constexpr char kFormatText[] = "CF_TEXT";

// Client transactions.
inline constexpr char kConnect[] = "CONNECT";
inline constexpr char kPoke[] = "POKE";
inline constexpr char kRequest[] = "REQUEST";
inline constexpr char kAdvise[] = "ADVISE";
inline constexpr char kUnadvise[] = "UNADVISE";
inline constexpr char kExecute[] = "EXECUTE";
inline constexpr char kDisconnect[] = "DISCONNECT";
inline constexpr char kHot[] = "HOT";
inline constexpr char kWarm[] = "WARM";

// Answers, one per transaction and in the order received.
inline constexpr char kAck[] = "ACK";
inline constexpr char kNack[] = "NACK";
inline constexpr char kData[] = "DATA";
// The frame could not be taken; the service closes the conversation after it.
inline constexpr char kError[] = "ERROR";
// Notifications of advise links, outside the order of answers.
inline constexpr char kNotify[] = "NOTIFY";    // hot link: NOTIFY item data
inline constexpr char kChanged[] = "CHANGED";  // warm link: CHANGED item

// The reasons the service gives, with NACK (nothing changed, the conversation goes on) or with
// ERROR (the connection is closed after it).
namespace Reason {
inline constexpr char kUnknownService[] = "unknown service";
inline constexpr char kUnknownTopic[] = "unknown topic";
inline constexpr char kNoItem[] = "no such item";
inline constexpr char kBadFormat[] = "format not supported";
inline constexpr char kNoLink[] = "no advise link";
inline constexpr char kAlreadyConnected[] = "already connected";
inline constexpr char kMalformed[] = "malformed frame";
inline constexpr char kTooLong[] = "frame too long";
inline constexpr char kUnterminated[] = "unterminated frame";
inline constexpr char kConnectFirst[] = "connect first";
inline constexpr char kTooSlow[] = "no conversation opened in time";
inline constexpr char kTooMany[] = "too many conversations";
inline constexpr char kCrowdedOut[] = "too many connections opening";
}  // namespace Reason

// Escapes data for the end of a frame: bytes below 0x20, 0x7F and "%" become %XX.
QByteArray EscapeData(const QByteArray& Data);
// Escapes a name token: as EscapeData, and the blank too.
QByteArray EscapeName(const QByteArray& Name);
// Reverses either escape; nothing when a "%" is not followed by two hexadecimal digits or a
// byte below 0x20 stands unescaped.
std::optional<QByteArray> Unescape(const QByteArray& Text);

// Splits a frame (without its LF) into the verb and at most MaxParts - 1 further parts at
// single blanks; the last part keeps any blanks of its own.
QList<QByteArray> SplitFrame(const QByteArray& Frame, int MaxParts);

// Splits poked or set text into an item's lines: at CR, LF and CR LF, the text ending at its
// first NUL; a terminator at the end adds no empty line, and the empty text gives no line.
QList<QByteArray> SplitLines(const QByteArray& Text);
// Every line followed by CR LF, then a zero byte: the form in which item data is served.
QByteArray JoinLines(const QList<QByteArray>& Lines);

// The private directory: $XDG_RUNTIME_DIR/tarvex when that variable holds an absolute path,
// otherwise /tmp/tarvex-UID.
QString SocketDirectory();
// The socket of a service name: the name in lower case, in the private directory.
QString SocketPath(const QString& Service);
// Why Service cannot name a socket (empty, holding "/" or NUL, "." or ".."), in the words both
// the service and its client use; empty when it can.
QString ServiceNameError(const QString& Service);

}  // namespace DdeWire
