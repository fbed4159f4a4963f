// The clients use the product's own client (DdeClient.h), but for the stalled one, which must
// stop reading at the socket itself: the client library would read on regardless.

#include "tests/soak/SoakClients.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/dde/DdeClient.h"
#include "platform/dde/DdeServer.h"
#include "tests/platform/dde/ServiceTestKit.h"
#include "tests/soak/SoakKit.h"

namespace Soak {

namespace {

// Enough pokes in flight to cover a round trip at the soak's rates, few enough that a
// service falling behind slows the client instead of filling its socket.
constexpr int kWindow = 64;
// How long a client waits beyond its planned time before it gives up.
constexpr int kSlackMs = 60000;

int Fail(const char* What, const QString& Why) {
  std::fprintf(stderr, "%s: %s\n", What, qPrintable(Why));
  return 1;
}

}  // namespace

int RunPokeClient(int Client, long Total, long Rate) {
  TDdeClientConv conv;
  if (!conv.Connect(kService, "Data")) return Fail("connect", conv.Error());
  long posted = 0;
  long acked = 0;
  QString failure;
  QEventLoop loop;
  // Counts acknowledgements only, so acked reaches Total when all the pokes were accepted; the
  // first refusal is kept with the number of pokes acknowledged before it, and ends the loop.
  QObject::connect(&conv, &TDdeClientConv::Answered, &loop, [&](quint64, const TDdeAnswer& Answer) {
    if (Answer.Kind == TDdeAnswer::Ack)
      ++acked;
    else if (failure.isEmpty())
      failure = QStringLiteral("answer %1: %2").arg(acked).arg(Answer.Reason);
    if (acked == Total || !failure.isEmpty()) loop.quit();
  });
  QObject::connect(&conv, &TDdeClientConv::Closed, &loop, [&](const QString& Reason) {
    failure = Reason;
    loop.quit();
  });
  QElapsedTimer clock;
  clock.start();
  QTimer pace;
  pace.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pace, &QTimer::timeout, &loop, [&] {
    // How many pokes should have gone out by now, taken from the clock and not from the ticks, so
    // a late tick loses nothing: at Rate 200, 2.5 s give 2500000000 * 200 / 1000000000 = 500.
    const long due = std::min(Total, static_cast<long>(clock.nsecsElapsed() * Rate / 1000000000));
    // One tick may post several pokes to catch up; with the window full the rest wait for a later
    // tick, when answers have made room.
    while (posted < due && conv.Outstanding() < kWindow) {
      if (conv.PostPoke("isoChannel", QByteArray::fromStdString(TraceLine(Client, posted))) == 0) {
        failure = conv.Error();
        return loop.quit();
      }
      ++posted;
    }
    // The limit grows with the plan: 6000 pokes at 200 a second get 30000 ms plus the slack, 90 s
    // in all.
    if (clock.elapsed() > Total * 1000 / Rate + kSlackMs) {
      failure = QStringLiteral("gave up after %1 acknowledgements").arg(acked);
      loop.quit();
    }
  });
  pace.start(1);
  // With nothing to poke, no answer would come to end the loop.
  if (Total > 0) loop.exec();
  if (!failure.isEmpty()) return Fail("poke", failure);
  std::printf("acked %ld\n", acked);
  conv.Disconnect();
  return 0;
}

int RunWatchClient(int Padding) {
  TDdeClientConv conv;
  if (!conv.Connect(kService, "Data")) return Fail("connect", conv.Error());
  if (!conv.StartAdvise("txtCRTCmd", TDdeLinkMode::Hot).Ok()) return Fail("advise", conv.Error());
  long received = 0;
  long disorder = 0;
  QString failure;
  QEventLoop loop;
  QObject::connect(
      &conv, &TDdeClientConv::Notified, &loop, [&](const QString&, const QByteArray& Data) {
        if (Data == QByteArray("Send end\r\n", 11)) return loop.quit();
        ++received;
        // The lengths 11 and 3 count the closing NUL of the literal, which is part of the data.
        // received is already raised, so one lost notification puts the later ones out of step and
        // they count as disorder too.
        const QByteArray expected = Notification(received, Padding) + QByteArray("\r\n", 3);
        if (Data != expected) ++disorder;
      });
  QObject::connect(&conv, &TDdeClientConv::Closed, &loop, [&](const QString& Reason) {
    failure = Reason;
    loop.quit();
  });
  std::printf("ready\n");
  // Standard output into a pipe is buffered in full, so without the flush the starter would not
  // see the line while the loop runs.
  std::fflush(stdout);
  loop.exec();
  if (!failure.isEmpty()) return Fail("watch", failure);
  conv.Disconnect();
  std::printf("received %ld out-of-order %ld\n", received, disorder);
  return disorder == 0 ? 0 : 1;
}

int RunStallClient() {
  TRawPeer peer;
  if (!peer.Connect(TDdeMgr::SocketPath(kService).toStdString())) return 1;
  peer.Send("CONNECT Data\nADVISE txtCRTCmd CF_TEXT HOT\n");
  if (peer.ReadLine() != "ACK" || peer.ReadLine() != "ACK") return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  // pause returns after a handled signal, hence the loop; peer stays in scope, so its socket stays
  // open with the link unread.
  for (;;) ::pause();
}

int RunIdleHeartbeat(double Seconds) {
  THeartbeat heartbeat(Seconds);
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(Seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  heartbeat.Stop();
  std::printf("%s\n", heartbeat.Report().c_str());
  return 0;
}

}  // namespace Soak
