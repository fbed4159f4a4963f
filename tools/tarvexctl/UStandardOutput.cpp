// Writes go straight to the descriptor: stdio would keep an error until some later flush and
// lose which errno it was, and the reader-gone check must see the same descriptor the writes
// use. A descriptor left non-blocking by whoever started us is waited on, not treated as a
// failure.

#include "tools/tarvexctl/UStandardOutput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/tarvexctl/Commands.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsControl(unsigned char C) {
  return C < 0x20 || C == 0x7F || (C >= 0x80 && C <= 0x9F);
}

}  // namespace

std::string EscapeControlBytes(std::string_view Text) {
  std::string shown;
  shown.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
      shown += "\r\n";
      ++i;
    } else if (IsControl(c)) {
      shown += "\\x";
      shown += kHexDigits[c >> 4];
      shown += kHexDigits[c & 0xF];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

TStandardOutput::TStandardOutput(bool Buffered)
    : FBuffered(Buffered), FTerminal(::isatty(STDOUT_FILENO) == 1) {}

TStandardOutput::~TStandardOutput() {
  Flush();
}

bool TStandardOutput::Write(std::string_view Text) {
  if (Failed()) return false;
  if (!FBuffered) return Send(Text);
  // A text that would fill the buffer on its own (a batch of records) goes out as it is,
  // after what is kept, rather than through a copy.
  if (Text.size() >= kBufferSize) return Flush() && Send(Text);
  FKept.append(Text);
  return FKept.size() < kBufferSize || Flush();
}

bool TStandardOutput::WriteShown(std::string_view Text) {
  return FTerminal ? Write(EscapeControlBytes(Text)) : Write(Text);
}

bool TStandardOutput::Flush() {
  if (Failed()) return false;
  const bool sent = Send(FKept);
  FKept.clear();
  return sent;
}

bool TStandardOutput::Send(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t wrote = ::write(STDOUT_FILENO, Bytes.data(), Bytes.size());
    if (wrote >= 0) {
      Bytes.remove_prefix(static_cast<size_t>(wrote));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
      continue;
    }
    Fail(errno);
    return false;
  }
  return true;
}

bool TStandardOutput::ReaderGone() {
  if (Failed()) return FStatus == kExitReaderGone;
  pollfd out{STDOUT_FILENO, 0, 0};
  if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0) Fail(EPIPE);
  return Failed();
}

void TStandardOutput::Fail(int Errno) {
  FKept.clear();
  if (Errno == EPIPE) {
    FStatus = kExitReaderGone;
    return;
  }
  FStatus = kExitFailed;
  Complain(std::string("standard output: ") + std::strerror(Errno));
}

int TStandardOutput::Finish(int Status) {
  Flush();
  return Failed() ? FStatus : Status;
}

void Complain(std::string_view Text) {
  std::fprintf(stderr, "tarvexctl: %.*s\n", static_cast<int>(Text.size()), Text.data());
}
