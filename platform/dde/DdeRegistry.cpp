// A name is a socket file in a directory private to the user, so that the file system itself
// says who serves which name. Before binding, the directory is checked (ours, mode 0700: nobody
// else may plant or swap sockets in it), and an existing socket file is probed with a connection
// and removed only when nobody answers: a server that died leaves its file behind, a live one
// keeps it. bind() then refuses a name another server got first. The device and inode of the
// file made are kept, because the path alone cannot tell our file from one that took its place.
//
// Probe, removal and bind are three steps, and servers started together over a dead one's file
// would otherwise interleave them: one probes (refused), another probes (refused), removes the
// file, binds and listens, then the first removes that live socket and binds its own. Both would
// run, one of them unreachable. So every change to the sockets of the directory, taking a name
// as well as removing our file on withdrawal, is made under an exclusive flock() of the
// directory itself: no file of its own that could clash with a service name, and the kernel
// releases it when its holder dies, so a killed server cannot leave it held. The steps under
// the lock are a few system calls; another server waits that long at most.
//
// A socket file can disappear while its server runs (a cleaner of /tmp, a hand with rm), or
// another server can bind the path once it is free; the server still listens, but nobody can
// find it. A timer compares the file at the path with ours every second and, when it is gone or
// another, closes the unreachable socket and takes the name again; open conversations are not
// affected, since they do not go through the listening socket. Taking it again can fail for as
// long as the directory is unsafe or the other server lives, so it is tried again at a growing
// interval, which keeps a broken directory from filling the log, and at once when the directory
// or the file at the path changes, which is what repairing the one or ending the other does.
// Each failure is told, except that a name held by another server is told once: that is the one
// failure a server can only wait out.

#include "platform/dde/DdeRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dde/DdeProtocol.h"

namespace {

constexpr int kListenBacklog = 128;
constexpr int kCheckMs = 1000;
constexpr int kFirstRetryMs = 1000;
constexpr int kMaxRetryMs = 30000;

// Registration failures, as Error() reports them.
namespace Msg {
constexpr char kNoDirectory[] = "cannot create the socket directory %1: %2";
constexpr char kNotDirectory[] = "the socket directory %1 is not a directory";
constexpr char kForeignDirectory[] = "the socket directory %1 belongs to another user";
constexpr char kOpenDirectory[] =
    "the socket directory %1 is open to other users (mode %2; it must be 0700)";
constexpr char kNotSocket[] = "%1 exists and is not a socket";
constexpr char kTaken[] = "service name '%1' is already registered by a running server (%2)";
constexpr char kLost[] = "service name '%1' was taken by another server (%2)";
constexpr char kNoSocket[] = "cannot listen on %1: %2";
constexpr char kPathTooLong[] = "the socket path %1 is too long";
}  // namespace Msg

QString SystemError(int Errno) {
  return QString::fromLocal8Bit(std::strerror(Errno));
}

// Holds the exclusive lock of a socket directory while it lives. A directory that cannot be
// opened is not locked: the checks that follow refuse it or find nothing to change.
class TDirectoryLock {
 public:
  explicit TDirectoryLock(const QByteArray& Dir)
      : fd_(::open(Dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDirectoryLock(const TDirectoryLock&) = delete;
  TDirectoryLock& operator=(const TDirectoryLock&) = delete;

 private:
  int fd_;
};

bool FillAddress(const QByteArray& Path, sockaddr_un& Address) {
  std::memset(&Address, 0, sizeof Address);
  Address.sun_family = AF_UNIX;
  if (Path.size() >= static_cast<qsizetype>(sizeof Address.sun_path)) return false;
  std::memcpy(Address.sun_path, Path.constData(), static_cast<size_t>(Path.size()));
  return true;
}

}  // namespace

TDdeRegistry::TDdeRegistry(TEvents Events)
    : events_(std::move(Events)),
      checkMs_(kCheckMs),
      firstRetryMs_(kFirstRetryMs),
      maxRetryMs_(kMaxRetryMs) {
  QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { Check(); });
  // The growing interval is the point of the retries, so it must not be cut short.
  retry_.setSingleShot(true);
  retry_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { Renew(); });
}

TDdeRegistry::~TDdeRegistry() {
  events_ = {};
  Withdraw();
}

void TDdeRegistry::SetTimes(int CheckMs, int FirstRetryMs, int MaxRetryMs) {
  checkMs_ = std::max(1, CheckMs);
  firstRetryMs_ = std::max(1, FirstRetryMs);
  maxRetryMs_ = std::max(firstRetryMs_, MaxRetryMs);
  watch_.setInterval(checkMs_);
}

bool TDdeRegistry::Fail(const QString& Message) {
  error_ = Message;
  if (events_.Failed) events_.Failed(Message);
  return false;
}

bool TDdeRegistry::Register(const QString& Name) {
  Withdraw();
  name_ = Name;
  error_.clear();
  if (const QString bad = DdeWire::ServiceNameError(Name); !bad.isEmpty()) return Fail(bad);
  const TAttempt attempt = Take();
  if (!attempt.Message.isEmpty()) return Fail(attempt.Message);
  if (events_.Listening) events_.Listening(fd_);
  watch_.start(checkMs_);
  return true;
}

