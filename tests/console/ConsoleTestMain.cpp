// The console's service needs an event loop object; the tests run it themselves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>

int main(int argc, char** argv) {
  // A client gone mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
