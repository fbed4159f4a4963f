#pragma once
// Builds messages for tests from the bits they should hold, the way a peer would put them on
// the wire, so that a test reads as the message it checks.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/UAFormatISO8583.h"

struct TestBit {
  int Bit;
  std::string Value;
};

// The wire text of a message: Header (as given), MessageType, the hexadecimal bitmap of the
// given bits (bit 1 added when a bit above 64 is present), and each value behind the length
// prefix that the specified table of Dialect asks for (SpecifiedFieldLengths, not GetFieldSpec:
// a wrong row in the library must make its tests fail, not build their messages to match).
// Fixed-length values are written as given.
std::string WireText(const std::string& MessageType, std::initializer_list<TestBit> Bits,
                     uint8_t Dialect = 1, const std::string& Header = {},
                     const std::string& Tailer = {});
std::string WireText(const std::string& MessageType, const std::vector<TestBit>& Bits,
                     uint8_t Dialect = 1, const std::string& Header = {},
                     const std::string& Tailer = {});

// A raw literal written with plain line breaks, turned into the CR LF text the programs write:
// golden texts stay readable.
std::string Crlf(std::string_view Text);

// CreateFromData of WireText(...).
std::unique_ptr<TAFormatISO8583> MakeMessage(const std::string& MessageType,
                                             std::initializer_list<TestBit> Bits,
                                             uint8_t Dialect = 1);
