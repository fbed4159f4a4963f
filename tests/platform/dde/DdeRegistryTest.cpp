// The registration of a name on its own, without conversations: what its owner is told, and
// which socket files it makes, keeps and removes.

#include "platform/dde/DdeRegistry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/dde/ServiceTestKit.h"

namespace {

// A registry whose events are written down as they come.
struct TRecordedRegistry {
  // The four callbacks capture this, so a recorder must stay where it was built: a copy or move
  // would leave them writing into the old object.
  TRecordedRegistry()
      : Registry({[this](int Fd) {
                    Events.push_back("listening");
                    Fds.push_back(Fd);
                  },
                  [this] {
                    // The descriptor must still be open when its watcher is told.
                    const int fd = Registry.ListenFd();
                    // F_GETFD fails on a closed descriptor, which gives the event another text,
                    // and the exact comparisons in the tests then fail.
                    Events.push_back(::fcntl(fd, F_GETFD) == -1 ? "closing (already closed)"
                                                                : "closing");
                  },
                  [this](const QString& Message) {
                    Events.push_back("failed: " + Message.toStdString());
                    // The delay is read inside the callback, so the registry has to settle its
                    // next wait before it tells the failure.
                    Failures.push_back({Clock.elapsed(), Registry.RetryDelayMs()});
                  },
                  [this] { Events.push_back("restored"); }}) {
    Clock.start();
  }

  int Count(const std::string& Event) const {
    return static_cast<int>(std::count(Events.begin(), Events.end(), Event));
  }

  std::vector<std::string> Events;
  std::vector<int> Fds;
  // When each failure was told, and the wait then announced before the next attempt.
  struct TFailure {
    qint64 AtMs;
    int DelayMs;
  };
  std::vector<TFailure> Failures;
  QElapsedTimer Clock;
  // Declared last, so it is built after the lists and the clock its callbacks use and destroyed
  // before them.
  TDdeRegistry Registry;
};

// Checks Done first, then alternates short turns of the event loop with 1 ms sleeps; what the
// registry does on its own happens in those turns. A Done that always returns false makes this a
// plain wait with the loop running.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::usleep(1000);
  }
  return true;
}

// A listening socket bound at Path by somebody else.
int BindElsewhere(const std::string& Path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct is zeroed and at most its size less one is copied, so the path stays terminated; a
  // longer one would be cut.
  std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class DdeRegistryTest : public ::testing::Test {
 protected:
  TTempRuntimeDir Dir;
};

TEST_F(DdeRegistryTest, TheOwnerIsToldWhereToAcceptAndWhenToStop) {
  TRecordedRegistry r;
  ASSERT_TRUE(r.Registry.Register("Tarvex")) << r.Registry.Error().toStdString();
  EXPECT_EQ(r.Events, (std::vector<std::string>{"listening"}));
  ASSERT_EQ(r.Fds.size(), 1u);
  EXPECT_EQ(r.Registry.ListenFd(), r.Fds[0]);
  EXPECT_EQ(r.Registry.Name(), "Tarvex");
  EXPECT_EQ(r.Registry.Error(), "");
  TRawPeer peer;
  // Nobody accepts here: a place in the listen queue is enough for connect to succeed.
  EXPECT_TRUE(peer.Connect(Dir.Socket("tarvex")));

  r.Registry.Withdraw();
  EXPECT_EQ(r.Events, (std::vector<std::string>{"listening", "closing"}));
  EXPECT_EQ(r.Registry.ListenFd(), -1);
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
  r.Registry.Withdraw();  // nothing held: nothing to tell
  EXPECT_EQ(r.Events.size(), 2u);
}

TEST_F(DdeRegistryTest, TakingAnotherNameGivesUpTheFirst) {
  TRecordedRegistry r;
  ASSERT_TRUE(r.Registry.Register("One"));
  ASSERT_TRUE(r.Registry.Register("Two"));
  // The old name is closed before the new one listens, so the owner has one descriptor to watch at
  // a time.
  EXPECT_EQ(r.Events, (std::vector<std::string>{"listening", "closing", "listening"}));
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("one")));
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("two")));
  EXPECT_EQ(r.Registry.Name(), "Two");
}

TEST_F(DdeRegistryTest, NamesThatCannotNameASocketAreRefused) {
  for (const char* name : {"", "a/b", ".", ".."}) {
    // A fresh registry per name holds nothing before, so the failure stands alone, without a
    // closing in front of it.
    TRecordedRegistry r;
    EXPECT_FALSE(r.Registry.Register(name)) << name;
    const std::string expected = std::string("service name '") + name + "' cannot name a socket";
    EXPECT_EQ(r.Events, (std::vector<std::string>{"failed: " + expected})) << name;
    EXPECT_EQ(r.Registry.Error().toStdString(), expected) << name;
    EXPECT_EQ(r.Registry.Name(), name);
    EXPECT_EQ(r.Registry.ListenFd(), -1) << name;
  }
}

