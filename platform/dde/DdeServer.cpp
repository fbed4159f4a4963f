// The service runs on raw non-blocking Unix domain sockets watched by QSocketNotifier rather
// than on QLocalServer, because every bound the service promises needs control that
// QLocalServer does not give: it renames its socket over a live server's, stops listening
// (and deletes its socket file) after one failed accept, buffers input and output without
// limit, and cannot tell who is connecting.
//
// The name and its listening socket belong to TDdeRegistry, which says when there is a socket
// to accept on; turning bytes into transactions belongs to TDdeFrameReader. What stays here is
// the connections: accepting, reading, deadlines, what each transaction does, sending, closing
// and the notifications of advise links.
//
// Each accepted connection is checked for the same user (SO_PEERCRED) and counted against one
// of two caps: connections still opening and conversations are counted apart, so that
// connections that never open a conversation cannot keep out one that does. Input is read in chunks
// into the connection's frame reader, which holds at most one partial frame and one chunk; complete
// frames are handled in slices of a few milliseconds, with reading paused until the slice catches
// up, so a flooding client fills its own socket buffer instead of our memory and the event loop
// runs again between slices. Output goes straight to the socket; what the socket does not take
// waits in a buffer which, past its bound, aborts that conversation.
//
// What a transaction does is looked up by its verb in one table. Before its handler runs the
// conversation state is checked (CONNECT only before the conversation is open, every other
// verb only inside one), then the form of the frame, so a client learns first that it is in
// the wrong state, whatever else is wrong with its frame.
//
// Change handlers run inside the dispatch and may do anything, destroying items and topics
// included, so connections are looked up again after every callback, and OnClose of a
// conversation ended during a dispatch is emitted when the dispatch is over, never in the
// middle of another conversation's poke.

#include "platform/dde/DdeServer.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/dde/DdeFrameReader.h"
#include "platform/dde/DdeProtocol.h"
#include "platform/dde/DdeRegistry.h"

