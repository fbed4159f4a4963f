/*
 * Checks the bit 48 layouts of codes 131 and 161, which share a phone number and an amount and
 * differ in what a response adds: a window and voucher reference, or an expiry date and balance.
 * The decoders are called directly to show that the message type picks between two items, four
 * items and no text. Further rows cut or extend the value, and the last test goes through the full
 * listing, where bit 63 picks the decoder.
 */
#include "formats/describe/UDescribeWindowBalance.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "formats/describe/UAFormatISO8583utils.h"
#include "tests/support/TestMessages.h"

namespace {

using Decoder = std::string (*)(const TAFormatISO8583&);

// The numbers after the fields are 1-based end positions. Both longer values start with this text,
// so the first two items of their decodings are the same.
const std::string kPhoneAmount =
    "0812345678901"
    "000000050000";  // 1..13, 14..25
const std::string kWindowVoucher = kPhoneAmount +
                                   "20261217"
                                   "VREF000000000001";  // ..33, ..49
const std::string kExpiryBalance = kPhoneAmount +
                                   "20270101"
                                   "000000150000";  // ..33, ..45

// Only bit 48 is set, so these layouts are shown to need neither the processing code in bit 3 nor
// the code in bit 63.
std::string Decode(Decoder Describe, const std::string& Type, const std::string& Value) {
  return Describe(*MakeMessage(Type, {{48, Value}}));
}

// Requests and reversals get the full-length value on purpose: the two items must come from the
// message type and not from the length. Types such as 0220 or 0420 give the empty text even though
// the value could be decoded.
TEST(DescribeWindowBalance, LayoutByMessageType) {
  const std::string kTwoItems = "\r\n   Phonenum : [0812345678901]\r\n   Amount   : [000000050000]";
  struct Row {
    const char* Name;
    Decoder Describe;
    const char* Type;
    std::string Value;
    std::string Expected;
  };
  // The array size must be kept equal to the number of rows. Too many rows do not compile, but
  // with too few the remaining ones are zero-initialized and the loop would call a null Describe.
  const std::array<Row, 16> kRows = {{
      {"131 request", DescribePrivateData131, "0200", kWindowVoucher, kTwoItems},
      {"131 reversal", DescribePrivateData131, "0400", kWindowVoucher, kTwoItems},
      {"131 reversal response", DescribePrivateData131, "0410", kWindowVoucher, kTwoItems},
      {"131 response", DescribePrivateData131, "0210", kWindowVoucher,
       kTwoItems + "\r\n   Window   : [20261217]\r\n   V-ref    : [VREF000000000001]"},
      {"161 request", DescribePrivateData161, "0200", kExpiryBalance, kTwoItems},
      {"161 reversal", DescribePrivateData161, "0400", kExpiryBalance, kTwoItems},
      {"161 reversal response", DescribePrivateData161, "0410", kExpiryBalance, kTwoItems},
      {"161 response", DescribePrivateData161, "0210", kExpiryBalance,
       kTwoItems + "\r\n   Expired  : [20270101]\r\n   Balance  : [000000150000]"},
      {"131 advice", DescribePrivateData131, "0220", kWindowVoucher, ""},
      {"131 repeat reversal", DescribePrivateData131, "0420", kWindowVoucher, ""},
      {"131 reversal advice response", DescribePrivateData131, "0430", kWindowVoucher, ""},
      {"131 network", DescribePrivateData131, "0800", kWindowVoucher, ""},
      {"161 advice", DescribePrivateData161, "0220", kExpiryBalance, ""},
      {"161 repeat reversal", DescribePrivateData161, "0420", kExpiryBalance, ""},
      {"161 reversal advice response", DescribePrivateData161, "0430", kExpiryBalance, ""},
      {"161 network", DescribePrivateData161, "0800", kExpiryBalance, ""},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(r.Describe, r.Type, r.Value), r.Expected);
  }
}

// All rows use type 0210, the one with four items. A value that ends early shortens the item it
// ends in and leaves the later ones empty; text past the last item is dropped without a mark.
TEST(DescribeWindowBalance, ShortAndLongValues) {
  struct Row {
    const char* Name;
    Decoder Describe;
    std::string Value;
    std::string Expected;
  };
  // Cut at 40, the voucher reference keeps 34..40, seven characters. Five characters leave only a
  // partial phone number, with the other three items written empty.
  const std::array<Row, 5> kRows = {{
      {"voucher cut at 40", DescribePrivateData131, kWindowVoucher.substr(0, 40),
       "\r\n   Phonenum : [0812345678901]\r\n   Amount   : [000000050000]"
       "\r\n   Window   : [20261217]\r\n   V-ref    : [VREF000]"},
      {"text past the voucher is not shown", DescribePrivateData131, kWindowVoucher + "TRAILING",
       "\r\n   Phonenum : [0812345678901]\r\n   Amount   : [000000050000]"
       "\r\n   Window   : [20261217]\r\n   V-ref    : [VREF000000000001]"},
      {"text past the balance is not shown", DescribePrivateData161, kExpiryBalance + "XYZ",
       "\r\n   Phonenum : [0812345678901]\r\n   Amount   : [000000050000]"
       "\r\n   Expired  : [20270101]\r\n   Balance  : [000000150000]"},
      // A leading character other than "0" does not widen the phone number.
      {"phone beginning with 6", DescribePrivateData161, "6" + kExpiryBalance.substr(1),
       "\r\n   Phonenum : [6812345678901]\r\n   Amount   : [000000050000]"
       "\r\n   Expired  : [20270101]\r\n   Balance  : [000000150000]"},
      {"every item written for a short value", DescribePrivateData161, "08123",
       "\r\n   Phonenum : [08123]\r\n   Amount   : []\r\n   Expired  : []\r\n   Balance  : []"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Decode(r.Describe, "0210", r.Value), r.Expected);
  }
}

// The decoding has to follow the line of bit 48 and come before that of bit 63, although bit 63
// decides which decoder is used.
TEST(DescribeWindowBalance, ListingDecodesBit48AfterItsLine) {
  struct Row {
    const char* Code;
    std::string Value;
    std::string Decoding;
  };
  const std::array<Row, 2> kRows = {{
      {"131", kWindowVoucher,
       "\r\n   Phonenum : [0812345678901]\r\n   Amount   : [000000050000]"
       "\r\n   Window   : [20261217]\r\n   V-ref    : [VREF000000000001]"},
      {"161", kExpiryBalance,
       "\r\n   Phonenum : [0812345678901]\r\n   Amount   : [000000050000]"
       "\r\n   Expired  : [20270101]\r\n   Balance  : [000000150000]"},
  }};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Code);
    // Bit 3 adds the leading 2 of the bitmap, since the third bit of the first hex digit has the
    // value 2. The 1 and the last 2 stand for bits 48 and 63.
    const auto message = MakeMessage("0210", {{3, "170000"}, {48, r.Value}, {63, r.Code}});
    EXPECT_EQ(DescribeBits(*message),
              "ISO Header  : []\r\n"
              "MessageType : 0210\r\n"
              "Bitmap      : 2000000000010002\r\n"
              "Bits[003] = [170000]\r\n"
              "Bits[048] = [" +
                  r.Value + "]" + r.Decoding +
                  "\r\n"
                  "Bits[063] = [" +
                  r.Code +
                  "]\r\n"
                  "ISO Tailer  : []");
  }
}

}  // namespace