TEST_F(DdeRegistryTest, AFailureGivesUpTheNameHeldBefore) {
  TRecordedRegistry r;
  ASSERT_TRUE(r.Registry.Register("Tarvex"));
  EXPECT_FALSE(r.Registry.Register("a/b"));
  // The held name is given up even though the new one is refused for its text alone.
  EXPECT_EQ(r.Events,
            (std::vector<std::string>{"listening", "closing",
                                      "failed: service name 'a/b' cannot name a socket"}));
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
  ASSERT_TRUE(r.Registry.Register("Tarvex"));
  EXPECT_EQ(r.Registry.Error(), "");
}

TEST_F(DdeRegistryTest, ARemovedSocketFileIsMadeAgainWithANewDescriptor) {
  TRecordedRegistry r;
  ASSERT_TRUE(r.Registry.Register("Tarvex"));
  ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex")));
  ASSERT_TRUE(WaitUntil([&] { return r.Events.size() == 3; }));
  EXPECT_EQ(r.Events, (std::vector<std::string>{"listening", "closing", "listening"}));
  // Compared with the descriptor last told, not with the first one: the kernel hands out the
  // lowest free number, so the new socket may get the old number again.
  EXPECT_EQ(r.Registry.ListenFd(), r.Fds.back());
  TRawPeer peer;
  EXPECT_TRUE(peer.Connect(Dir.Socket("tarvex")));
}

TEST_F(DdeRegistryTest, ASocketFileThatTookOurPlaceIsLeftAlone) {
  TRecordedRegistry r;
  ASSERT_TRUE(r.Registry.Register("Tarvex"));
  // Somebody removes our file and binds the same path: another socket at our name.
  ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex")));
  const int other = BindElsewhere(Dir.Socket("tarvex"));
  ASSERT_GE(other, 0);
  // The loop has not run since the file was swapped, so the registry has had no chance to notice;
  // Withdraw itself must find out whose socket lies at the path before it removes anything.
  r.Registry.Withdraw();
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("tarvex")));
  TRawPeer peer;
  EXPECT_TRUE(peer.Connect(Dir.Socket("tarvex")));
  ::close(other);
}

// Servers started together over a dead server's socket: one of them is half way through taking
// it over (the dead socket removed, its own not yet bound) when we look. Were that not waited
// for, we would find the path free and bind it, and the other would run on unreachable.
TEST_F(DdeRegistryTest, ATakeOverUnderWayInAnotherProcessIsWaitedFor) {
  const std::string dir = Dir.Path() + "/tarvex";
  const std::string path = Dir.Socket("tarvex");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ::close(BindElsewhere(path));  // left behind by a server that died
  int halfWay[2];
  ASSERT_EQ(::pipe(halfWay), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    // The lock is taken on the directory, not on the socket, because the socket file is what gets
    // removed and replaced meanwhile.
    const int lock = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(lock, LOCK_EX);
    ::unlink(path.c_str());
    const char removed = 1;
    (void)!::write(halfWay[1], &removed, 1);
    ::usleep(200000);  // a slow take-over: the window we must not slip through
    // The descriptor is dropped but not closed, so the socket goes on listening as long as the
    // child lives.
    BindElsewhere(path);
    ::close(lock);
    for (;;) ::pause();
  }
  char removed = 0;
  // Blocks until the child is inside its window, so Register starts while the lock is held and the
  // path is free.
  ASSERT_EQ(::read(halfWay[0], &removed, 1), 1);
  TRecordedRegistry r;
  // Has to wait for the rest of the 200 ms, then meets a live socket at the path and is refused.
  EXPECT_FALSE(r.Registry.Register("Tarvex"));
  EXPECT_EQ(r.Registry.Error().toStdString(),
            "service name 'Tarvex' is already registered by a running server (" + path + ")");
  TRawPeer peer;
  EXPECT_TRUE(peer.Connect(path));
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(halfWay[0]);
  ::close(halfWay[1]);
}

