#pragma once
// Test helpers for the conversation service that need nothing but POSIX, so the same peer can
// talk to a service in this process (pumping its event loop while it waits) or in another.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// A program running beside the test, its standard output and error going to files that the
// test can read at any time.
class TBackgroundProcess {
 public:
  TBackgroundProcess(const std::string& Program, const std::vector<std::string>& Args) {
    char pattern[] = "/tmp/tarvex-proc-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    FDir = made ? made : "/tmp";
    const std::string out = FDir + "/out", err = FDir + "/err";
    FPid = ::fork();
    if (FPid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int n = ::open("/dev/null", O_RDONLY);
      ::dup2(n, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(Program.c_str())};
      for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(Program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~TBackgroundProcess() {
    if (Running()) {
      ::kill(FPid, SIGKILL);
      Wait();
    }
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  TBackgroundProcess(const TBackgroundProcess&) = delete;
  TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;

  pid_t Pid() const { return FPid; }
  bool Running() {
    if (FStatus >= 0) return false;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid) FStatus = Decode(status);
    return FStatus < 0;
  }
  // Sends Signal and waits for the end; the exit status, or 128 + the signal number.
  int Stop(int Signal = SIGTERM) {
    if (Running()) ::kill(FPid, Signal);
    return Wait();
  }
  // Waits at most TimeoutMs for the end; the exit status, or -1 while it still runs.
  int Wait(int TimeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return FStatus;
  }
  std::string Out() const { return Slurp(FDir + "/out"); }
  std::string Err() const { return Slurp(FDir + "/err"); }

 private:
  static int Decode(int Status) {
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  }
  static std::string Slurp(const std::string& Path) {
    std::string text;
    if (std::FILE* f = std::fopen(Path.c_str(), "rb")) {
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }

  std::string FDir;
  pid_t FPid = -1;
  int FStatus = -1;
};

// Waits until a service answers on Path; false after TimeoutMs.
inline bool WaitForService(const std::string& Path, int TimeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    TRawPeer probe;
    if (probe.Connect(Path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits until Done holds (polled every few milliseconds); false after TimeoutMs.
template <typename F>
bool Eventually(F Done, int TimeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The tarvexctl beside the running test program (both are built into the same folder).
inline std::string TarvexctlBesideMe() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tarvexctl";
}
