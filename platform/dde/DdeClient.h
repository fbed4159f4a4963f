#pragma once
// The client side of a conversation with the service (see DdeServer.h, docs/protocol.md), for
// tarvexctl and for tests. Lives on the thread of an event loop.
//
// Transactions are answered strictly in the order sent, so a client may post many before the
// first answer comes back (pipelining): Post* returns the transaction's number at once, and
// the answer arrives through Answered. The blocking forms (Poke, Request, ...) post and then
// run a local event loop until their answer, a failure or the time limit, so they also work
// with the service in the same thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <map>
#include <memory>

class QLocalSocket;

struct TDdeAnswer {
  enum TKind {
    Ack,           // acknowledged
    Data,          // the item's data: its lines, CR LF after each, then a zero byte
    NotProcessed,  // the service did not process it; Reason says why
    Failed,        // no answer: the conversation ended, timed out or was never open
  };
  TKind Kind = Failed;
  QByteArray Bytes;  // for Data
  QString Reason;    // for NotProcessed and Failed
  bool Ok() const { return Kind == Ack || Kind == Data; }
};

enum class TDdeLinkMode { Hot, Warm };

class TDdeClientConv : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultTimeoutMs = 5000;

  explicit TDdeClientConv(QObject* Parent = nullptr);
  ~TDdeClientConv() override;

  // Opens a conversation on Topic with the service registered as Service (its socket in the
  // private directory). false, with Error() saying why, when Service cannot name a socket (as
  // the service refuses to register it), when no service answers there or it refuses the topic.
  bool Connect(const QString& Service, const QString& Topic, int TimeoutMs = kDefaultTimeoutMs);
  bool IsOpen() const;
  // Why the last connection or transaction failed.
  QString Error() const;

  // Queue one transaction; its number (from 1), or 0 when the conversation is not open or the
  // frame would exceed the service's limit (Error() says which).
  quint64 PostPoke(const QString& Item, const QByteArray& Data,
                   const QByteArray& Format = "CF_TEXT");
  quint64 PostRequest(const QString& Item, const QByteArray& Format = "CF_TEXT");
  quint64 PostAdvise(const QString& Item, TDdeLinkMode Mode, const QByteArray& Format = "CF_TEXT");
  quint64 PostUnadvise(const QString& Item);
  quint64 PostExecute(const QByteArray& Command);
  // Transactions posted and not yet answered.
  int Outstanding() const { return static_cast<int>(pending_.size()); }

  // Waits for the answer of a transaction posted since the event loop last ran (an earlier
  // answer has already gone out through Answered and is not kept).
  TDdeAnswer Wait(quint64 Id, int TimeoutMs = kDefaultTimeoutMs);

  TDdeAnswer Poke(const QString& Item, const QByteArray& Data,
                  const QByteArray& Format = "CF_TEXT");
  TDdeAnswer Request(const QString& Item, const QByteArray& Format = "CF_TEXT");
  TDdeAnswer StartAdvise(const QString& Item, TDdeLinkMode Mode,
                         const QByteArray& Format = "CF_TEXT");
  TDdeAnswer StopAdvise(const QString& Item);
  TDdeAnswer Execute(const QByteArray& Command);

  // Ends the conversation politely (waits for its acknowledgement at most TimeoutMs).
  void Disconnect(int TimeoutMs = kDefaultTimeoutMs);
  // Drops the connection at once.
  void Abort();

 signals:
  void Answered(quint64 Id, const TDdeAnswer& Answer);
  // A hot link: the item's new data.
  void Notified(const QString& Item, const QByteArray& Data);
  // A warm link: the item changed; request it to read the data.
  void Changed(const QString& Item);
  // The conversation ended without Disconnect (the service closed it or went away).
  void Closed(const QString& Reason);

 private:
  quint64 Post(const QByteArray& Frame);
  quint64 NotOpen();
  void ReadAnswers();
  void HandleLine(const QByteArray& Line);
  void Answer(const TDdeAnswer& Answer);
  void Lost(const QString& Reason);
  void Drop(const QString& Reason);

  QLocalSocket* socket_ = nullptr;
  bool open_ = false;
  QString error_;
  QByteArray in_;
  quint64 next_ = 1;
  quint64 lastAnswered_ = 0;
  std::deque<quint64> pending_;
  std::map<quint64, TDdeAnswer> kept_;  // answers of transactions someone is waiting for
  std::map<quint64, int> waiting_;
};