TEST_F(DdeRegistryTest, ALostNameIsTriedAgainAtAGrowingIntervalUntilTheDirectoryIsSound) {
  const std::string dir = Dir.Path() + "/tarvex";
  const std::string moved = dir + ".moved";
  struct Case {
    const char* Name;
    std::function<void()> Break;  // before the socket file is removed
    std::string Error;
    std::function<void()> Repair;
  };
  const Case cases[] = {
      {"made world-writable", [&] { ::chmod(dir.c_str(), 0777); },
       "the socket directory " + dir + " is open to other users (mode 0777; it must be 0700)",
       [&] { ::chmod(dir.c_str(), 0700); }},
      {"replaced by a symbolic link",
       [&] {
         // The link leads to the same directory with its proper mode, so a check that followed
         // links would find nothing wrong.
         std::filesystem::rename(dir, moved);
         std::filesystem::create_directory_symlink(moved, dir);
       },
       "the socket directory " + dir + " is not a directory",
       [&] { std::filesystem::remove(dir); }},
  };
  for (const Case& c : cases) {
    TRecordedRegistry r;
    r.Registry.SetTimes(10, 10, 40);
    ASSERT_TRUE(r.Registry.Register("Tarvex")) << c.Name;
    c.Break();
    // In the second case this path runs through the link and removes the socket inside the moved
    // directory.
    ASSERT_TRUE(std::filesystem::remove(Dir.Socket("tarvex"))) << c.Name;
    ASSERT_TRUE(WaitUntil([&] { return r.Failures.size() >= 5; })) << c.Name;

    // Every attempt fails and is told; the wait before the next one doubles up to its bound,
    // and no attempt comes before its wait is over.
    const std::string failed = "failed: " + c.Error;
    ASSERT_GE(r.Events.size(), 7u) << c.Name;
    EXPECT_EQ(
        std::vector<std::string>(r.Events.begin(), r.Events.begin() + 7),
        (std::vector<std::string>{"listening", "closing", failed, failed, failed, failed, failed}))
        << c.Name;
    // 10 doubles to 20 and 40; 80 would pass the bound of 40, so the wait stays there.
    const int delays[] = {10, 20, 40, 40, 40};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(r.Failures[i].DelayMs, delays[i]) << c.Name << ", failure " << i;
      // The wait announced with one failure is the least gap to the next: 10 ms between the first
      // two, then 20, then 40 and 40.
      if (i > 0) {
        // A millisecond of slack for the clock's rounding.
        EXPECT_GE(r.Failures[i].AtMs - r.Failures[i - 1].AtMs, delays[i - 1] - 1)
            << c.Name << ", failure " << i;
      }
    }
    EXPECT_EQ(r.Registry.ListenFd(), -1) << c.Name;
    EXPECT_EQ(r.Registry.Error().toStdString(), c.Error) << c.Name;

    // Taking the link away leaves no directory at all, so in that case the registry has to make it
    // afresh.
    c.Repair();
    ASSERT_TRUE(WaitUntil([&] { return r.Count("restored") == 1; })) << c.Name;
    EXPECT_EQ(std::vector<std::string>(r.Events.end() - 2, r.Events.end()),
              (std::vector<std::string>{"listening", "restored"}))
        << c.Name;
    EXPECT_EQ(r.Registry.Error(), "") << c.Name;
    EXPECT_EQ(r.Registry.RetryDelayMs(), 0) << c.Name;
    EXPECT_EQ(r.Registry.ListenFd(), r.Fds.back()) << c.Name;
    TRawPeer peer;
    EXPECT_TRUE(peer.Connect(Dir.Socket("tarvex"))) << c.Name;
    const size_t told = r.Events.size();
    // 100 ms is more than twice the longest wait of 40 ms, enough for an attempt still scheduled
    // to show itself.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(r.Events.size(), told) << c.Name << ": held again, yet still trying";
    r.Registry.Withdraw();
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(moved);
  }
}