namespace {

// Conversations open or still sending their last answers.
constexpr int kMaxConversations = 64;
// Connections that have not opened their conversation yet.
constexpr int kMaxOpening = 64;
constexpr qint64 kSliceNs = 3'000'000;
constexpr qsizetype kReadChunk = 64 * 1024;
constexpr int kAcceptBurst = 32;
constexpr int kAcceptRetryMs = 100;

namespace Reason = DdeWire::Reason;

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

QByteArray Frame(const char* Verb, const QByteArray& Rest = {}) {
  QByteArray f(Verb);
  if (!Rest.isNull()) f += ' ' + Rest;
  f += '\n';
  return f;
}

// Sends what a socket takes now; the count sent, or -1 when the peer is gone.
qsizetype SendSome(int Fd, const char* Data, qsizetype Size) {
  for (;;) {
    const ssize_t n = ::send(Fd, Data, static_cast<size_t>(Size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

struct TConnection {
  quint64 Id = 0;
  int Fd = -1;
  QSocketNotifier* Reader = nullptr;
  QSocketNotifier* Writer = nullptr;
  QTimer* Deadline = nullptr;
  TDdeFrameReader Frames;
  QByteArray Out;
  qsizetype OutPos = 0;
  bool Open = false;     // the conversation is confirmed
  bool Closing = false;  // ended; the fd stays only until Out is flushed
  bool Scheduled = false;
  // Answers wait in Out while the frames of one read are handled, and leave in one send.
  bool Holding = false;
  QPointer<TDdeServerConv> Conv;  // null for a caption topic
  struct TLink {
    QPointer<TDdeServerItem> Item;
    bool Hot;
  };
  std::vector<TLink> Links;
};

struct TDdeMgr::Impl {
  using TConnPtr = std::shared_ptr<TConnection>;

  explicit Impl(TDdeMgr* Q)
      : q(Q),
        Registry({[this](int Fd) { StartAccepting(Fd); }, [this] { StopAccepting(); },
                  [this](const QString& Message) { emit q->LastError(Message); },
                  [this] { emit q->NameRestored(); }}) {}

  TDdeMgr* q;
  QSocketNotifier* Acceptor = nullptr;
  QTimer* AcceptRetry = nullptr;
  std::function<QStringList()> Captions;
  QList<TDdeServerConv*> Convs;
  std::map<quint64, TConnPtr> Conns;
  quint64 NextId = 1;
  int Refused = 0;
  int HandshakeMs = DdeWire::kHandshakeMs;
  int Depth = 0;
  std::vector<QPointer<TDdeServerConv>> PendingCloses;
  std::vector<char> ReadBuffer = std::vector<char>(kReadChunk);
  // The name; it starts and stops the acceptor above as its listening socket comes and goes.
  TDdeRegistry Registry;

  // Defers OnClose of conversations ended inside a dispatch to its end.
  struct TDispatch {
    explicit TDispatch(Impl* D) : d(D) { ++d->Depth; }
    ~TDispatch() {
      if (--d->Depth == 0) d->FlushCloses();
    }
    Impl* d;
  };

  // What a verb does, and in which state of the conversation it is taken.
  struct TVerbHandler {
    TDdeVerb Verb;
    bool Opening;  // taken only before the conversation is open; otherwise only inside one
    void (Impl::*Handle)(const TConnPtr& C, const TDdeCommand& Command);
  };
  static const TVerbHandler& HandlerOf(TDdeVerb Verb);

  void StartAccepting(int ListenFd);
  void StopAccepting();
  void AcceptReady();
  void Accept(int Fd);
  TConnPtr Find(quint64 Id) const {
    auto it = Conns.find(Id);
    return it == Conns.end() ? nullptr : it->second;
  }
  // A connection is opening until its conversation is confirmed or it starts closing; every
  // other connection counts as a conversation, one still flushing its last answers included.
  static bool IsOpening(const TConnection& C) { return !C.Open && !C.Closing; }
  int Openings() const;
  int Conversations() const;
  TConnPtr OldestOpening() const;
  void ReadReady(quint64 Id);
  void WriteReady(quint64 Id);
  void DeadlinePassed(quint64 Id);
  void Process(quint64 Id);
  void Dispatch(const TConnPtr& C, const TDdeCommand& Command);
  void HandleConnect(const TConnPtr& C, const TDdeCommand& Command);
  void HandlePoke(const TConnPtr& C, const TDdeCommand& Command);
  void HandleRequest(const TConnPtr& C, const TDdeCommand& Command);
  void HandleAdvise(const TConnPtr& C, const TDdeCommand& Command);
  void HandleUnadvise(const TConnPtr& C, const TDdeCommand& Command);
  void HandleExecute(const TConnPtr& C, const TDdeCommand& Command);
  void HandleDisconnect(const TConnPtr& C, const TDdeCommand& Command);
  void HandleUnknown(const TConnPtr& C, const TDdeCommand& Command);
  TDdeServerItem* FindItem(const TConnPtr& C, const QByteArray& Name) const;
  void Send(const TConnPtr& C, const QByteArray& Bytes);
  // Ends Holding: what was held goes out now, or waits for the socket as any output does.
  void Release(const TConnPtr& C);
  void Nack(const TConnPtr& C, const char* Why) { Send(C, Frame(DdeWire::kNack, Why)); }
  void Refuse(const TConnPtr& C, const char* Reason);
  void Finish(const TConnPtr& C);
  void Close(const TConnPtr& C, bool Signal);
  void EmitClose(const QPointer<TDdeServerConv>& Conv);
  void FlushCloses();
  void Notify(TDdeServerItem* Item);
  void DropConv(TDdeServerConv* Conv);
};

const TDdeMgr::Impl::TVerbHandler& TDdeMgr::Impl::HandlerOf(TDdeVerb Verb) {
  static constexpr TVerbHandler kHandlers[] = {
      {TDdeVerb::Connect, true, &Impl::HandleConnect},
      {TDdeVerb::Poke, false, &Impl::HandlePoke},
      {TDdeVerb::Request, false, &Impl::HandleRequest},
      {TDdeVerb::Advise, false, &Impl::HandleAdvise},
      {TDdeVerb::Unadvise, false, &Impl::HandleUnadvise},
      {TDdeVerb::Execute, false, &Impl::HandleExecute},
      {TDdeVerb::Disconnect, false, &Impl::HandleDisconnect},
  };
  // A verb the protocol does not have, once the conversation is open: the frame is refused.
  static constexpr TVerbHandler kUnknown{TDdeVerb::Unknown, false, &Impl::HandleUnknown};
  const auto* found = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                   [&](const TVerbHandler& h) { return h.Verb == Verb; });
  return found == std::end(kHandlers) ? kUnknown : *found;
}

void TDdeMgr::Impl::StartAccepting(int ListenFd) {
  Acceptor = new QSocketNotifier(ListenFd, QSocketNotifier::Read, q);
  QObject::connect(Acceptor, &QSocketNotifier::activated, q, [this] { AcceptReady(); });
}

void TDdeMgr::Impl::StopAccepting() {
  if (Acceptor) {
    Acceptor->setEnabled(false);
    Acceptor->deleteLater();
    Acceptor = nullptr;
  }
  if (AcceptRetry) AcceptRetry->stop();
}

void TDdeMgr::Impl::AcceptReady() {
  for (int i = 0; i < kAcceptBurst && Registry.ListenFd() >= 0; ++i) {
    const int fd = ::accept4(Registry.ListenFd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Accept(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors: the pending connection stays in the backlog; try again later
      // instead of spinning on a socket that stays readable.
      Acceptor->setEnabled(false);
      if (!AcceptRetry) {
        AcceptRetry = new QTimer(q);
        AcceptRetry->setSingleShot(true);
        QObject::connect(AcceptRetry, &QTimer::timeout, q, [this] {
          if (Acceptor) Acceptor->setEnabled(true);
        });
      }
      AcceptRetry->start(kAcceptRetryMs);
    }
    break;
  }
}

void TDdeMgr::Impl::Accept(int Fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    // Told on standard error only: the log is for the traced conversations.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName()
                                                         : QStringLiteral("tarvex");
    std::fprintf(stderr, "%s: refused a connection from uid %ld (pid %ld): not this user\n",
                 qPrintable(program), static_cast<long>(peer.uid), static_cast<long>(peer.pid));
    ::close(Fd);
    return;
  }
  if (Conversations() >= kMaxConversations) {
    ++Refused;
    const QByteArray refusal = Frame(DdeWire::kError, Reason::kTooMany);
    SendSome(Fd, refusal.constData(), refusal.size());
    ::close(Fd);
    return;
  }
  // Connections that never open a conversation would otherwise hold every place for the whole
  // handshake time; the oldest of them has had the longest to open one, so it makes room.
  if (const TConnPtr oldest = OldestOpening(); oldest && Openings() >= kMaxOpening) {
    TDispatch dispatch(this);
    Refuse(oldest, Reason::kCrowdedOut);
  }
  auto c = std::make_shared<TConnection>();
  c->Id = NextId++;
  c->Fd = Fd;
  const quint64 id = c->Id;
  c->Reader = new QSocketNotifier(Fd, QSocketNotifier::Read, q);
  QObject::connect(c->Reader, &QSocketNotifier::activated, q, [this, id] { ReadReady(id); });
  c->Writer = new QSocketNotifier(Fd, QSocketNotifier::Write, q);
  c->Writer->setEnabled(false);
  QObject::connect(c->Writer, &QSocketNotifier::activated, q, [this, id] { WriteReady(id); });
  c->Deadline = new QTimer(q);
  c->Deadline->setSingleShot(true);
  QObject::connect(c->Deadline, &QTimer::timeout, q, [this, id] { DeadlinePassed(id); });
  c->Deadline->start(HandshakeMs);
  Conns.emplace(id, std::move(c));
}

int TDdeMgr::Impl::Openings() const {
  return static_cast<int>(std::count_if(
      Conns.begin(), Conns.end(), [](const auto& Entry) { return IsOpening(*Entry.second); }));
}

int TDdeMgr::Impl::Conversations() const {
  return static_cast<int>(Conns.size()) - Openings();
}

TDdeMgr::Impl::TConnPtr TDdeMgr::Impl::OldestOpening() const {
  // Ids grow with every connection accepted, and the map is ordered by them.
  const auto found = std::find_if(Conns.begin(), Conns.end(),
                                  [](const auto& Entry) { return IsOpening(*Entry.second); });
  return found == Conns.end() ? nullptr : found->second;
}

void TDdeMgr::Impl::ReadReady(quint64 Id) {
  TConnPtr c = Find(Id);
  if (!c || c->Closing) return;
  ssize_t n;
  do {
    n = ::recv(c->Fd, ReadBuffer.data(), ReadBuffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    TDispatch dispatch(this);
    Close(c, true);
    return;
  }
  if (n == 0) {
    c->Frames.EndOfInput();
    c->Reader->setEnabled(false);
  } else {
    c->Frames.Append(QByteArrayView(ReadBuffer.data(), n));
  }
  Process(Id);
}

void TDdeMgr::Impl::Process(quint64 Id) {
  TConnPtr c = Find(Id);
  if (!c || c->Closing) return;
  c->Scheduled = false;
  TDispatch dispatch(this);
  // A pipelining peer sends many frames in one write; one send of all their answers, as a
  // bare echo would do, rather than a system call each, is most of what keeps the service at
  // the pace of its peers. Released before the dispatch ends, so a close it queued comes after.
  struct THold {
    Impl* D;
    TConnPtr C;
    ~THold() { D->Release(C); }
  } hold{this, c};
  c->Holding = true;
  QElapsedTimer slice;
  slice.start();
  bool consumed = false;
  for (;;) {
    if (c->Frames.HasFrame() && slice.nsecsElapsed() > kSliceNs) {
      // Let the loop run; reading stays paused until the backlog of frames is handled.
      c->Reader->setEnabled(false);
      c->Scheduled = true;
      QTimer::singleShot(0, q, [this, Id] { Process(Id); });
      return;
    }
    const TDdeRead read = c->Frames.Next();
    if (read.Kind == TDdeRead::Error) return Refuse(c, read.Reason);
    if (read.Kind == TDdeRead::End) return Finish(c);
    if (read.Kind == TDdeRead::Wait) break;
    consumed = true;
    Dispatch(c, read.Command);
    if (c->Fd < 0 || c->Closing) return;
  }
  c->Reader->setEnabled(true);
  if (c->Open) {
    const bool partial = c->Frames.Buffered() > 0;
    if (consumed || !partial) c->Deadline->stop();
    if (partial && !c->Deadline->isActive()) c->Deadline->start(HandshakeMs);
  }
}

void TDdeMgr::Impl::DeadlinePassed(quint64 Id) {
  TConnPtr c = Find(Id);
  if (!c) return;
  TDispatch dispatch(this);
  if (c->Closing)
    Close(c, false);
  else if (!c->Open)
    Refuse(c, Reason::kTooSlow);
  else if (c->Frames.Buffered() > 0 && !c->Scheduled)
    Refuse(c, Reason::kUnterminated);
}

void TDdeMgr::Impl::Dispatch(const TConnPtr& C, const TDdeCommand& Command) {
  const TVerbHandler& handler = HandlerOf(Command.Verb);
  if (handler.Opening && C->Open) return Nack(C, Reason::kAlreadyConnected);
  if (!handler.Opening && !C->Open) return Refuse(C, Reason::kConnectFirst);
  if (Command.Error) return Refuse(C, Command.Error);
  (this->*handler.Handle)(C, Command);
}

void TDdeMgr::Impl::HandleConnect(const TConnPtr& C, const TDdeCommand& Command) {
  auto refuse = [&](const char* Why) {
    Nack(C, Why);
    if (C->Fd >= 0) Close(C, false);
  };
  const QString serviceName =
      Command.Fields.size() > 1 ? QString::fromUtf8(Command.Fields[1]) : QString();
  if (!serviceName.isEmpty() && serviceName.compare(Registry.Name(), Qt::CaseInsensitive) != 0)
    return refuse(Reason::kUnknownService);

  const QString topicName = QString::fromUtf8(Command.Fields[0]);
  TDdeServerConv* conv = nullptr;
  for (TDdeServerConv* candidate : Convs) {
    if (candidate->topic_.compare(topicName, Qt::CaseInsensitive) == 0) {
      conv = candidate;
      break;
    }
  }
  if (!conv) {
    const QStringList captions = Captions ? Captions() : QStringList();
    if (topicName.isEmpty() || !captions.contains(topicName, Qt::CaseInsensitive))
      return refuse(Reason::kUnknownTopic);
  }
  // Many connections may open at once; the cap holds however many were let in to try.
  if (Conversations() >= kMaxConversations) {
    ++Refused;
    return Refuse(C, Reason::kTooMany);
  }
  C->Conv = conv;
  C->Deadline->stop();
  Send(C, Frame(DdeWire::kAck));
  // A client gone before its confirmation could be sent never had a conversation: marking it
  // open first would give it a close without an open, and the console counts by these events.
  if (C->Fd < 0) return;
  C->Open = true;
  if (conv) emit conv->OnOpen();
}

void TDdeMgr::Impl::HandlePoke(const TConnPtr& C, const TDdeCommand& Command) {
  TDdeServerItem* item = FindItem(C, Command.Fields[0]);
  if (!item) return Nack(C, Reason::kNoItem);
  if (Command.Fields[1] != DdeWire::kFormatText) return Nack(C, Reason::kBadFormat);
  item->Poked(Command.Fields.size() > 2 ? Command.Fields[2] : QByteArray());
  // The change handler may have ended this very conversation.
  if (C->Fd >= 0 && !C->Closing) Send(C, Frame(DdeWire::kAck));
}

void TDdeMgr::Impl::HandleRequest(const TConnPtr& C, const TDdeCommand& Command) {
  TDdeServerItem* item = FindItem(C, Command.Fields[0]);
  if (!item) return Nack(C, Reason::kNoItem);
  if (Command.Fields[1] != DdeWire::kFormatText) return Nack(C, Reason::kBadFormat);
  Send(C, Frame(DdeWire::kData, DdeWire::EscapeData(item->Data())));
}

void TDdeMgr::Impl::HandleAdvise(const TConnPtr& C, const TDdeCommand& Command) {
  TDdeServerItem* item = FindItem(C, Command.Fields[0]);
  if (!item) return Nack(C, Reason::kNoItem);
  if (Command.Fields[1] != DdeWire::kFormatText) return Nack(C, Reason::kBadFormat);
  const bool hot = Command.Fields[2] == DdeWire::kHot;
  auto link = std::find_if(C->Links.begin(), C->Links.end(),
                           [&](const TConnection::TLink& l) { return l.Item == item; });
  if (link == C->Links.end())
    C->Links.push_back({item, hot});
  else
    link->Hot = hot;
  Send(C, Frame(DdeWire::kAck));
}

void TDdeMgr::Impl::HandleUnadvise(const TConnPtr& C, const TDdeCommand& Command) {
  TDdeServerItem* item = FindItem(C, Command.Fields[0]);
  auto link = std::find_if(C->Links.begin(), C->Links.end(),
                           [&](const TConnection::TLink& l) { return item && l.Item == item; });
  if (link == C->Links.end()) return Nack(C, Reason::kNoLink);
  C->Links.erase(link);
  Send(C, Frame(DdeWire::kAck));
}

void TDdeMgr::Impl::HandleExecute(const TConnPtr& C, const TDdeCommand& Command) {
  // The topic's handler runs before the acknowledgement, as a poke's change handler does; a
  // caption topic has none, and a topic nobody listens to acknowledges and does nothing.
  if (C->Conv)
    emit C->Conv->OnExecuteMacro(Command.Fields.isEmpty() ? QByteArray() : Command.Fields[0]);
  // The handler may have ended this very conversation.
  if (C->Fd >= 0 && !C->Closing) Send(C, Frame(DdeWire::kAck));
}

void TDdeMgr::Impl::HandleDisconnect(const TConnPtr& C, const TDdeCommand&) {
  Send(C, Frame(DdeWire::kAck));
  if (C->Fd >= 0) Finish(C);
}

void TDdeMgr::Impl::HandleUnknown(const TConnPtr& C, const TDdeCommand&) {
  Refuse(C, Reason::kMalformed);
}

TDdeServerItem* TDdeMgr::Impl::FindItem(const TConnPtr& C, const QByteArray& Name) const {
  if (!C->Conv) return nullptr;
  const QString name = QString::fromUtf8(Name);
  for (TDdeServerItem* item : C->Conv->items_)
    if (item->name_ == name) return item;
  return nullptr;
}

void TDdeMgr::Impl::Send(const TConnPtr& C, const QByteArray& Bytes) {
  if (C->Fd < 0) return;
  if (C->OutPos == C->Out.size()) {
    C->Out.clear();
    C->OutPos = 0;
    if (C->Holding) {
      C->Out = Bytes;
      return;
    }
    const qsizetype sent = SendSome(C->Fd, Bytes.constData(), Bytes.size());
    if (sent < 0) return Close(C, true);
    if (sent == Bytes.size()) return;
    C->Out = Bytes.mid(sent);
  } else {
    C->Out += Bytes;
  }
  // A peer that does not read must not make us hold its output without end; Qt-style graceful
  // closing would wait for a flush that never comes, so the conversation is cut at once.
  if (C->Out.size() - C->OutPos > DdeWire::kMaxPendingOutput) return Close(C, true);
  if (!C->Holding) C->Writer->setEnabled(true);
}

void TDdeMgr::Impl::Release(const TConnPtr& C) {
  if (!C->Holding) return;
  C->Holding = false;
  if (C->Fd < 0 || C->OutPos == C->Out.size()) return;
  // Output the socket refused before is already waiting for it; what was held queues behind.
  if (C->Writer->isEnabled()) return;
  const qsizetype sent = SendSome(C->Fd, C->Out.constData() + C->OutPos, C->Out.size() - C->OutPos);
  if (sent < 0) return Close(C, true);
  C->OutPos += sent;
  if (C->OutPos < C->Out.size()) return C->Writer->setEnabled(true);
  C->Out.clear();
  C->OutPos = 0;
}

void TDdeMgr::Impl::WriteReady(quint64 Id) {
  TConnPtr c = Find(Id);
  if (!c) return;
  TDispatch dispatch(this);
  const qsizetype sent = SendSome(c->Fd, c->Out.constData() + c->OutPos, c->Out.size() - c->OutPos);
  if (sent < 0) return Close(c, !c->Closing);
  c->OutPos += sent;
  if (c->OutPos < c->Out.size()) {
    if (c->OutPos > DdeWire::kMaxPendingOutput) {
      c->Out.remove(0, c->OutPos);
      c->OutPos = 0;
    }
    return;
  }
  c->Out.clear();
  c->OutPos = 0;
  c->Writer->setEnabled(false);
  if (c->Closing) Close(c, false);
}

void TDdeMgr::Impl::Refuse(const TConnPtr& C, const char* Why) {
  Send(C, Frame(DdeWire::kError, Why));
  if (C->Fd >= 0) Finish(C);
}

void TDdeMgr::Impl::Finish(const TConnPtr& C) {
  if (C->Closing || C->Fd < 0) return;
  Release(C);
  if (C->Fd < 0) return;
  if (C->OutPos == C->Out.size()) return Close(C, true);
  // Answers still queued go out first; the conversation has ended all the same.
  C->Closing = true;
  C->Links.clear();
  C->Reader->setEnabled(false);
  C->Deadline->start(HandshakeMs);
  if (C->Open && C->Conv) EmitClose(C->Conv);
  C->Open = false;
}

void TDdeMgr::Impl::Close(const TConnPtr& C, bool Signal) {
  if (C->Fd < 0) return;
  // Answers held for this read leave as they would have without holding: at once, as far as
  // the socket takes them (a refused connect's NACK, say).
  if (C->Holding) {
    C->Holding = false;
    if (C->OutPos < C->Out.size() && !C->Writer->isEnabled())
      SendSome(C->Fd, C->Out.constData() + C->OutPos, C->Out.size() - C->OutPos);
  }
  Conns.erase(C->Id);
  for (QSocketNotifier* notifier : {C->Reader, C->Writer}) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  C->Deadline->stop();
  C->Deadline->deleteLater();
  ::close(C->Fd);
  C->Fd = -1;
  C->Links.clear();
  if (Signal && C->Open && C->Conv) EmitClose(C->Conv);
  C->Open = false;
}

void TDdeMgr::Impl::EmitClose(const QPointer<TDdeServerConv>& Conv) {
  if (Depth > 0) {
    PendingCloses.push_back(Conv);
    return;
  }
  if (Conv) emit Conv->OnClose();
}

void TDdeMgr::Impl::FlushCloses() {
  while (!PendingCloses.empty()) {
    QPointer<TDdeServerConv> conv = PendingCloses.front();
    PendingCloses.erase(PendingCloses.begin());
    if (conv) emit conv->OnClose();
  }
}

void TDdeMgr::Impl::Notify(TDdeServerItem* Item) {
  // Sending may end conversations, so the targets are picked before the first send.
  std::vector<std::pair<TConnPtr, bool>> targets;
  for (const auto& [id, c] : Conns) {
    if (!c->Open || c->Closing) continue;
    for (const TConnection::TLink& link : c->Links) {
      if (link.Item == Item) {
        targets.emplace_back(c, link.Hot);
        break;
      }
    }
  }
  if (targets.empty()) return;
  const QByteArray name = DdeWire::EscapeName(Item->name_.toUtf8());
  const QByteArray hot = Frame(DdeWire::kNotify, name + ' ' + DdeWire::EscapeData(Item->Data()));
  const QByteArray warm = Frame(DdeWire::kChanged, name);
  for (const auto& [c, isHot] : targets) Send(c, isHot ? hot : warm);
}

void TDdeMgr::Impl::DropConv(TDdeServerConv* Conv) {
  Convs.removeAll(Conv);
  std::vector<TConnPtr> gone;
  for (const auto& [id, c] : Conns)
    if (c->Conv == Conv) gone.push_back(c);
  for (const TConnPtr& c : gone) Close(c, false);
}

// --- TDdeMgr ---

TDdeMgr::TDdeMgr(const QString& ProgramFile, QObject* Parent)
    : QObject(Parent), d(std::make_unique<Impl>(this)) {
  RaiseDescriptorLimit();
  const QString name = QFileInfo(ProgramFile).fileName().section(QLatin1Char('.'), 0, 0);
  if (!name.isEmpty()) SetAppName(name);
}

TDdeMgr::~TDdeMgr() {
  d->Registry.Withdraw();
  std::vector<Impl::TConnPtr> all;
  for (const auto& [id, c] : d->Conns) all.push_back(c);
  for (const auto& c : all) d->Close(c, false);
  for (TDdeServerConv* conv : d->Convs) conv->mgr_ = nullptr;
}

QString TDdeMgr::AppName() const {
  return d->Registry.Name();
}

bool TDdeMgr::SetAppName(const QString& Name) {
  return d->Registry.Register(Name);
}

QString TDdeMgr::Error() const {
  return d->Registry.Error();
}
bool TDdeMgr::Registered() const {
  return d->Registry.ListenFd() >= 0;
}

void TDdeMgr::SetCaptionTopics(std::function<QStringList()> Captions) {
  d->Captions = std::move(Captions);
}

int TDdeMgr::OpenConversations() const {
  int open = 0;
  for (const auto& [id, c] : d->Conns) open += c->Open && !c->Closing;
  return open;
}

int TDdeMgr::RefusedConnections() const {
  return d->Refused;
}
void TDdeMgr::SetHandshakeTimeout(int Ms) {
  d->HandshakeMs = Ms;
}
void TDdeMgr::SetNameWatch(int CheckMs, int FirstRetryMs, int MaxRetryMs) {
  d->Registry.SetTimes(CheckMs, FirstRetryMs, MaxRetryMs);
}
QString TDdeMgr::SocketDirectory() {
  return DdeWire::SocketDirectory();
}
QString TDdeMgr::SocketPath(const QString& Service) {
  return DdeWire::SocketPath(Service);
}

// --- TDdeServerConv ---

TDdeServerConv::TDdeServerConv(TDdeMgr& Mgr, const QString& Topic, QObject* Parent)
    : QObject(Parent), mgr_(&Mgr), topic_(Topic) {
  Mgr.d->Convs.append(this);
}

TDdeServerConv::~TDdeServerConv() {
  if (mgr_) mgr_->d->DropConv(this);
  for (TDdeServerItem* item : items_) item->conv_detached_ = true;
}

QString TDdeServerConv::Topic() const {
  return topic_;
}

// --- TDdeServerItem ---

TDdeServerItem::TDdeServerItem(TDdeServerConv& Conv, const QString& Name, QObject* Parent)
    : QObject(Parent), conv_(Conv), name_(Name) {
  Conv.items_.append(this);
}

TDdeServerItem::~TDdeServerItem() {
  if (!conv_detached_) conv_.items_.removeAll(this);
}

QString TDdeServerItem::Name() const {
  return name_;
}
void TDdeServerItem::SetLines(QList<QByteArray> Lines) {
  lines_ = std::move(Lines);
}
QByteArray TDdeServerItem::Text() const {
  return lines_.isEmpty() ? QByteArray() : lines_.first();
}
QByteArray TDdeServerItem::Data() const {
  return DdeWire::JoinLines(lines_);
}

void TDdeServerItem::SetText(const QByteArray& Value) {
  QList<QByteArray> lines = DdeWire::SplitLines(Value);
  if (lines.isEmpty()) lines.append(QByteArray());
  Poked(QByteArray(), &lines);
}

void TDdeServerItem::Poked(const QByteArray& Data, QList<QByteArray>* Lines) {
  lines_ = Lines ? std::move(*Lines) : DdeWire::SplitLines(Data);
  TDdeMgr* mgr = conv_detached_ ? nullptr : conv_.mgr_.data();
  std::optional<TDdeMgr::Impl::TDispatch> dispatch;
  if (mgr) dispatch.emplace(mgr->d.get());
  QPointer<TDdeServerItem> self(this);
  emit OnChange();
  if (!self || conv_detached_ || !conv_.mgr_) return;
  conv_.mgr_->d->Notify(this);
}
