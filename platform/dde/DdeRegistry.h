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
    // after its socket file disappeared, with another descriptor.
    std::function<void(int Fd)> Listening;
    // The listening descriptor is about to be closed: stop watching it.
    std::function<void()> Closing;
    // A registration failed, the first one or a renewal; Message as Error() gives it.
    std::function<void(const QString& Message)> Failed;
  };

  explicit TDdeRegistry(TEvents Events);
  // Withdraws the name without telling the owner.
  ~TDdeRegistry();
  TDdeRegistry(const TDdeRegistry&) = delete;
  TDdeRegistry& operator=(const TDdeRegistry&) = delete;

  // Withdraws the name held, if any, then takes Name: the private directory is made (mode
  // 0700) or must be ours and closed to others; a socket file in the way is removed only when
  // no server answers on it; anything else in the way refuses the name. On success Listening
  // fires and the socket file is watched: should it disappear, the name is taken again within
  // a second. On failure Failed fires, Error() says why, and nothing is held.
  bool Register(const QString& Name);
  // Stops listening (Closing first) and removes the socket file while it is still the one this
  // registry made (same device and inode): another server may have taken the name since.
  // Nothing happens when no name is held.
  void Withdraw();

  // The name last given to Register, whether or not it was taken.
  QString Name() const { return name_; }
  // Why the last registration failed; empty after a success.
  QString Error() const { return error_; }
  // The listening descriptor, or -1 when no name is held.
  int ListenFd() const { return fd_; }

 private:
  bool Fail(const QString& Message);
  void CheckSocketFile();

  TEvents events_;
  QString name_;
  QString error_;
  int fd_ = -1;
  QByteArray path_;  // of the socket file made, while fd_ is open
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  QTimer watch_;
};
