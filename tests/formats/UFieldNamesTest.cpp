// The reader's names of data elements, message types and response codes, against the public
// 1987 descriptions written out by hand.

#include "formats/UFieldNames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// A bit number and the exact name expected for it, empty for a number outside 1 to 128. The number
// is signed so that -1 can be asked too.
struct BitCase {
  int Bit;
  std::string_view Name;
};

// Names are compared whole, so a changed comma or capital fails. Bits 64 and 128 share one name
// and can't tell the two halves apart; 65 does that. A table shifted by one entry would show where
// 111 passes to 112 and 119 to 120.
TEST(FieldNames, DataElements) {
  const BitCase cases[] = {
      // the ends of the table and of the primary bitmap
      {1, "Bitmap, secondary"},
      {64, "Message authentication code"},
      {65, "Bitmap, tertiary"},
      {128, "Message authentication code"},
      // the ones a trace shows most
      {2, "Primary account number"},
      {3, "Processing code"},
      {4, "Amount, transaction"},
      {7, "Transmission date and time"},
      {11, "System trace audit number"},
      {12, "Time, local transaction"},
      {13, "Date, local transaction"},
      {14, "Date, expiration"},
      {18, "Merchant type"},
      {22, "Point of service entry mode"},
      {32, "Acquiring institution identification code"},
      {35, "Track 2 data"},
      {37, "Retrieval reference number"},
      {38, "Authorization identification response"},
      {39, "Response code"},
      {41, "Card acceptor terminal identification"},
      {42, "Card acceptor identification code"},
      {43, "Card acceptor name/location"},
      {48, "Additional data - private"},
      {49, "Currency code, transaction"},
      {52, "Personal identification number data"},
      {54, "Additional amounts"},
      {70, "Network management information code"},
      {90, "Original data elements"},
      {95, "Replacement amounts"},
      {100, "Receiving institution identification code"},
      {102, "Account identification 1"},
      {103, "Account identification 2"},
      {104, "Transaction description"},
      // reserved ranges, at their edges
      {55, "Reserved ISO"},
      {57, "Reserved national"},
      {63, "Reserved private"},
      {105, "Reserved ISO"},
      {111, "Reserved ISO"},
      {112, "Reserved national"},
      {119, "Reserved national"},
      {120, "Reserved private"},
      {127, "Reserved private"},
      // no such bit
      {0, ""},
      {129, ""},
      {-1, ""},
  };
  for (const BitCase& c : cases) EXPECT_EQ(DataElementName(c.Bit), c.Name) << "bit " << c.Bit;
}

// Covers the bits the sampled table leaves out, such as 5 and 66, but asks for no particular name.
TEST(FieldNames, EveryBitHasAName) {
  for (int bit = 1; bit <= 128; ++bit) EXPECT_FALSE(DataElementName(bit).empty()) << bit;
}

// Serves both message types and response codes. The text is taken as it stands, so its length and
// blanks count, and an empty meaning says it is no known code.
struct TextCase {
  std::string_view Text;
  std::string_view Meaning;
};

// The digits after the leading 0 each add a part. In 0225 the first 2 gives "Financial
// transaction", the second "advice" and the 5 "other repeat" behind a comma; origin 0, as in 0220,
// adds nothing. One digit without a meaning empties the whole answer: 0206 fails on its last digit
// although 0200 is known.
TEST(FieldNames, MessageTypes) {
  const TextCase cases[] = {
      // every class with its request
      {"0100", "Authorization request"},
      {"0200", "Financial transaction request"},
      {"0300", "File update request"},
      {"0400", "Reversal request"},
      {"0500", "Reconciliation control request"},
      {"0600", "Administrative request"},
      {"0700", "Fee collection request"},
      {"0800", "Network management request"},
      {"0900", "Reserved by ISO request"},
      // every function
      {"0210", "Financial transaction response"},
      {"0220", "Financial transaction advice"},
      {"0230", "Financial transaction advice response"},
      {"0240", "Financial transaction notification"},
      {"0250", "Financial transaction notification acknowledgement"},
      {"0280", "Financial transaction response acknowledgement"},
      {"0290", "Financial transaction negative acknowledgement"},
      {"0810", "Network management response"},
      {"0420", "Reversal advice"},
      {"0430", "Reversal advice response"},
      // origins other than the acquirer
      {"0401", "Reversal request, acquirer repeat"},
      {"0122", "Authorization advice, card issuer"},
      {"0123", "Authorization advice, card issuer repeat"},
      {"0224", "Financial transaction advice, other"},
      {"0225", "Financial transaction advice, other repeat"},
      // nothing the standard names
      {"0000", ""},
      {"0260", ""},
      {"0270", ""},
      {"0206", ""},
      {"1200", ""},
      {"2100", ""},
      {"021", ""},
      {"02100", ""},
      {"02x0", ""},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(MessageTypeMeaning(c.Text), c.Meaning) << c.Text;
}

// The text must be exactly two digits: "5" is not padded to "05" and "005" is not cut. Reserved
// codes still answer with their use, so 45 and 99 are not empty.
TEST(FieldNames, ResponseCodes) {
  const TextCase cases[] = {
      {"00", "approved"},
      {"01", "refer to card issuer"},
      {"03", "invalid merchant"},
      {"04", "pick-up card"},
      {"05", "do not honour"},
      {"06", "error"},
      {"12", "invalid transaction"},
      {"13", "invalid amount"},
      {"14", "invalid card number (no such number)"},
      {"30", "format error"},
      {"41", "lost card, pick-up"},
      {"43", "stolen card, pick-up"},
      {"45", "reserved for ISO use"},
      {"51", "not sufficient funds"},
      {"54", "expired card"},
      {"55", "incorrect personal identification number"},
      {"57", "transaction not permitted to cardholder"},
      {"61", "exceeds withdrawal amount limit"},
      {"68", "response received too late"},
      {"75", "allowable number of PIN tries exceeded"},
      {"76", "reserved for private use"},
      {"89", "reserved for private use"},
      {"91", "issuer or switch is inoperative"},
      {"94", "duplicate transmission"},
      {"96", "system malfunction"},
      {"99", "reserved for national use"},
      // not a code
      {"5", ""},
      {"005", ""},
      {"0A", ""},
      {" 0", ""},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ResponseCodeMeaning(c.Text), c.Meaning) << c.Text;
}

TEST(FieldNames, EveryResponseCodeHasAMeaning) {
  for (int code = 0; code <= 99; ++code) {
    // The braces make a two-character string, tens first: 7 gives "07" and 42 gives "42". The sums
    // are int, and braces refuse to narrow them to char without the casts.
    const std::string text{static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
    EXPECT_FALSE(ResponseCodeMeaning(text).empty()) << text;
  }
}

}  // namespace

namespace {

// A bit, the value it carries and the note expected for the pair.
struct NoteCase {
  int Bit;
  std::string_view Value;
  std::string_view Note;
};

// The note is the bit's name; bit 39 adds a colon and the meaning when its value is a known code.
// "A1" and the empty value get the name alone, without a colon left hanging. Bit 129 has no name,
// so its note stays empty even with a value.
TEST(FieldNames, BitNotes) {
  const NoteCase cases[] = {
      {11, "000001", "System trace audit number"},
      {2, "4111111111111111", "Primary account number"},
      {39, "05", "Response code: do not honour"},
      {39, "00", "Response code: approved"},
      {39, "A1", "Response code"},
      {39, "", "Response code"},
      {129, "x", ""},
  };
  for (const NoteCase& c : cases) EXPECT_EQ(BitNote(c.Bit, c.Value), c.Note) << c.Bit;
}

}  // namespace
