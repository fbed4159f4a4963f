/*
 * Makes the numbered trace lines and notifications of the soak, reads a tag back out of text, and
 * measures processes and timing. TraceLine and ReadTag are two ends of one format: the tag is ten
 * characters, with one digit for the client and seven for the line, so numbers beyond those ranges
 * do not survive the round trip. THeartbeat collects the lateness of its ticks while an event loop
 * runs, and Percentile turns the samples into the figures of its report.
 */
#include "tests/soak/SoakKit.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Soak {

std::string Tag(int Client, long Line) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "~%d:%07ld", Client, Line);
  return tag;
}

std::string Stan(long Message) {
  char stan[16];
  std::snprintf(stan, sizeof stan, "%06ld", Message % 1000000);
  return stan;
}

std::string TraceLine(int Client, long Line) {
  const long message = Line / 5;
  const std::string tag = Tag(Client, Line);
  switch (Line % 5) {
    case 0: {
      // Columns 8 to 22 are not read: a blank, the tag (10 characters), four blanks; the
      // timestamp from column 23. A day per client, then every millisecond field in turn.
      char begin[64];
      // The message number counts hundredths of a second: client 2, message 366123 gives 10/06/03
      // 01:01:01.23. The clock wraps after 8640000 messages, more than seven digits of line number
      // can reach.
      std::snprintf(begin, sizeof begin, "<Begin> %s    10/06/%02d %02ld:%02ld:%02ld.%02ld",
                    tag.c_str(), 1 + Client, message / 360000 % 24, message / 6000 % 60,
                    message / 100 % 60, message % 100);
      return begin;
    }
    case 1:
      return "SOUR : " + tag;
    case 2:
      return "DEST : " + tag;
    case 3: {
      // Message type 0800, bits 7, 11 and 70.
      std::string body =
          "DATA : 0800"
          "82200000000000000400000000000000"
          "0615080000" +
          Stan(message) + "001";
      // The body has 62 characters; padding it to 80 puts the tag from column 81 on.
      body.resize(80, ' ');
      return body + tag;
    }
    default:
      return "<End> " + tag;
  }
}

std::optional<TTagged> ReadTag(const std::string& Text) {
  const size_t at = Text.find('~');
  // The length test comes before the first indexing, so the reads up to at + 9 stay inside the
  // text.
  if (at == std::string::npos || at + 10 > Text.size() || Text[at + 2] != ':') return std::nullopt;
  const char client = Text[at + 1];
  if (client < '0' || client > '9') return std::nullopt;
  long line = 0;
  for (size_t i = at + 3; i < at + 10; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return std::nullopt;
    line = line * 10 + (Text[i] - '0');
  }
  return TTagged{client - '0', line};
}

QByteArray Notification(long Number, int Padding) {
  QByteArray text = "Send " + QByteArray::number(static_cast<qlonglong>(Number));
  if (Padding > 0) text += ' ' + QByteArray(Padding, '.');
  return text;
}

long ResidentBytes(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = -1;
      status >> kb;
      return kb < 0 ? -1 : kb * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

long OpenDescriptors(pid_t Pid) {
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(Pid) + "/fd", error), end;
       !error && it != end; it.increment(error))
    ++count;
  return error ? -1 : count;
}

double Percentile(std::vector<double> Samples, double P) {
  if (Samples.empty()) return 0;
  std::sort(Samples.begin(), Samples.end());
  // Nearest rank, counted from 1: five samples at 0.5 give ceil(2.5) = 3, the third smallest. The
  // clamp makes a share of 0 pick the smallest.
  const auto rank = static_cast<size_t>(std::ceil(P * static_cast<double>(Samples.size())));
  return Samples[std::clamp<size_t>(rank, 1, Samples.size()) - 1];
}

THeartbeat::THeartbeat(double Seconds) {
  // Room for 100 ticks a second and 1000 more, so the vector need not grow while it measures.
  FLate.reserve(static_cast<size_t>(Seconds * 100) + 1000);
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FTimer, &QTimer::timeout, [this] {
    const qint64 now = FClock.nsecsElapsed();
    // Lateness is the gap since the previous tick less 10 ms: a gap of 14 ms counts as 4, and an
    // early tick as 0.
    FLate.push_back(std::max(0.0, static_cast<double>(now - FLast) / 1e6 - 10));
    FLast = now;
  });
  FClock.start();
  FTimer.start(10);
}

std::string THeartbeat::Report() const {
  char text[160];
  std::snprintf(text, sizeof text,
                "p50 %.1f ms, p99 %.1f ms, p99.9 %.1f ms, max %.1f ms over %zu ticks",
                Percentile(FLate, 0.5), Percentile(FLate, 0.99), Percentile(FLate, 0.999),
                Percentile(FLate, 1.0), FLate.size());
  return text;
}

bool RunUntil(const std::function<bool()>& Done, int TimeoutMs) {
  if (Done()) return true;
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  bool held = false;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    // Done is asked before the clock, so a condition that holds at the last check still counts.
    if (Done()) {
      held = true;
      loop.quit();
    } else if (clock.elapsed() > TimeoutMs) {
      loop.quit();
    }
  });
  check.start(2);
  loop.exec();
  return held;
}

std::string SelfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace Soak
