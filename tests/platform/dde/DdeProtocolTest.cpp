/*
 * Checks the text layer of the wire protocol without opening a socket: bytes are escaped and
 * restored, poked text is cut into lines, served lines are joined and a frame is split into its
 * fields. Two further tests settle where a service's socket lies and which names may name one. The
 * tests share no state but the process environment, which the directory test changes and puts
 * back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dde/DdeProtocol.h"

namespace {

TEST(DdeWire, EveryByteSurvivesEscapingAndNoFrameBreakStaysLiteral) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const QByteArray& escaped : {DdeWire::EscapeData(all), DdeWire::EscapeName(all)}) {
    EXPECT_FALSE(escaped.contains('\n'));
    EXPECT_FALSE(escaped.contains('\r'));
    EXPECT_FALSE(escaped.contains('\0'));
    EXPECT_EQ(DdeWire::Unescape(escaped), all);
  }
  // CR is 0x0D and LF 0x0A, so they travel as %0D and %0A. The percent sign must be escaped too,
  // or Unescape would take it for the start of an escape.
  EXPECT_EQ(DdeWire::EscapeData("Send\r\n"), "Send%0D%0A");
  EXPECT_EQ(DdeWire::EscapeData("a b%"), "a b%25");
  // Fields are separated by blanks, so a blank inside a name has to be hidden from SplitFrame;
  // data comes last in its frame and may keep its blanks.
  EXPECT_EQ(DdeWire::EscapeName("a b"), "a%20b");
}

TEST(DdeWire, MalformedEscapesAreRefused) {
  struct Case {
    const char* Name;
    QByteArray Text;
  };
  const Case cases[] = {
      {"percent at the end", "abc%"},
      {"one digit", "abc%4"},
      {"not hexadecimal", "%G0"},
      {"literal tab", "a\tb"},
      {"literal NUL", QByteArray("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_FALSE(DdeWire::Unescape(c.Text).has_value()) << c.Name;
  EXPECT_EQ(DdeWire::Unescape("%4a%4A"), "JJ");
}

TEST(DdeWire, TextSplitsIntoLinesAsAPokeDoes) {
  using L = QList<QByteArray>;
  struct Case {
    QByteArray Text;
    L Lines;
  };
  // CR, LF and CR LF each end a line, a final break adds no empty line, and the text stops at the
  // first NUL. LF CR is two breaks, so it leaves an empty line after "a".
  const Case cases[] = {
      {"", L{}},
      {"one", L{"one"}},
      {"one\r\n", L{"one"}},
      {"\r\n", L{""}},
      {"a\rb\nc\r\nd", L{"a", "b", "c", "d"}},
      {"a\n\nb", L{"a", "", "b"}},
      {"a\n\r", L{"a", ""}},
      {QByteArray("ab\0c\r\nd", 7), L{"ab"}},
      {QByteArray("\0abc", 4), L{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DdeWire::SplitLines(c.Text), c.Lines) << c.Text.toHex().data();
}

TEST(DdeWire, ServedDataIsEveryLineWithCrLfThenAZeroByte) {
  EXPECT_EQ(DdeWire::JoinLines({"Send"}), QByteArray("Send\r\n\0", 7));
  EXPECT_EQ(DdeWire::JoinLines({"a", ""}), QByteArray("a\r\n\r\n\0", 6));
  EXPECT_EQ(DdeWire::JoinLines({}), QByteArray("\0", 1));
}

TEST(DdeWire, FramesSplitAtSingleBlanksWithTheLastPartWhole) {
  using L = QList<QByteArray>;
  // With a limit of 4 the first three blanks cut and the fourth part keeps its own, the double one
  // included.
  EXPECT_EQ(DdeWire::SplitFrame("POKE item CF_TEXT a b  c", 4),
            (L{"POKE", "item", "CF_TEXT", "a b  c"}));
  EXPECT_EQ(DdeWire::SplitFrame("POKE item CF_TEXT", 4), (L{"POKE", "item", "CF_TEXT"}));
  EXPECT_EQ(DdeWire::SplitFrame("DISCONNECT", 2), (L{"DISCONNECT"}));
}

TEST(DdeWire, SocketsLiveInThePrivateDirectoryUnderTheLowerCaseName) {
  const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", "/run/user/42");
  EXPECT_EQ(DdeWire::SocketPath("TarVex"), "/run/user/42/tarvex/tarvex");
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DdeWire::SocketDirectory(), QStringLiteral("/tmp/tarvex-%1").arg(getuid()));
  // Only an absolute path counts; anything else is ignored as if unset.
  const QString fallback = QStringLiteral("/tmp/tarvex-%1").arg(getuid());
  struct Case {
    const char* Value;
    QString Directory;
  };
  const Case cases[] = {
      {"/run/user/42/", "/run/user/42//tarvex"},
      {"", fallback},
      {"run/user/42", fallback},
      {"./run", fallback},
      {"../run", fallback},
      {"~/run", fallback},
  };
  for (const Case& c : cases) {
    qputenv("XDG_RUNTIME_DIR", c.Value);
    EXPECT_EQ(DdeWire::SocketDirectory(), c.Directory) << c.Value;
  }
  // qgetenv gives a null array for an unset variable and an empty one for an empty value, so both
  // states are put back as they were.
  if (old.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", old);
}

TEST(DdeWire, OnlyANameThatStaysInsideThePrivateDirectoryNamesASocket) {
  struct Case {
    QString Name;
    QString Error;
  };
  // Three dots or a leading dot make ordinary file names; "." and ".." lead to directories, a
  // slash leads elsewhere, and a NUL would cut the path short in a system call.
  const Case cases[] = {
      {"Tarvex", ""},
      {"Other.Name", ""},
      {"...", ""},
      {".hidden", ""},
      {"with blank", ""},
      {"", "service name '' cannot name a socket"},
      {".", "service name '.' cannot name a socket"},
      {"..", "service name '..' cannot name a socket"},
      {"a/b", "service name 'a/b' cannot name a socket"},
      {"/", "service name '/' cannot name a socket"},
      {"../tarvex", "service name '../tarvex' cannot name a socket"},
      {QString("a") + QChar(0) + "b",
       QString("service name 'a") + QChar(0) + "b' cannot name a socket"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DdeWire::ServiceNameError(c.Name), c.Error) << c.Name.toStdString();
}

}  // namespace
