#pragma once
// A service name on this machine: the private socket directory, the socket file of the name and
// the socket listening on it. Conversations are none of its business: whoever accepts on the
// listening socket is told each time it comes and goes. Lives on the thread of the event loop,
// which runs its watch on the socket file.

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>

class TDdeRegistry {
 public:
  // How the registry tells its owner; each may be empty.
  struct TEvents {
    // The name is taken: accept on Fd from now on. Fires again when the name is taken anew
    // after it was lost, with another descriptor.
    std::function<void(int Fd)> Listening;
    // The listening descriptor is about to be closed: stop watching it.
    std::function<void()> Closing;
    // A registration failed: the first one, or an attempt to take a lost name back; Message
    // as Error() gives it. While another server holds the name, that is told once.
    std::function<void(const QString& Message)> Failed;
    // The name is held again after Failed told why it could not be taken back.
    std::function<void()> Restored;
  };

  explicit TDdeRegistry(TEvents Events);
  // Withdraws the name without telling the owner.
  ~TDdeRegistry();
  TDdeRegistry(const TDdeRegistry&) = delete;
  TDdeRegistry& operator=(const TDdeRegistry&) = delete;

  // Withdraws the name held, if any, then takes Name: the private directory is made (mode
  // 0700) or must be ours and closed to others; a socket file in the way is removed only when
  // no server answers on it; anything else in the way refuses the name. Servers taking names
  // in the same directory do so one at a time (an exclusive flock of the directory, held for a
  // few system calls), so of servers started together over a dead one's socket exactly one
  // takes the name. On success Listening fires and the socket file is watched (see SetTimes).
  // On failure Failed fires, Error() says why, and nothing is held or tried again.
  //
  // The name is lost when its socket file disappears or another file takes its place (same
  // path, another device or inode). Then the listening socket is closed (Closing) and the name
  // taken again at once; should that fail, again after FirstRetryMs, then after twice as long
  // each time up to MaxRetryMs, and sooner (at the next check) whenever the directory or the
  // file at the path changes, until it succeeds (Listening, then Restored when a failure was
  // told) or Withdraw.
  bool Register(const QString& Name);
  // Stops listening (Closing first) and removes the socket file while it is still the one this
  // registry made (same device and inode): another server may have taken the name since. Stops
  // taking a lost name back. Nothing is told when no name is held.
  void Withdraw();

  // How often the socket file is checked, the wait after the first failed attempt to take a
  // lost name back, and the longest wait between two attempts (1 s, 1 s and 30 s unless
  // changed; tests shorten them).
  void SetTimes(int CheckMs, int FirstRetryMs, int MaxRetryMs);

  // The name last given to Register, whether or not it was taken.
  QString Name() const { return name_; }
  // Why the last registration, or the last attempt to take the name back, failed; empty while
  // the name is held.
  QString Error() const { return error_; }
  // The listening descriptor, or -1 when no name is held.
  int ListenFd() const { return fd_; }
  // While a lost name is being taken back: the wait after the last failed attempt before the
  // next one, in milliseconds; 0 otherwise.
  int RetryDelayMs() const { return renewing_ ? delayMs_ : 0; }

 private:
  // One attempt at the name: the directory, the file in the way, the socket.
  struct TAttempt {
    bool HeldByOther = false;  // a live server answers at the path
    QString Message;           // why it failed; empty on success
  };
  // What the retries watch for a change: the directory and whatever is at the socket's path.
  struct TPlace {
    int DirErrno = 0;
    dev_t DirDev = 0;
    ino_t DirIno = 0;
    mode_t DirMode = 0;
    uid_t DirUid = 0;
    int PathErrno = 0;
    dev_t PathDev = 0;
    ino_t PathIno = 0;
    bool operator==(const TPlace&) const = default;
  };

  bool Fail(const QString& Message);
  TAttempt Take();
  TPlace Look() const;
  void Close();
  void Check();
  void Renew();

  TEvents events_;
  QString name_;
  QString error_;
  int fd_ = -1;
  QByteArray path_;  // of the socket file made, while fd_ is open
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int checkMs_;
  int firstRetryMs_;
  int maxRetryMs_;
  // Taking a lost name back.
  bool renewing_ = false;
  int delayMs_ = 0;
  QString told_;  // the last failure told, so that a name held by another is told once
  TPlace seen_;   // at the last failed attempt
  QTimer watch_;
  QTimer retry_;
};
