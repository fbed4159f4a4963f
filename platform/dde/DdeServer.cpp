// The service runs on raw non-blocking Unix domain sockets watched by QSocketNotifier rather
// than on QLocalServer, because every bound the service promises needs control that
// QLocalServer does not give: it renames its socket over a live server's, stops listening
// (and deletes its socket file) after one failed accept, buffers input and output without
// limit, and cannot tell who is connecting.
//
// Registration: the private directory is checked (ours, mode 0700), an existing socket file
// is probed with a connection and removed only when nobody answers, and bind() then refuses
// to take a name another server got first. On withdrawal the file is removed only while it is
// still the one we bound (same device and inode).
//
// Each accepted connection is checked for the same user (SO_PEERCRED) and counted against a
// cap. Input is read in chunks into a buffer holding at most one partial frame and one chunk;
// complete frames are handled in slices of a few milliseconds, with reading paused until the
// slice catches up, so a flooding client fills its own socket buffer instead of our memory and
// the event loop runs again between slices. Output goes straight to the socket; what the
// socket does not take waits in a buffer which, past its bound, aborts that conversation.
//
// Change handlers run inside the dispatch and may do anything, destroying items and topics
// included, so connections are looked up again after every callback, and OnClose of a
// conversation ended during a dispatch is emitted when the dispatch is over, never in the
// middle of another conversation's poke.

#include "platform/dde/DdeServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/dde/DdeProtocol.h"

namespace {

constexpr int kMaxConversations = 64;
constexpr qint64 kSliceNs = 3'000'000;
constexpr qsizetype kReadChunk = 64 * 1024;
constexpr int kAcceptBurst = 32;
constexpr int kAcceptRetryMs = 100;
constexpr int kListenBacklog = 128;
constexpr int kSocketWatchMs = 1000;

// Registration failures, as Error() reports them.
namespace Msg {
constexpr char kBadName[] = "service name '%1' cannot name a socket";
constexpr char kNoDirectory[] = "cannot create the socket directory %1: %2";
constexpr char kNotDirectory[] = "the socket directory %1 is not a directory";
constexpr char kForeignDirectory[] = "the socket directory %1 belongs to another user";
constexpr char kOpenDirectory[] =
    "the socket directory %1 is open to other users (mode %2; it must be 0700)";
constexpr char kNotSocket[] = "%1 exists and is not a socket";
constexpr char kTaken[] = "service name '%1' is already registered by a running server (%2)";
constexpr char kNoSocket[] = "cannot listen on %1: %2";
constexpr char kPathTooLong[] = "the socket path %1 is too long";
}  // namespace Msg

// Reasons sent on the wire with NACK (not processed) and ERROR (conversation closed).
namespace Reason {
constexpr char kUnknownService[] = "unknown service";
constexpr char kUnknownTopic[] = "unknown topic";
constexpr char kNoItem[] = "no such item";
constexpr char kBadFormat[] = "format not supported";
constexpr char kNoLink[] = "no advise link";
constexpr char kAlreadyConnected[] = "already connected";
constexpr char kMalformed[] = "malformed frame";
constexpr char kTooLong[] = "frame too long";
constexpr char kUnterminated[] = "unterminated frame";
constexpr char kConnectFirst[] = "connect first";
constexpr char kTooSlow[] = "no conversation opened in time";
constexpr char kTooMany[] = "too many conversations";
}  // namespace Reason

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

bool FillAddress(const QByteArray& Path, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  if (Path.size() >= static_cast<qsizetype>(sizeof Address.sun_path)) return false;
  std::memcpy(Address.sun_path, Path.constData(), static_cast<size_t>(Path.size()));
  return true;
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
  QByteArray In;
  qsizetype InPos = 0;    // start of the first unhandled frame in In
  qsizetype Scanned = 0;  // In up to here holds no LF after InPos
  QByteArray Out;
  qsizetype OutPos = 0;
  bool Open = false;     // the conversation is confirmed
  bool Closing = false;  // ended; the fd stays only until Out is flushed
  bool PeerEof = false;
  bool Scheduled = false;
  QPointer<TDdeServerConv> Conv;  // null for a caption topic
  struct TLink {
    QPointer<TDdeServerItem> Item;
    bool Hot;
  };
  std::vector<TLink> Links;

  bool HasPartial() const { return In.size() > InPos; }
};

struct TDdeMgr::Impl {
  using TConnPtr = std::shared_ptr<TConnection>;

  explicit Impl(TDdeMgr* Q) : q(Q) {}

