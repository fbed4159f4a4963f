// Escaping keeps every frame a single line of printable text, so the framing is nothing more
// than "read to LF": no length prefixes to count by hand, and a frame can never be taken for
// part of another.

#include "platform/dde/DdeProtocol.h"

#include <unistd.h>

#include <cstring>

#include "platform/IntConv.h"

namespace DdeWire {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Given by the service when asked to register such a name and by the client asked to reach one.
constexpr char kBadServiceName[] = "service name '%1' cannot name a socket";

QByteArray Escape(const QByteArray& Text, bool EscapeBlank) {
  QByteArray out;
  out.reserve(Text.size());
  for (char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '%' || (EscapeBlank && c == ' ')) {
      out += '%';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QByteArray EscapeData(const QByteArray& Data) {
  return Escape(Data, false);
}
QByteArray EscapeName(const QByteArray& Name) {
  return Escape(Name, true);
}

std::optional<QByteArray> Unescape(const QByteArray& Text) {
  // Every field of every frame comes through here, so the common case, a field with nothing
  // escaped, hands back the caller's bytes shared rather than copied; the rest writes into a
  // buffer sized once. Appending a character at a time was most of the service's cost a poke.
  const char* in = Text.constData();
  const qsizetype size = Text.size();
  qsizetype first = 0;
  while (first < size && in[first] != '%') {
    if (static_cast<unsigned char>(in[first]) < 0x20) return std::nullopt;
    ++first;
  }
  if (first == size) return Text;
  QByteArray out(size, Qt::Uninitialized);
  char* to = out.data();
  std::memcpy(to, in, static_cast<size_t>(first));
  qsizetype n = first;
  for (qsizetype i = first; i < size; ++i) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '%') {
      to[n++] = c;
      continue;
    }
    if (i + 2 >= size) return std::nullopt;
    const int high = HexDigit(in[i + 1]);
    const int low = HexDigit(in[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    to[n++] = static_cast<char>(high * 16 + low);
    i += 2;
  }
  out.truncate(n);
  return out;
}

QList<QByteArray> SplitFrame(const QByteArray& Frame, int MaxParts) {
  QList<QByteArray> parts;
  parts.reserve(MaxParts);
  qsizetype start = 0;
  while (parts.size() + 1 < MaxParts) {
    const qsizetype blank = Frame.indexOf(' ', start);
    if (blank < 0) break;
    parts.append(Frame.mid(start, blank - start));
    start = blank + 1;
  }
  parts.append(Frame.mid(start));
  return parts;
}

QList<QByteArray> SplitLines(const QByteArray& Text) {
  QList<QByteArray> lines;
  const qsizetype nul = Text.indexOf('\0');
  const qsizetype end = nul < 0 ? Text.size() : nul;
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < end) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.append(Text.mid(start, i - start));
      if (c == '\r' && i + 1 < end && Text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < end) lines.append(Text.mid(start, end - start));
  return lines;
}

QByteArray JoinLines(const QList<QByteArray>& Lines) {
  QByteArray out;
  for (const QByteArray& line : Lines) {
    out += line;
    out += "\r\n";
  }
  out += '\0';
  return out;
}

QString SocketDirectory() {
  // The base-directory convention: a relative value is invalid and must be ignored. Used as it
  // is, it would name a different place in every working directory, and the client's socket
  // class would even look for it under the temporary directory instead.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/')) return QString::fromLocal8Bit(runtime) + QStringLiteral("/tarvex");
  return QStringLiteral("/tmp/tarvex-%1").arg(getuid());
}

QString SocketPath(const QString& Service) {
  return SocketDirectory() + QLatin1Char('/') + Service.toLower();
}

QString ServiceNameError(const QString& Service) {
  // A name is one file in the private directory: anything that would step out of it, or name
  // the directory itself, is refused before any path is made from it.
  if (Service.isEmpty() || Service.contains(QLatin1Char('/')) || Service.contains(QChar(0)) ||
      Service == QLatin1String(".") || Service == QLatin1String(".."))
    return QString::fromLatin1(kBadServiceName).arg(Service);
  return {};
}

}  // namespace DdeWire
