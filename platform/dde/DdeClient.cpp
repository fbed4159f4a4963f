// Answers carry no transaction number: the service answers strictly in order, so the client
// keeps the numbers of its unanswered transactions in a queue and pairs each answer with the
// oldest. Notifications are told from answers by their verb and never take a place in the
// queue. Incoming lines are bounded like the service's, so a broken peer cannot make the
// client hold unlimited data.

#include "platform/dde/DdeClient.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "platform/dde/DdeProtocol.h"

namespace {

// Served data is a poke's lines with CR LF after each, escaped: several times the frame it came
// in, yet bounded.
constexpr qsizetype kMaxAnswerLine = 16 * DdeWire::kMaxFrame;
constexpr qint64 kReadBuffer = 256 * 1024;

namespace Msg {
constexpr char kNotOpen[] = "no conversation is open";
constexpr char kNoService[] = "no service '%1' answers at %2: %3";
// Why nothing answers at the socket's path, the last part of kNoService.
constexpr char kNoSocket[] = "no socket there";
constexpr char kLeftBehind[] = "connection refused (a socket left by a server that ended)";
constexpr char kNoAccess[] = "permission denied";
constexpr char kConnectTimedOut[] = "timed out";
constexpr char kNotASocket[] = "it is %1, not a service socket";
constexpr char kSomething[] = "something else";
constexpr char kForeignService[] =
    "the service at %1 is run by another user (uid %2); not talking to it";
constexpr char kRefused[] = "the service refused the conversation: %1";
constexpr char kTooLarge[] = "the transaction is larger than the service accepts (%1 bytes)";
constexpr char kTimedOut[] = "no answer within %1 ms";
constexpr char kAlreadyGone[] = "the answer was already delivered";
constexpr char kGarbled[] = "the service sent a malformed frame";
constexpr char kClosedByService[] = "the service closed the conversation";
constexpr char kEnded[] = "the conversation ended";
}  // namespace Msg

// What may stand at a socket's path instead of a socket.
struct TFileKind {
  mode_t Type;
  const char* Name;
};
constexpr TFileKind kFileKinds[] = {
    {S_IFREG, "a regular file"}, {S_IFDIR, "a directory"},        {S_IFLNK, "a symbolic link"},
    {S_IFIFO, "a named pipe"},   {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
};

// Qt's own texts for these say little ("Invalid name" for a missing socket). A connection to
// anything but a socket is refused just as one to a socket nobody listens on any more, so what
// is at the path is looked at first: only a socket can have been left by a server that ended.
QString ConnectFailure(const QLocalSocket& Socket, const QString& Path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(Path).constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
    const auto* kind =
        std::find_if(std::begin(kFileKinds), std::end(kFileKinds),
                     [&](const TFileKind& k) { return (st.st_mode & S_IFMT) == k.Type; });
    return QString::fromLatin1(Msg::kNotASocket)
        .arg(QLatin1String(kind == std::end(kFileKinds) ? Msg::kSomething : kind->Name));
  }
  switch (Socket.error()) {
    case QLocalSocket::ServerNotFoundError:
      return QString::fromLatin1(Msg::kNoSocket);
    case QLocalSocket::ConnectionRefusedError:
      return QString::fromLatin1(Msg::kLeftBehind);
    case QLocalSocket::SocketAccessError:
      return QString::fromLatin1(Msg::kNoAccess);
    case QLocalSocket::SocketTimeoutError:
      return QString::fromLatin1(Msg::kConnectTimedOut);
    default:
      return Socket.errorString();
  }
}

}  // namespace

TDdeClientConv::TDdeClientConv(QObject* Parent) : QObject(Parent) {}

TDdeClientConv::~TDdeClientConv() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
}

