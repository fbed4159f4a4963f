#pragma once
// Card data hiding for every output that is not asked to show it: the records of the capture,
// the description of tarvexctl describe, raw trace text. Lengths never change, so columns and
// length prefixes stay where they were. Standard library only.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TAFormatISO8583;

// Length bytes of a text from Pos (counted from 0).
struct TTextSpan {
  size_t Pos = 0;
  size_t Length = 0;
  friend bool operator==(const TTextSpan&, const TTextSpan&) = default;
};

// A copy of Message (same dialect, bitmap form, header, tailer, addresses, user record) whose
// card data is hidden, every length unchanged: bit 2 keeps its first 6 and last 4 characters
// with "*" between (all "*" below 13 characters); bits 35, 36, 45, 52 and 55 become all "*";
// the PAN and PIN inside bit 48 of a registration are hidden (HideRegistrationSecrets); the
// raw text goes through MaskDigitRuns. Message may be in any state, a failed parse included.
std::unique_ptr<TAFormatISO8583> MaskCardData(const TAFormatISO8583& Message);

// Whether MaskCardData may change the value of bit Bit; every other bit keeps its value.
bool MasksBit(int Bit);
// The value bit Bit (one that MasksBit) has in MaskCardData(Message): for an output that shows
// a message's bits one by one without copying the message.
std::string MaskedBit(const TAFormatISO8583& Message, int Bit);
// Turns Value, a copy of the value of bit Bit (one that MasksBit) of Message, into MaskedBit
// in place: for an output that writes the value where it shows it and masks it there.
void MaskBitInPlace(const TAFormatISO8583& Message, int Bit, std::span<char> Value);

// Bit 48 of Message with the secrets of a registration hidden and its length unchanged. Under
// bit-63 code 511 the PIN becomes all "*" and the PAN keeps its first 6 and last 4 characters
// (all "*" when shorter than 13), as bit 2 does; under code 512 the PIN after the account list
// becomes all "*". The message type is not looked at. Any other code gives bit 48 unchanged.
std::string HideRegistrationSecrets(const TAFormatISO8583& Message);

// Keeps the first 6 and last 4 digits of every run of 13 or more decimal digits and replaces
// the digits between them with "*": for raw text that could not be parsed.
std::string MaskDigitRuns(std::string_view Text);

// MaskDigitRuns for a text into which blanks were put that were never part of it (the
// capture's padding of short body lines): the bytes of Inserted are left out while runs are
// found, so digits on either side of them count as one run, and stay in place. Blanks of the
// text's own still end a run. Inserted is ascending and not overlapping; what lies beyond
// Text is ignored.
std::string MaskDigitRuns(std::string_view Text, const std::vector<TTextSpan>& Inserted);
