#pragma once
// What the soak of the service shares between its cases and the client processes it starts:
// the traced lines the clients poke (every line carries its client and its number, so order can
// be checked line by line), the figures read from /proc, and an event loop that runs until a
// condition holds.

#include <sys/types.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Soak {

// The name the service registers in the soak's own runtime directory.
inline const QString kService = QStringLiteral("Soak");
inline constexpr char kSocketName[] = "soak";

// The most the capture's history costs per message recorded (capture/UTimestampHistory.h: 16
// bytes, one that came out of order some 40 more): 8 in the list of all and 8 in the sorted
// list, both at most doubled by spare room, or 8 doubled and a hash node for one out of order.
inline constexpr long kHistoryBytesPerEntry = 64;
inline constexpr long kMiB = 1024 * 1024;

// Line Line (from 0) of client Client (0 to 9) in its trace: message Line / 5, and within it,
// by Line % 5, the begin line (a timestamp of its own for every message and client), the source
// and destination lines, one body line (an 0800 message whose bit 11 is the message number,
// six digits), the end line. Each carries the tag "~C:LLLLLLL" where the capture does not
// read it: in the begin line's unread columns, as the source and destination, after column 80
// of the body line, after "<End>".
std::string TraceLine(int Client, long Line);
// The tag of a line made by TraceLine.
std::string Tag(int Client, long Line);
// Client and line number of a tagged line; nothing for a line without a tag.
struct TTagged {
  int Client;
  long Line;
};
std::optional<TTagged> ReadTag(const std::string& Text);
// Bit 11 of the message in message Message of a trace.
std::string Stan(long Message);

// The text the slow-reader case sets txtCRTCmd to the Number-th time: "Send Number", then,
// when Padding is above 0, a blank and Padding full stops (fewer, larger notifications fill a
// silent client's share of output sooner).
QByteArray Notification(long Number, int Padding);

// Resident memory of a process in bytes (VmRSS), or -1.
long ResidentBytes(pid_t Pid);
// Open descriptors of a process (entries of /proc/PID/fd), or -1.
long OpenDescriptors(pid_t Pid);
// The value below which a share P (0 to 1) of the samples falls; 0 for none.
double Percentile(std::vector<double> Samples, double P);

// A 10 ms timer in the event loop of this thread, from construction to Stop: how late each
// tick came.
class THeartbeat {
 public:
  explicit THeartbeat(double Seconds);
  void Stop() { FTimer.stop(); }
  // "p50 ... ms, p99 ..., p99.9 ..., max ... over N ticks".
  std::string Report() const;
  double P999() const { return Percentile(FLate, 0.999); }

 private:
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = 0;
  std::vector<double> FLate;
};

// Runs the event loop until Done holds (checked every few milliseconds) or TimeoutMs passed;
// whether Done held.
bool RunUntil(const std::function<bool()>& Done, int TimeoutMs);

// This program, to start its client modes.
std::string SelfPath();

}  // namespace Soak