bool TDdeClientConv::Connect(const QString& Service, const QString& Topic, int TimeoutMs) {
  Abort();
  // Refused as the service refuses to register it: such a name would lead out of the private
  // directory, or to the directory itself.
  error_ = DdeWire::ServiceNameError(Service);
  if (!error_.isEmpty()) return false;
  const QString path = DdeWire::SocketPath(Service);
  socket_ = new QLocalSocket(this);
  socket_->setReadBufferSize(kReadBuffer);
  connect(socket_, &QLocalSocket::readyRead, this, &TDdeClientConv::ReadAnswers);
  connect(socket_, &QLocalSocket::disconnected, this, [this] {
    ReadAnswers();
    Lost(error_.isEmpty() ? QString::fromLatin1(Msg::kClosedByService) : error_);
  });
  // A local connection completes in the kernel without the server's help, so this does not
  // wait on a service that runs in this very thread.
  socket_->connectToServer(path);
  if (!socket_->waitForConnected(TimeoutMs)) {
    error_ =
        QString::fromLatin1(Msg::kNoService).arg(Service, path, ConnectFailure(*socket_, path));
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
    return false;
  }
  // Trace lines carry card data: they go only to a service of our own user, whoever managed
  // to put a socket at that path.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                   &length) != 0 ||
      peer.uid != ::geteuid()) {
    error_ = QString::fromLatin1(Msg::kForeignService).arg(path).arg(peer.uid);
    const QString why = error_;
    Abort();
    error_ = why;
    return false;
  }
  const QByteArray frame = QByteArray(DdeWire::kConnect) + ' ' +
                           DdeWire::EscapeName(Topic.toUtf8()) + ' ' +
                           DdeWire::EscapeName(Service.toUtf8());
  const quint64 id = Post(frame);
  const TDdeAnswer answer = Wait(id, TimeoutMs);
  if (answer.Kind == TDdeAnswer::Ack) {
    open_ = true;
    return true;
  }
  error_ = answer.Kind == TDdeAnswer::NotProcessed
               ? QString::fromLatin1(Msg::kRefused).arg(answer.Reason)
               : answer.Reason;
  const QString why = error_;
  Abort();
  error_ = why;
  return false;
}

bool TDdeClientConv::IsOpen() const {
  return open_;
}
QString TDdeClientConv::Error() const {
  return error_;
}

quint64 TDdeClientConv::Post(const QByteArray& Frame) {
  if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) {
    error_ = QString::fromLatin1(Msg::kNotOpen);
    return 0;
  }
  if (Frame.size() > DdeWire::kMaxFrame) {
    error_ = QString::fromLatin1(Msg::kTooLarge).arg(Frame.size());
    return 0;
  }
  socket_->write(Frame + '\n');
  pending_.push_back(next_);
  return next_++;
}

quint64 TDdeClientConv::NotOpen() {
  error_ = QString::fromLatin1(Msg::kNotOpen);
  return 0;
}

quint64 TDdeClientConv::PostPoke(const QString& Item, const QByteArray& Data,
                                 const QByteArray& Format) {
  if (!open_) return NotOpen();
  return Post(QByteArray(DdeWire::kPoke) + ' ' + DdeWire::EscapeName(Item.toUtf8()) + ' ' +
              DdeWire::EscapeName(Format) + ' ' + DdeWire::EscapeData(Data));
}

quint64 TDdeClientConv::PostRequest(const QString& Item, const QByteArray& Format) {
  if (!open_) return NotOpen();
  return Post(QByteArray(DdeWire::kRequest) + ' ' + DdeWire::EscapeName(Item.toUtf8()) + ' ' +
              DdeWire::EscapeName(Format));
}

quint64 TDdeClientConv::PostAdvise(const QString& Item, TDdeLinkMode Mode,
                                   const QByteArray& Format) {
  if (!open_) return NotOpen();
  return Post(QByteArray(DdeWire::kAdvise) + ' ' + DdeWire::EscapeName(Item.toUtf8()) + ' ' +
              DdeWire::EscapeName(Format) + ' ' +
              (Mode == TDdeLinkMode::Hot ? DdeWire::kHot : DdeWire::kWarm));
}

quint64 TDdeClientConv::PostUnadvise(const QString& Item) {
  if (!open_) return NotOpen();
  return Post(QByteArray(DdeWire::kUnadvise) + ' ' + DdeWire::EscapeName(Item.toUtf8()));
}

quint64 TDdeClientConv::PostExecute(const QByteArray& Command) {
  if (!open_) return NotOpen();
  return Post(QByteArray(DdeWire::kExecute) + ' ' + DdeWire::EscapeData(Command));
}

TDdeAnswer TDdeClientConv::Wait(quint64 Id, int TimeoutMs) {
  TDdeAnswer failed;
  if (Id == 0) {
    failed.Reason = error_.isEmpty() ? QString::fromLatin1(Msg::kNotOpen) : error_;
    return failed;
  }
  auto take = [&]() -> std::optional<TDdeAnswer> {
    auto it = kept_.find(Id);
    if (it == kept_.end()) return std::nullopt;
    TDdeAnswer a = std::move(it->second);
    kept_.erase(it);
    return a;
  };
  if (auto a = take()) return *a;
  if (Id <= lastAnswered_) {
    failed.Reason = QString::fromLatin1(Msg::kAlreadyGone);
    return failed;
  }
  ++waiting_[Id];
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QMetaObject::Connection answered =
      connect(this, &TDdeClientConv::Answered, &loop, [&](quint64 Done) {
        if (Done == Id) loop.quit();
      });
  // Data already buffered by the socket is read first: the answer may be there.
  ReadAnswers();
  if (!kept_.count(Id) && Id > lastAnswered_) {
    timer.start(TimeoutMs);
    loop.exec();
  }
  disconnect(answered);
  if (--waiting_[Id] == 0) waiting_.erase(Id);
  if (auto a = take()) return *a;
  failed.Reason = QString::fromLatin1(Msg::kTimedOut).arg(TimeoutMs);
  return failed;
}

