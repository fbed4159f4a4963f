// The registration of a name on its own, without conversations: what its owner is told, and
// which socket files it makes, keeps and removes.

#include "platform/dde/DdeRegistry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/dde/ServiceTestKit.h"

namespace {

// A registry whose events are written down as they come.
struct TRecordedRegistry {
  TRecordedRegistry()
      : Registry({[this](int Fd) {
                    Events.push_back("listening");
                    Fds.push_back(Fd);
                  },
                  [this] {
                    // The descriptor must still be open when its watcher is told.
                    const int fd = Registry.ListenFd();
                    Events.push_back(::fcntl(fd, F_GETFD) == -1 ? "closing (already closed)"
                                                                : "closing");
                  },
                  [this](const QString& Message) {
                    Events.push_back("failed: " + Message.toStdString());
                  }}) {}

  std::vector<std::string> Events;
  std::vector<int> Fds;
  TDdeRegistry Registry;
};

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
  EXPECT_EQ(r.Events, (std::vector<std::string>{"listening", "closing", "listening"}));
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("one")));
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("two")));
  EXPECT_EQ(r.Registry.Name(), "Two");
}

TEST_F(DdeRegistryTest, NamesThatCannotNameASocketAreRefused) {
  for (const char* name : {"", "a/b", ".", ".."}) {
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
  r.Registry.Withdraw();
  EXPECT_TRUE(std::filesystem::exists(Dir.Socket("tarvex")));
  TRawPeer peer;
  EXPECT_TRUE(peer.Connect(Dir.Socket("tarvex")));
  ::close(other);
}

TEST_F(DdeRegistryTest, DestroyingTheRegistryWithdrawsWithoutTelling) {
  std::vector<std::string> events;
  {
    TDdeRegistry registry(
        {[&](int) { events.push_back("listening"); }, [&] { events.push_back("closing"); }, {}});
    ASSERT_TRUE(registry.Register("Tarvex"));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"listening"}));
  EXPECT_FALSE(std::filesystem::exists(Dir.Socket("tarvex")));
}

}  // namespace