TDdeRegistry::TAttempt TDdeRegistry::Take() {
  auto fail = [](const QString& Message) { return TAttempt{false, Message}; };
  const QString dir = DdeWire::SocketDirectory();
  const QByteArray dirPath = QFile::encodeName(dir);
  if (::mkdir(dirPath.constData(), 0700) != 0 && errno != EEXIST) {
    const int mkdirErrno = errno;
    return fail(QString::fromLatin1(Msg::kNoDirectory).arg(dir, SystemError(mkdirErrno)));
  }
  struct stat st {};
  if (::lstat(dirPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(QString::fromLatin1(Msg::kNotDirectory).arg(dir));
  if (st.st_uid != ::geteuid()) return fail(QString::fromLatin1(Msg::kForeignDirectory).arg(dir));
  if ((st.st_mode & 077) != 0)
    return fail(QString::fromLatin1(Msg::kOpenDirectory)
                    .arg(dir, QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0')));

  const QString path = DdeWire::SocketPath(name_);
  const QByteArray pathBytes = QFile::encodeName(path);
  sockaddr_un address{};
  if (!FillAddress(pathBytes, address))
    return fail(QString::fromLatin1(Msg::kPathTooLong).arg(path));
  const TAttempt taken{true, QString::fromLatin1(Msg::kTaken).arg(name_, path)};

  const TDirectoryLock lock(dirPath);
  // A file in the way is either a live server's (keep it) or left by one that died (remove).
  if (::lstat(pathBytes.constData(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail(QString::fromLatin1(Msg::kNotSocket).arg(path));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int rc =
        probe < 0 ? -1
                  : ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int probeErrno = errno;
    if (probe >= 0) ::close(probe);
    // Anything but a refusal (EAGAIN: a full backlog) means somebody is there.
    if (rc == 0 || (probeErrno != ECONNREFUSED && probeErrno != ENOENT)) return taken;
    ::unlink(pathBytes.constData());
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int socketErrno = errno;
    return fail(QString::fromLatin1(Msg::kNoSocket).arg(path, SystemError(socketErrno)));
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int bindErrno = errno;
    ::close(fd);
    if (bindErrno == EADDRINUSE) return taken;
    return fail(QString::fromLatin1(Msg::kNoSocket).arg(path, SystemError(bindErrno)));
  }
  if (::listen(fd, kListenBacklog) != 0 || ::lstat(pathBytes.constData(), &st) != 0) {
    const int listenErrno = errno;
    ::close(fd);
    ::unlink(pathBytes.constData());
    return fail(QString::fromLatin1(Msg::kNoSocket).arg(path, SystemError(listenErrno)));
  }
  fd_ = fd;
  path_ = pathBytes;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return {};
}

void TDdeRegistry::Withdraw() {
  watch_.stop();
  retry_.stop();
  renewing_ = false;
  Close();
}

void TDdeRegistry::Close() {
  if (fd_ < 0) return;
  if (events_.Closing) events_.Closing();
  ::close(fd_);
  fd_ = -1;
  const TDirectoryLock lock(path_.left(path_.lastIndexOf('/')));
  struct stat st {};
  if (::lstat(path_.constData(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.constData());
  path_.clear();
}

TDdeRegistry::TPlace TDdeRegistry::Look() const {
  TPlace place;
  struct stat st {};
  if (::lstat(QFile::encodeName(DdeWire::SocketDirectory()).constData(), &st) == 0) {
    place.DirDev = st.st_dev;
    place.DirIno = st.st_ino;
    place.DirMode = st.st_mode;
    place.DirUid = st.st_uid;
  } else {
    place.DirErrno = errno;
  }
  if (::lstat(QFile::encodeName(DdeWire::SocketPath(name_)).constData(), &st) == 0) {
    place.PathDev = st.st_dev;
    place.PathIno = st.st_ino;
  } else {
    place.PathErrno = errno;
  }
  return place;
}

void TDdeRegistry::Check() {
  if (fd_ >= 0) {
    struct stat st {};
    if (::lstat(path_.constData(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) return;
    // Gone, or another file in its place: nobody can reach this socket any more.
    Close();
    renewing_ = true;
    delayMs_ = 0;
    told_.clear();
    return Renew();
  }
  if (renewing_ && Look() != seen_) {
    retry_.stop();
    Renew();
  }
}

void TDdeRegistry::Renew() {
  const TAttempt attempt = Take();
  if (attempt.Message.isEmpty()) {
    const bool told = !told_.isEmpty();
    renewing_ = false;
    delayMs_ = 0;
    told_.clear();
    error_.clear();
    if (events_.Listening) events_.Listening(fd_);
    if (told && fd_ >= 0 && events_.Restored) events_.Restored();
    return;
  }
  delayMs_ = delayMs_ == 0 ? firstRetryMs_
                           : static_cast<int>(std::min<qint64>(maxRetryMs_, 2LL * delayMs_));
  seen_ = Look();
  retry_.start(delayMs_);
  error_ = attempt.HeldByOther
               ? QString::fromLatin1(Msg::kLost).arg(name_, DdeWire::SocketPath(name_))
               : attempt.Message;
  if (attempt.HeldByOther && error_ == told_) return;
  told_ = error_;
  if (events_.Failed) events_.Failed(error_);
}