TDdeAnswer TDdeClientConv::Poke(const QString& Item, const QByteArray& Data,
                                const QByteArray& Format) {
  return Wait(PostPoke(Item, Data, Format));
}
TDdeAnswer TDdeClientConv::Request(const QString& Item, const QByteArray& Format) {
  return Wait(PostRequest(Item, Format));
}
TDdeAnswer TDdeClientConv::StartAdvise(const QString& Item, TDdeLinkMode Mode,
                                       const QByteArray& Format) {
  return Wait(PostAdvise(Item, Mode, Format));
}
TDdeAnswer TDdeClientConv::StopAdvise(const QString& Item) {
  return Wait(PostUnadvise(Item));
}
TDdeAnswer TDdeClientConv::Execute(const QByteArray& Command) {
  return Wait(PostExecute(Command));
}

void TDdeClientConv::Disconnect(int TimeoutMs) {
  if (open_) {
    const quint64 id = Post(DdeWire::kDisconnect);
    open_ = false;
    if (id) Wait(id, TimeoutMs);
  }
  Abort();
}

void TDdeClientConv::Abort() {
  Drop(QString::fromLatin1(Msg::kEnded));
}

// Lets go of the socket; nobody will answer the transactions still waiting, so they fail.
void TDdeClientConv::Drop(const QString& Reason) {
  open_ = false;
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  in_.clear();
  while (!pending_.empty()) {
    TDdeAnswer a;
    a.Reason = Reason;
    Answer(a);
  }
}

void TDdeClientConv::ReadAnswers() {
  if (!socket_) return;
  QPointer<QLocalSocket> socket(socket_);
  while (socket && socket == socket_ && socket_->bytesAvailable() > 0) {
    in_ += socket_->read(kReadBuffer);
    qsizetype start = 0;
    for (;;) {
      const qsizetype lf = in_.indexOf('\n', start);
      if (lf < 0) break;
      QByteArray line = in_.mid(start, lf - start);
      start = lf + 1;
      if (line.endsWith('\r')) line.chop(1);
      HandleLine(line);
      if (!socket || socket != socket_) return;
    }
    in_.remove(0, start);
    if (in_.size() > kMaxAnswerLine) {
      error_ = QString::fromLatin1(Msg::kGarbled);
      Lost(error_);
      return;
    }
  }
}

void TDdeClientConv::HandleLine(const QByteArray& Line) {
  const QList<QByteArray> parts = DdeWire::SplitFrame(Line, 3);
  const QByteArray& verb = parts.first();
  TDdeAnswer a;
  if (verb == DdeWire::kNotify && parts.size() == 3) {
    const auto item = DdeWire::Unescape(parts[1]);
    const auto data = DdeWire::Unescape(parts[2]);
    if (item && data) emit Notified(QString::fromUtf8(*item), *data);
    return;
  }
  if (verb == DdeWire::kChanged && parts.size() == 2) {
    if (const auto item = DdeWire::Unescape(parts[1])) emit Changed(QString::fromUtf8(*item));
    return;
  }
  const QByteArray rest = Line.mid(verb.size() + 1);
  if (verb == DdeWire::kAck) {
    a.Kind = TDdeAnswer::Ack;
  } else if (verb == DdeWire::kData) {
    const auto data = DdeWire::Unescape(rest);
    if (!data) return Lost(QString::fromLatin1(Msg::kGarbled));
    a.Kind = TDdeAnswer::Data;
    a.Bytes = *data;
  } else if (verb == DdeWire::kNack) {
    a.Kind = TDdeAnswer::NotProcessed;
    a.Reason = QString::fromUtf8(rest);
  } else if (verb == DdeWire::kError) {
    // The service closes the conversation after this; every transaction still open fails.
    error_ = QString::fromUtf8(rest);
    return Lost(error_);
  } else {
    return Lost(QString::fromLatin1(Msg::kGarbled));
  }
  if (!pending_.empty()) Answer(a);
}

void TDdeClientConv::Answer(const TDdeAnswer& A) {
  const quint64 id = pending_.front();
  pending_.pop_front();
  lastAnswered_ = id;
  if (waiting_.count(id)) kept_[id] = A;
  emit Answered(id, A);
}

void TDdeClientConv::Lost(const QString& Reason) {
  const bool wasOpen = open_;
  if (error_.isEmpty()) error_ = Reason;
  Drop(Reason);
  if (wasOpen) emit Closed(Reason);
}
