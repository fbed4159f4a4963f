#pragma once
// Test helpers for the conversation service that need nothing but POSIX, so the same peer can
// talk to a service in this process (pumping its event loop while it waits) or in another.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A fresh private runtime directory for one test: XDG_RUNTIME_DIR points at it while the
// object lives, so every test (and any child it starts) has sockets of its own.
class TTempRuntimeDir {
 public:
  TTempRuntimeDir() {
    char pattern[] = "/tmp/tarvex-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made) FPath = made;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) FOld = old;
    ::setenv("XDG_RUNTIME_DIR", FPath.c_str(), 1);
  }
  ~TTempRuntimeDir() {
    if (FOld)
      ::setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempRuntimeDir(const TTempRuntimeDir&) = delete;
  TTempRuntimeDir& operator=(const TTempRuntimeDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Where a service of that (lower-case) name listens.
  std::string Socket(const std::string& Name) const { return FPath + "/tarvex/" + Name; }

 private:
  std::string FPath;
  std::optional<std::string> FOld;
};

// One raw connection, speaking the wire protocol byte for byte.
class TRawPeer {
 public:
  // Pump runs while the peer waits (the service's event loop when it shares this thread).
  explicit TRawPeer(std::function<void()> Pump = {}) : FPump(std::move(Pump)) {}
  ~TRawPeer() { Close(); }
  TRawPeer(const TRawPeer&) = delete;
  TRawPeer& operator=(const TRawPeer&) = delete;

  bool Connect(const std::string& Path) {
    Close();
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Close();
      return false;
    }
    return true;
  }
  // Sends everything (pumping the loop while the service's buffer is full); false when the
  // service has closed.
  bool Send(std::string_view Bytes) {
    while (!Bytes.empty()) {
      const ssize_t n = ::send(FFd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        Bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      WaitFor(POLLOUT, 1);
    }
    return true;
  }
  void ShutdownWrite() { ::shutdown(FFd, SHUT_WR); }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FIn.clear();
    FEof = false;
  }
  int Fd() const { return FFd; }

  // The next line without its LF; nothing on end of stream or after TimeoutMs.
  std::optional<std::string> ReadLine(int TimeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      const size_t lf = FIn.find('\n');
      if (lf != std::string::npos) {
        std::string line = FIn.substr(0, lf);
        FIn.erase(0, lf + 1);
        return line;
      }
      if (FEof || std::chrono::steady_clock::now() > deadline) return std::nullopt;
      Fill();
    }
  }
  // Reads until the service closes the connection: true when it did within TimeoutMs.
  bool WaitClosed(int TimeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!FEof && std::chrono::steady_clock::now() < deadline) Fill();
    return FEof;
  }
  // Everything received and not yet read as a line.
  const std::string& Unread() const { return FIn; }

 private:
  void WaitFor(short Events, int Ms) {
    if (FPump) FPump();
    pollfd p{FFd, Events, 0};
    ::poll(&p, 1, Ms);
  }
  void Fill() {
    WaitFor(POLLIN, 1);
    char buf[65536];
    const ssize_t n = ::recv(FFd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) FIn.append(buf, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) FEof = true;
  }

  std::function<void()> FPump;
  int FFd = -1;
  std::string FIn;
  bool FEof = false;
};