  TDdeMgr* q;
  QString AppName;
  QString Error;
  int ListenFd = -1;
  QSocketNotifier* Acceptor = nullptr;
  QTimer* AcceptRetry = nullptr;
  QTimer* SocketWatch = nullptr;
  QByteArray BoundPath;
  dev_t BoundDev = 0;
  ino_t BoundIno = 0;
  std::function<QStringList()> Captions;
  QList<TDdeServerConv*> Convs;
  std::map<quint64, TConnPtr> Conns;
  quint64 NextId = 1;
  int Refused = 0;
  int HandshakeMs = DdeWire::kHandshakeMs;
  int Depth = 0;
  std::vector<QPointer<TDdeServerConv>> PendingCloses;

  // Defers OnClose of conversations ended inside a dispatch to its end.
  struct TDispatch {
    explicit TDispatch(Impl* D) : d(D) { ++d->Depth; }
    ~TDispatch() {
      if (--d->Depth == 0) d->FlushCloses();
    }
    Impl* d;
  };

  bool Fail(const QString& Message) {
    Error = Message;
    emit q->LastError(Message);
    return false;
  }

  bool Register(const QString& Name);
  void Withdraw();
  void AcceptReady();
  void Accept(int Fd);
  void CheckSocketFile();
  TConnPtr Find(quint64 Id) const {
    auto it = Conns.find(Id);
    return it == Conns.end() ? nullptr : it->second;
  }
  void ReadReady(quint64 Id);
  void WriteReady(quint64 Id);
  void DeadlinePassed(quint64 Id);
  void Process(quint64 Id);
  void HandleFrame(const TConnPtr& C, const QByteArray& Frame);
  void HandleConnect(const TConnPtr& C, const QByteArray& Frame);
  TDdeServerItem* FindItem(const TConnPtr& C, const QByteArray& Name) const;
  void Send(const TConnPtr& C, const QByteArray& Bytes);
  void Refuse(const TConnPtr& C, const char* Reason);
  void Finish(const TConnPtr& C);
  void Close(const TConnPtr& C, bool Signal);
  void EmitClose(const QPointer<TDdeServerConv>& Conv);
  void FlushCloses();
  void Notify(TDdeServerItem* Item);
  void DropConv(TDdeServerConv* Conv);
};

bool TDdeMgr::Impl::Register(const QString& Name) {
  Error.clear();
  if (Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name.contains(QChar(0)) ||
      Name == QLatin1String(".") || Name == QLatin1String(".."))
    return Fail(QString::fromLatin1(Msg::kBadName).arg(Name));

  const QString dir = DdeWire::SocketDirectory();
  const QByteArray dirPath = QFile::encodeName(dir);
  if (::mkdir(dirPath.constData(), 0700) != 0 && errno != EEXIST)
    return Fail(QString::fromLatin1(Msg::kNoDirectory)
                    .arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
  struct stat st {};
  if (::lstat(dirPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(QString::fromLatin1(Msg::kNotDirectory).arg(dir));
  if (st.st_uid != ::geteuid()) return Fail(QString::fromLatin1(Msg::kForeignDirectory).arg(dir));
  if ((st.st_mode & 077) != 0)
    return Fail(QString::fromLatin1(Msg::kOpenDirectory)
                    .arg(dir, QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0')));

  const QString path = DdeWire::SocketPath(Name);
  const QByteArray pathBytes = QFile::encodeName(path);
  sockaddr_un address{};
  if (!FillAddress(pathBytes, address)) return Fail(QString::fromLatin1(Msg::kPathTooLong).arg(path));

  // A file in the way is either a live server's (keep it) or left by one that died (remove).
  if (::lstat(pathBytes.constData(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Fail(QString::fromLatin1(Msg::kNotSocket).arg(path));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int rc = probe < 0 ? -1
                             : ::connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                         sizeof address);
    const int probeErrno = errno;
    if (probe >= 0) ::close(probe);
    // Anything but a refusal (EAGAIN: a full backlog) means somebody is there.
    if (rc == 0 || (probeErrno != ECONNREFUSED && probeErrno != ENOENT))
      return Fail(QString::fromLatin1(Msg::kTaken).arg(Name, path));
    ::unlink(pathBytes.constData());
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return Fail(QString::fromLatin1(Msg::kNoSocket)
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int bindErrno = errno;
    ::close(fd);
    if (bindErrno == EADDRINUSE) return Fail(QString::fromLatin1(Msg::kTaken).arg(Name, path));
    return Fail(QString::fromLatin1(Msg::kNoSocket)
                    .arg(path, QString::fromLocal8Bit(std::strerror(bindErrno))));
  }
  if (::listen(fd, kListenBacklog) != 0 || ::lstat(pathBytes.constData(), &st) != 0) {
    const int listenErrno = errno;
    ::close(fd);
    ::unlink(pathBytes.constData());
    return Fail(QString::fromLatin1(Msg::kNoSocket)
                    .arg(path, QString::fromLocal8Bit(std::strerror(listenErrno))));
  }
  ListenFd = fd;
  BoundPath = pathBytes;
  BoundDev = st.st_dev;
  BoundIno = st.st_ino;
  Acceptor = new QSocketNotifier(fd, QSocketNotifier::Read, q);
  QObject::connect(Acceptor, &QSocketNotifier::activated, q, [this] { AcceptReady(); });
  if (!SocketWatch) {
    SocketWatch = new QTimer(q);
    QObject::connect(SocketWatch, &QTimer::timeout, q, [this] { CheckSocketFile(); });
  }
  SocketWatch->start(kSocketWatchMs);
  return true;
}

void TDdeMgr::Impl::CheckSocketFile() {
  if (ListenFd < 0) return;
  struct stat st {};
  if (::lstat(BoundPath.constData(), &st) == 0 || errno != ENOENT) return;
  // Our socket file is gone (a cleaner of /tmp, a hand with rm): we still listen, but nobody
  // can find us. Take the name again; open conversations are not affected.
  const QString name = AppName;
  Withdraw();
  Register(name);
}

void TDdeMgr::Impl::Withdraw() {
  if (ListenFd < 0) return;
  Acceptor->setEnabled(false);
  Acceptor->deleteLater();
  Acceptor = nullptr;
  if (AcceptRetry) AcceptRetry->stop();
  if (SocketWatch) SocketWatch->stop();
  ::close(ListenFd);
  ListenFd = -1;
  // Only our own socket file: another server may have taken the name since.
  struct stat st {};
  if (::lstat(BoundPath.constData(), &st) == 0 && st.st_dev == BoundDev && st.st_ino == BoundIno)
    ::unlink(BoundPath.constData());
  BoundPath.clear();
}

void TDdeMgr::Impl::AcceptReady() {
  for (int i = 0; i < kAcceptBurst && ListenFd >= 0; ++i) {
    const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
  if (Conns.size() >= static_cast<size_t>(kMaxConversations)) {
    ++Refused;
    const QByteArray refusal = Frame(DdeWire::kError, Reason::kTooMany);
    SendSome(Fd, refusal.constData(), refusal.size());
    ::close(Fd);
    return;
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

void TDdeMgr::Impl::ReadReady(quint64 Id) {
  TConnPtr c = Find(Id);
  if (!c || c->Closing) return;
  if (c->InPos > 0) {
    c->In.remove(0, c->InPos);
    c->Scanned -= c->InPos;
    c->InPos = 0;
  }
  const qsizetype had = c->In.size();
  c->In.resize(had + kReadChunk);
  ssize_t n;
  do {
    n = ::recv(c->Fd, c->In.data() + had, static_cast<size_t>(kReadChunk), 0);
  } while (n < 0 && errno == EINTR);
  c->In.resize(had + (n > 0 ? n : 0));
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    TDispatch dispatch(this);
    Close(c, true);
    return;
  }
  if (n == 0) {
    c->PeerEof = true;
    c->Reader->setEnabled(false);
  }
  Process(Id);
}

void TDdeMgr::Impl::Process(quint64 Id) {
  TConnPtr c = Find(Id);
  if (!c || c->Closing) return;
  c->Scheduled = false;
  TDispatch dispatch(this);
  QElapsedTimer slice;
  slice.start();
  bool consumed = false;
  bool more = false;
  while (c->Fd >= 0 && !c->Closing) {
    const qsizetype lf = c->In.indexOf('\n', std::max(c->Scanned, c->InPos));
    if (lf < 0) {
      c->Scanned = c->In.size();
      break;
    }
    if (slice.nsecsElapsed() > kSliceNs) {
      more = true;
      break;
    }
    QByteArray frame = c->In.mid(c->InPos, lf - c->InPos);
    c->InPos = lf + 1;
    c->Scanned = c->InPos;
    consumed = true;
    if (frame.endsWith('\r')) frame.chop(1);
    if (frame.size() > DdeWire::kMaxFrame) {
      Refuse(c, Reason::kTooLong);
      return;
    }
    HandleFrame(c, frame);
  }
  if (c->Fd < 0 || c->Closing) return;

  const qsizetype partial = c->In.size() - c->InPos;
  if (partial > DdeWire::kMaxFrame + 1) {
    Refuse(c, Reason::kTooLong);
    return;
  }
  if (more) {
    // Let the loop run; reading stays paused until the backlog of frames is handled.
    c->Reader->setEnabled(false);
    c->Scheduled = true;
    QTimer::singleShot(0, q, [this, Id] { Process(Id); });
    return;
  }
  if (c->PeerEof) {
    if (partial > 0)
      Refuse(c, Reason::kUnterminated);
    else
      Finish(c);
    return;
  }
  c->Reader->setEnabled(true);
  if (c->Open) {
    if (consumed || partial == 0) c->Deadline->stop();
    if (partial > 0 && !c->Deadline->isActive()) c->Deadline->start(HandshakeMs);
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
  else if (c->HasPartial() && !c->Scheduled)
    Refuse(c, Reason::kUnterminated);
}

void TDdeMgr::Impl::HandleFrame(const TConnPtr& C, const QByteArray& FrameText) {
  const QByteArray verb = DdeWire::SplitFrame(FrameText, 2).first().toUpper();
  if (verb == DdeWire::kConnect) return HandleConnect(C, FrameText);
  if (!C->Open) return Refuse(C, Reason::kConnectFirst);

  auto nack = [&](const char* Why) { Send(C, Frame(DdeWire::kNack, Why)); };
  // Names and data unescaped; nothing when the frame is malformed.
  auto fields = [&](int Min, int Max) -> std::optional<QList<QByteArray>> {
    QList<QByteArray> parts = DdeWire::SplitFrame(FrameText, Max);
    if (parts.size() < Min || (verb != DdeWire::kPoke && verb != DdeWire::kExecute &&
                               parts.last().contains(' ')))
      return std::nullopt;
    QList<QByteArray> out;
    for (const QByteArray& p : parts) {
      std::optional<QByteArray> u = DdeWire::Unescape(p);
      if (!u) return std::nullopt;
      out.append(*u);
    }
    return out;
  };

  if (verb == DdeWire::kPoke) {
    auto f = fields(3, 4);
    if (!f) return Refuse(C, Reason::kMalformed);
    TDdeServerItem* item = FindItem(C, (*f)[1]);
    if (!item) return nack(Reason::kNoItem);
    if ((*f)[2] != DdeWire::kFormatText) return nack(Reason::kBadFormat);
    item->Poked(f->size() > 3 ? (*f)[3] : QByteArray());
    if (C->Fd >= 0 && !C->Closing) Send(C, Frame(DdeWire::kAck));
  } else if (verb == DdeWire::kRequest) {
    auto f = fields(3, 3);
    if (!f) return Refuse(C, Reason::kMalformed);
    TDdeServerItem* item = FindItem(C, (*f)[1]);
    if (!item) return nack(Reason::kNoItem);
    if ((*f)[2] != DdeWire::kFormatText) return nack(Reason::kBadFormat);
    Send(C, Frame(DdeWire::kData, DdeWire::EscapeData(item->Data())));
  } else if (verb == DdeWire::kAdvise) {
    auto f = fields(4, 4);
    if (!f) return Refuse(C, Reason::kMalformed);
    const QByteArray mode = (*f)[3].toUpper();
    if (mode != DdeWire::kHot && mode != DdeWire::kWarm) return Refuse(C, Reason::kMalformed);
    TDdeServerItem* item = FindItem(C, (*f)[1]);
    if (!item) return nack(Reason::kNoItem);
    if ((*f)[2] != DdeWire::kFormatText) return nack(Reason::kBadFormat);
    const bool hot = mode == DdeWire::kHot;
    auto link = std::find_if(C->Links.begin(), C->Links.end(),
                             [&](const TConnection::TLink& l) { return l.Item == item; });
    if (link == C->Links.end())
      C->Links.push_back({item, hot});
    else
      link->Hot = hot;
    Send(C, Frame(DdeWire::kAck));
  } else if (verb == DdeWire::kUnadvise) {
    auto f = fields(2, 3);
    if (!f) return Refuse(C, Reason::kMalformed);
    TDdeServerItem* item = FindItem(C, (*f)[1]);
    auto link = std::find_if(C->Links.begin(), C->Links.end(), [&](const TConnection::TLink& l) {
      return item && l.Item == item;
    });
    if (link == C->Links.end()) return nack(Reason::kNoLink);
    C->Links.erase(link);
    Send(C, Frame(DdeWire::kAck));
  } else if (verb == DdeWire::kExecute) {
    // No macro handler: the command is acknowledged and does nothing.
    if (!fields(1, 2)) return Refuse(C, Reason::kMalformed);
    Send(C, Frame(DdeWire::kAck));
  } else if (verb == DdeWire::kDisconnect) {
    if (FrameText.size() != verb.size()) return Refuse(C, Reason::kMalformed);
    Send(C, Frame(DdeWire::kAck));
    if (C->Fd >= 0) Finish(C);
  } else {
    Refuse(C, Reason::kMalformed);
  }
}

void TDdeMgr::Impl::HandleConnect(const TConnPtr& C, const QByteArray& FrameText) {
  if (C->Open) {
    Send(C, Frame(DdeWire::kNack, Reason::kAlreadyConnected));
    return;
  }
  const QList<QByteArray> parts = DdeWire::SplitFrame(FrameText, 3);
  if (parts.size() < 2 || parts.last().contains(' ')) return Refuse(C, Reason::kMalformed);
  const std::optional<QByteArray> topic = DdeWire::Unescape(parts[1]);
  const std::optional<QByteArray> service =
      parts.size() > 2 ? DdeWire::Unescape(parts[2]) : std::optional<QByteArray>(QByteArray());
  if (!topic || !service) return Refuse(C, Reason::kMalformed);

  auto refuse = [&](const char* Why) {
    Send(C, Frame(DdeWire::kNack, Why));
    if (C->Fd >= 0) Close(C, false);
  };
  const QString serviceName = QString::fromUtf8(*service);
  if (!serviceName.isEmpty() && serviceName.compare(AppName, Qt::CaseInsensitive) != 0)
    return refuse(Reason::kUnknownService);

  const QString topicName = QString::fromUtf8(*topic);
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
  C->Conv = conv;
  C->Deadline->stop();
  Send(C, Frame(DdeWire::kAck));
  // A client gone before its confirmation could be sent never had a conversation: marking it
  // open first would give it a close without an open, and the console counts by these events.
  if (C->Fd < 0) return;
  C->Open = true;
  if (conv) emit conv->OnOpen();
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
  C->Writer->setEnabled(true);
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
  d->Withdraw();
  std::vector<Impl::TConnPtr> all;
  for (const auto& [id, c] : d->Conns) all.push_back(c);
  for (const auto& c : all) d->Close(c, false);
  for (TDdeServerConv* conv : d->Convs) conv->mgr_ = nullptr;
}

QString TDdeMgr::AppName() const { return d->AppName; }

bool TDdeMgr::SetAppName(const QString& Name) {
  d->Withdraw();
  d->AppName = Name;
  return d->Register(Name);
}

QString TDdeMgr::Error() const { return d->Error; }
bool TDdeMgr::Registered() const { return d->ListenFd >= 0; }

void TDdeMgr::SetCaptionTopics(std::function<QStringList()> Captions) {
  d->Captions = std::move(Captions);
}

int TDdeMgr::OpenConversations() const {
  int open = 0;
  for (const auto& [id, c] : d->Conns) open += c->Open && !c->Closing;
  return open;
}

int TDdeMgr::RefusedConnections() const { return d->Refused; }
void TDdeMgr::SetHandshakeTimeout(int Ms) { d->HandshakeMs = Ms; }
QString TDdeMgr::SocketDirectory() { return DdeWire::SocketDirectory(); }
QString TDdeMgr::SocketPath(const QString& Service) { return DdeWire::SocketPath(Service); }

// --- TDdeServerConv ---

TDdeServerConv::TDdeServerConv(TDdeMgr& Mgr, const QString& Topic, QObject* Parent)
    : QObject(Parent), mgr_(&Mgr), topic_(Topic) {
  Mgr.d->Convs.append(this);
}

TDdeServerConv::~TDdeServerConv() {
  if (mgr_) mgr_->d->DropConv(this);
  for (TDdeServerItem* item : items_) item->conv_detached_ = true;
}

QString TDdeServerConv::Topic() const { return topic_; }

// --- TDdeServerItem ---

TDdeServerItem::TDdeServerItem(TDdeServerConv& Conv, const QString& Name, QObject* Parent)
    : QObject(Parent), conv_(Conv), name_(Name) {
  Conv.items_.append(this);
}

TDdeServerItem::~TDdeServerItem() {
  if (!conv_detached_) conv_.items_.removeAll(this);
}

QString TDdeServerItem::Name() const { return name_; }
void TDdeServerItem::SetLines(QList<QByteArray> Lines) { lines_ = std::move(Lines); }
QByteArray TDdeServerItem::Text() const { return lines_.isEmpty() ? QByteArray() : lines_.first(); }
QByteArray TDdeServerItem::Data() const { return DdeWire::JoinLines(lines_); }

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