TEST_F(DdeRegistryTest, ANameTakenByAnotherServerIsToldOnceAndTakenBackWhenItComesFree) {
  const std::string path = Dir.Socket("tarvex");
  const std::string lost =
      "failed: service name 'Tarvex' was taken by another server (" + path + ")";
  struct Case {
    const char* Name;
    bool RemovesItsSocket;
  };
  const Case cases[] = {
      {"the other server ends and removes its socket", true},
      {"the other server is killed and leaves its socket behind", false},
  };
  for (const Case& c : cases) {
    TRecordedRegistry r;
    r.Registry.SetTimes(10, 10, 40);
    ASSERT_TRUE(r.Registry.Register("Tarvex")) << c.Name;
    ASSERT_TRUE(std::filesystem::remove(path)) << c.Name;
    const int other = BindElsewhere(path);
    ASSERT_GE(other, 0) << c.Name;
    struct stat theirs {};
    // The inode number identifies the other server's socket, so a file replaced at the same path
    // is noticed below.
    ASSERT_EQ(::lstat(path.c_str(), &theirs), 0);

    ASSERT_TRUE(WaitUntil([&] { return r.Events.size() >= 3; })) << c.Name;
    // Several more attempts meanwhile, told no more.
    WaitUntil([] { return false; }, 200);
    // Waits of 10, 20, 40, 40, 40 and 40 ms add up to 190, so about six attempts fit into the 200
    // ms, and none of them may repeat the message.
    EXPECT_EQ(r.Events, (std::vector<std::string>{"listening", "closing", lost})) << c.Name;
    EXPECT_EQ(r.Registry.Error().toStdString(), lost.substr(std::strlen("failed: "))) << c.Name;
    EXPECT_EQ(r.Registry.ListenFd(), -1) << c.Name;
    // The silent attempts lengthen the wait as told ones do, up to the bound.
    EXPECT_EQ(r.Registry.RetryDelayMs(), 40) << c.Name;
    struct stat now {};
    ASSERT_EQ(::lstat(path.c_str(), &now), 0) << c.Name;
    EXPECT_EQ(now.st_ino, theirs.st_ino) << c.Name << ": the other server's socket was replaced";

    ::close(other);
    // In the second case the file stays behind with nobody listening, and the registry has to
    // recognise it as dead before taking its place.
    if (c.RemovesItsSocket) ::unlink(path.c_str());
    ASSERT_TRUE(WaitUntil([&] { return r.Count("restored") == 1; })) << c.Name;
    EXPECT_EQ(r.Events,
              (std::vector<std::string>{"listening", "closing", lost, "listening", "restored"}))
        << c.Name;
    EXPECT_EQ(r.Registry.Error(), "") << c.Name;
    TRawPeer peer;
    ASSERT_TRUE(peer.Connect(path)) << c.Name;
    // Connecting alone would also succeed with somebody else's socket; taking the connection from
    // the registry's own descriptor shows that it arrived there.
    const int accepted =
        ::accept4(r.Registry.ListenFd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0) << c.Name << ": the connection went elsewhere";
    if (accepted >= 0) ::close(accepted);
  }
}

TEST_F(DdeRegistryTest, ARepairIsNoticedWithoutWaitingForTheNextAttempt) {
  const std::string dir = Dir.Path() + "/tarvex";
  const std::string path = Dir.Socket("tarvex");
  // Set by Break and closed by Repair, so it has to outlive both calls.
  int other = -1;
  struct Case {
    const char* Name;
    std::function<void()> Break;  // after the socket file is removed
    std::function<void()> Repair;
  };
  const Case cases[] = {
      {"the directory made world-writable, then closed again", [&] { ::chmod(dir.c_str(), 0777); },
       [&] { ::chmod(dir.c_str(), 0700); }},
      {"another server, which then ends", [&] { other = BindElsewhere(path); },
       [&] {
         ::close(other);
         ::unlink(path.c_str());
       }},
  };
  for (const Case& c : cases) {
    TRecordedRegistry r;
    // The next attempt is a minute away: only noticing the repair can bring the name back.
    r.Registry.SetTimes(10, 60000, 60000);
    ASSERT_TRUE(r.Registry.Register("Tarvex")) << c.Name;
    ASSERT_TRUE(std::filesystem::remove(path)) << c.Name;
    c.Break();
    ASSERT_TRUE(WaitUntil([&] { return r.Failures.size() == 1; })) << c.Name;
    EXPECT_EQ(r.Registry.RetryDelayMs(), 60000) << c.Name;
    // These 50 ms lie far inside the 60000 ms wait, so no scheduled attempt falls into them.
    WaitUntil([] { return false; }, 50);
    c.Repair();
    // WaitUntil gives up after 5000 ms, long before the scheduled attempt at 60000 ms, so a return
    // of the name comes from the repair being noticed.
    EXPECT_TRUE(WaitUntil([&] { return r.Count("restored") == 1; })) << c.Name;
    EXPECT_EQ(r.Failures.size(), 1u) << c.Name;
    r.Registry.Withdraw();
  }
}

TEST_F(DdeRegistryTest, DestroyingTheRegistryWithdrawsWithoutTelling) {
  std::vector<std::string> events;
  {
    TDdeRegistry registry({[&](int) { events.push_back("listening"); },
                           [&] { events.push_back("closing"); },
                           {},
                           {}});
    ASSERT_TRUE(registry.Register("Tarvex"));
  }
  // The destructor tells nobody, since an owner that holds the registry may itself be half
  // destroyed by then; the socket file still goes.
  EXPECT_EQ(events, (std::vector<std::string>{"listening"}));
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
}

}  // namespace
