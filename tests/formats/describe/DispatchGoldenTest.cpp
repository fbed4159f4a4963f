// The dispatch of bit 48 (by the code in bit 63, or by dialect 4) and of bit 90, checked end
// to end: each row is a message and the whole listing it must give, written out by hand from
// the decoder layouts. No expectation here is produced by a decoder, so a code routed to the
// wrong decoder, or a decoder answering for a code it does not own, turns a row red. Rows are
// chosen where neighbouring decoders differ: 152 against 11 on an approved 0410, 131 against
// 161 (and 141, 151, 121) on a 0210, 132 against 162 on an approved inquiry answer, dialect 4's
// fallback to 122, codes that the table does not list, and bit 90 under codes 0, 66 and others.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UAFormatISO8583utils.h"
#include "tests/support/TestMessages.h"

namespace {

// Marks a bit the message does not carry at all. An empty string is another case: the bit is then
// present and listed as "[]". Under dialect 4 a missing bit 63 sends bit 48 to 122, and so does an
// empty bit 48 even with code 11.
constexpr auto kNone = std::nullopt;

// One message and its listing. Rows are filled by position and the five optional values share a
// type, so two swapped ones would still compile; they stand in ascending order of their bits. A
// member added in the middle would shift the values behind it in the existing rows.
struct Row {
  // Names the case in a failure, since many rows share the same bit 48.
  const char* Name;
  // Used to write the text and again to parse it. It also steers the decoding: with the same type,
  // bit 3 and bit 48 and no bit 63, dialect 4 lists the items of 122, while dialects 1 and 3 list
  // none.
  uint8_t Dialect;
  // Joined with the first two digits of bit 3, this gives the keys named in the table: 0410 with
  // 180000 is 41018, and 0210 with 380000 is 21038. One code can have several layouts: 132 lists a
  // name under 21038, but goes from the bill reference straight to the amount for 0200 with
  // 180000.
  const char* Type;
  // Absent in the 511, 512 and 521 rows, whose layouts come out without it.
  std::optional<std::string> Processing;   // bit 3
  // "00" in the 0210 and 0410 rows and absent in the others, 0610 among them.
  std::optional<std::string> Response;     // bit 39
  // Nothing separates the items inside the value. Layouts cut it by width, so one text fits
  // several of them, and just the labels and the cuts tell which one was used.
  std::optional<std::string> PrivateData;  // bit 48
  // Kept as text because its reading is under test: " 11 " and "0x0B" both mean 11, and "abc"
  // counts as 0. The Bits[063] line still shows the characters as sent, blanks included.
  std::optional<std::string> Code;         // bit 63
  // Bit 90 lies in the second half, so these rows expect a bitmap of 32 digits that starts with 8
  // for bit 1. Digit 23 stands for bits 89 to 92 and is 4 (0100).
  std::optional<std::string> Original;     // bit 90
  // The bitmap is worked out by hand too: bits 3, 39, 48 and 63 fall in digits 1, 10, 12 and 16
  // with the values 2, 2, 1 and 2, which gives 2000000002010002. The raw string opens right before
  // "ISO Header" and closes right after the last bracket, because a line break at either end would
  // be compared as well.
  const char* Listing;                     // the whole DescribeBits text, "\n" for CR LF
};

// Takes a table through the whole path: bits to wire text, wire text to parsed message, message to
// listing. The bit list and the message are made anew for each row, so nothing of one row reaches
// the next. A mismatch is recorded and the loop goes on, so one run can show several wrong rows.
void Check(const std::vector<Row>& Rows) {
  for (const Row& r : Rows) {
    // Lasts until the end of the loop body, so the name is attached to failures of this row and
    // gone before the next.
    SCOPED_TRACE(r.Name);
    // Filled in ascending bit order, the order in which values follow the bitmap in an ISO 8583
    // text.
    std::vector<TestBit> bits;
    if (r.Processing) bits.push_back({3, *r.Processing});
    if (r.Response) bits.push_back({39, *r.Response});
    // This asks whether a value was given, not whether it has characters. A row with "" therefore
    // still sends bit 48, with length zero; a test for empty text would turn it into a row without
    // the bit and lose the "Bits[048] = []" line.
    if (r.PrivateData) bits.push_back({48, *r.PrivateData});
    if (r.Code) bits.push_back({63, *r.Code});
    if (r.Original) bits.push_back({90, *r.Original});
    // Parsing a text instead of setting the bits makes field lengths part of the check: under
    // dialect 1, kBills52 travels behind the prefix 052. Writer and parser need the same dialect,
    // or the parser would cut the fields by other widths.
    const auto message =
        TAFormatISO8583::CreateFromData(WireText(r.Type, bits, r.Dialect), r.Dialect);
    // The items of bit 48 are listed above the Bits[063] line, so the code has to be known before
    // bit 63 gets its turn. Crlf is applied to the expected text alone, so a listing with bare
    // line feeds fails.
    EXPECT_EQ(DescribeBits(*message), Crlf(r.Listing));
  }
}

// Two bills of 23 characters (reference 11, amount 12), a location code and a response code:
// the reversal response of a bill payment. Without the last two characters, 50 in all.
const std::string kBills52 =
    "R0000000001000000010000"
    "R0000000002000000020000"
    "JKT1"
    "00";
// Two bills take 46 characters, so 4 are left here and 6 in kBills52. For 152 the 4 are cut off as
// the location code, and the 46 before them split evenly into bills. With 52, or with 50 under
// code 11, the list takes the whole value: characters 1-13 are listed as the phone, 14-24 as the
// first reference ("0000010000R") and 25-36 as its amount. The second amount then gets what is
// left, "KT100" of 52 characters or "KT1" of 50.
const std::string kBills50 = kBills52.substr(0, 50);

// Phone 1-13, amount 14-25, then 8 characters (26-33) and 16 more (34-49).
const std::string kPhoneAmount =
    "0812345678901"
    "000000050000"
    "20261217"
    "VREF000000000001";

// Phone 1-13, bill reference 14-24, name 25-54, amount 55-66, region 67-68, due date 69-76.
const std::string kBillDue =
    "0812345678901"
    "12345678901"
    "BUDI SANTOSO                  "
    "000000123456"
    "JK"
    "20261231";

// MSISDN 1-13, customer number 14-29, customer name 30-59, bill 60-71, cheque 72-91.
const std::string kCustomer =
    "0812345678901"
    "5300001234567890"
    "BUDI SANTOSO                  "
    "000000250000"
    "CHQ00000000000000001";

// A phone number and one bill.
const std::string kPhoneBill =
    "0812345678901"
    "R0000000001"
    "000000010000";

// Rows in a group keep the value and change the code, so a difference in the items comes from the
// dispatch. The 49 characters of kPhoneAmount show it: all five codes agree on 1-25, then 131
// takes 26-33 as a window and 34-49 as a reference, 161 stops its balance at 45 ("VREF00000000"),
// 151 takes 26-49 as one filler, and 121 finds nothing left for its MRP. Of the 76 characters of
// kBillDue, 132 and 142 leave the last 8 unlisted, while 162 shows them as the due date.
TEST(DescribeBits, PrivateDataDispatch) {
  // A code that is present but unknown, or no number, blocks dialect 4's fallback as long as bit
  // 48 has characters: "999" and "abc" list no items. The row with 132 under dialect 4 shows that
  // a known code wins, by cutting a value laid out for 122: 13 characters of phone, 11 of bill
  // reference ("53000012345"), 12 of amount ("67890BUDI SA") and 2 of region ("NT"). An answer
  // from 122 would have shown the customer number whole.
  Check({
      // ---- 152 against 11: approved reversal response (key 41018)
      {"152, six characters after two bills: the list of all 52, nothing after it", 1, "0410",
       "180000", "00", kBills52, "152", kNone,
       R"(ISO Header  : []
MessageType : 0410
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [R0000000001000000010000R0000000002000000020000JKT100]
   PhoneNum : [R000000000100]
 BillRef[1] : [0000010000R]
 BillAmt[1] : [000000000200]
 BillRef[2] : [0000020000J]
 BillAmt[2] : [KT100]
Bits[063] = [152]
ISO Tailer  : [])"},
      {"11, six characters after two bills: location and response code follow the list", 1, "0410",
       "180000", "00", kBills52, "11", kNone,
       R"(ISO Header  : []
MessageType : 0410
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [R0000000001000000010000R0000000002000000020000JKT100]
   PhoneNum : [R000000000100]
 BillRef[1] : [0000010000R]
 BillAmt[1] : [000000000200]
 BillRef[2] : [0000020000J]
 BillAmt[2] : [KT100]
   Loc-Code : [JKT1]
   RespCode : [00]
Bits[063] = [11]
ISO Tailer  : [])"},
      {"152, four characters after two bills: the location code is cut off the list", 1, "0410",
       "180000", "00", kBills50, "152", kNone,
       R"(ISO Header  : []
MessageType : 0410
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [R0000000001000000010000R0000000002000000020000JKT1]
 BillRef[1] : [R0000000001]
 BillAmt[1] : [000000010000]
 BillRef[2] : [R0000000002]
 BillAmt[2] : [000000020000]
   Loc-Code : [JKT1]
Bits[063] = [152]
ISO Tailer  : [])"},
      {"11, four characters after two bills: the list of all 50 only", 1, "0410", "180000", "00",
       kBills50, "11", kNone,
       R"(ISO Header  : []
MessageType : 0410
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [R0000000001000000010000R0000000002000000020000JKT1]
   PhoneNum : [R000000000100]
 BillRef[1] : [0000010000R]
 BillAmt[1] : [000000000200]
 BillRef[2] : [0000020000J]
 BillAmt[2] : [KT1]
Bits[063] = [11]
ISO Tailer  : [])"},

      // ---- 131 against 161, 141, 151 and 121: purchase response (message type 0210)
      {"131: window and voucher reference", 1, "0210", "180000", "00", kPhoneAmount, "131", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [081234567890100000005000020261217VREF000000000001]
   Phonenum : [0812345678901]
   Amount   : [000000050000]
   Window   : [20261217]
   V-ref    : [VREF000000000001]
Bits[063] = [131]
ISO Tailer  : [])"},
      {"161: expiry and balance", 1, "0210", "180000", "00", kPhoneAmount, "161", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [081234567890100000005000020261217VREF000000000001]
   Phonenum : [0812345678901]
   Amount   : [000000050000]
   Expired  : [20261217]
   Balance  : [VREF00000000]
Bits[063] = [161]
ISO Tailer  : [])"},
      {"141: filler and voucher reference", 1, "0210", "180000", "00", kPhoneAmount, "141", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [081234567890100000005000020261217VREF000000000001]
   Phonenum : [0812345678901]
   Amount   : [000000050000]
   Filler   : [20261217]
   V-ref    : [VREF000000000001]
Bits[063] = [141]
ISO Tailer  : [])"},
      {"151: one filler of 24", 1, "0210", "180000", "00", kPhoneAmount, "151", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [081234567890100000005000020261217VREF000000000001]
   Phonenum : [0812345678901]
   Amount   : [000000050000]
   Filler   : [20261217VREF000000000001]
Bits[063] = [151]
ISO Tailer  : [])"},
      {"121: window, voucher serial and an empty MRP (key 21018)", 1, "0210", "180000", "00",
       kPhoneAmount, "121", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [180000]
Bits[039] = [00]
Bits[048] = [081234567890100000005000020261217VREF000000000001]
   PhoneNum : [0812345678901]
     Amount : [000000050000]
     Window : [20261217]
   V-Serial : [VREF000000000001]
        MRP : []
Bits[063] = [121]
ISO Tailer  : [])"},

      // ---- 132 against 162 (and 142): approved inquiry answer (key 21038)
      {"132: no due date", 1, "0210", "380000", "00", kBillDue, "132", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [380000]
Bits[039] = [00]
Bits[048] = [081234567890112345678901BUDI SANTOSO                  000000123456JK20261231]
   Phonenum : [0812345678901]
   BillRef  : [12345678901]
   Nama     : [BUDI SANTOSO                  ]
   Amount   : [000000123456]
   Region   : [JK]
Bits[063] = [132]
ISO Tailer  : [])"},
      {"142 shares the decoder of 132", 1, "0210", "380000", "00", kBillDue, "142", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [380000]
Bits[039] = [00]
Bits[048] = [081234567890112345678901BUDI SANTOSO                  000000123456JK20261231]
   Phonenum : [0812345678901]
   BillRef  : [12345678901]
   Nama     : [BUDI SANTOSO                  ]
   Amount   : [000000123456]
   Region   : [JK]
Bits[063] = [142]
ISO Tailer  : [])"},
      {"162: the due date closes the layout", 1, "0210", "380000", "00", kBillDue, "162", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [380000]
Bits[039] = [00]
Bits[048] = [081234567890112345678901BUDI SANTOSO                  000000123456JK20261231]
   Phonenum : [0812345678901]
   BillRef  : [12345678901]
   Nama     : [BUDI SANTOSO                  ]
   Amount   : [000000123456]
   Region   : [JK]
   DueDate  : [20261231]
Bits[063] = [162]
ISO Tailer  : [])"},

      // ---- dialect 4's fallback to 122, and where it does not apply
      {"no code under dialect 4: 122", 4, "0200", "180000", kNone, kCustomer, kNone, kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010000
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
      MSISDN: [0812345678901]
  Nomor PLGN: [5300001234567890]
   Nama PLGN: [BUDI SANTOSO                  ]
     Tagihan: [000000250000]
      Cheque: [CHQ00000000000000001]
ISO Tailer  : [])"},
      {"code 122 under dialect 1: the same decoding", 1, "0200", "180000", kNone, kCustomer, "122",
       kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
      MSISDN: [0812345678901]
  Nomor PLGN: [5300001234567890]
   Nama PLGN: [BUDI SANTOSO                  ]
     Tagihan: [000000250000]
      Cheque: [CHQ00000000000000001]
Bits[063] = [122]
ISO Tailer  : [])"},
      {"no code under dialect 1: nothing", 1, "0200", "180000", kNone, kCustomer, kNone, kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010000
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
ISO Tailer  : [])"},
      {"no code under dialect 3: nothing", 3, "0200", "180000", kNone, kCustomer, kNone, kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010000
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
ISO Tailer  : [])"},
      {"code 132 under dialect 4: 132's layout, not 122", 4, "0200", "180000", kNone, kCustomer,
       "132", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
   Phonenum : [0812345678901]
   BillRef  : [53000012345]
   Amount   : [67890BUDI SA]
   Region   : [NT]
Bits[063] = [132]
ISO Tailer  : [])"},
      {"unknown code under dialect 4: no fallback", 4, "0200", "180000", kNone, kCustomer, "999",
       kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
Bits[063] = [999]
ISO Tailer  : [])"},
      {"code that is not a number under dialect 4: code 0, no fallback", 4, "0200", "180000", kNone,
       kCustomer, "abc", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [08123456789015300001234567890BUDI SANTOSO                  000000250000CHQ00000000000000001]
Bits[063] = [abc]
ISO Tailer  : [])"},
      {"empty value with a code under dialect 4: 122 with empty items", 4, "0200", "180000", kNone,
       "", "11", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = []
      MSISDN: []
  Nomor PLGN: []
   Nama PLGN: []
     Tagihan: []
      Cheque: []
Bits[063] = [11]
ISO Tailer  : [])"},
      {"empty value without code under dialect 4: 122 with empty items", 4, "0200", "180000", kNone,
       "", kNone, kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010000
Bits[003] = [180000]
Bits[048] = []
      MSISDN: []
  Nomor PLGN: []
   Nama PLGN: []
     Tagihan: []
      Cheque: []
ISO Tailer  : [])"},
      {"empty value with a code under dialect 1: nothing", 1, "0200", "180000", kNone, "", "11",
       kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = []
Bits[063] = [11]
ISO Tailer  : [])"},

      // ---- how bit 63 is read, and codes that the table does not list
      {"code 11", 1, "0200", "180000", kNone, kPhoneBill, "11", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
   PhoneNum : [0812345678901]
 BillRef[1] : [R0000000001]
 BillAmt[1] : [000000010000]
Bits[063] = [11]
ISO Tailer  : [])"},
      {"code with blanks around it", 1, "0200", "180000", kNone, kPhoneBill, " 11 ", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
   PhoneNum : [0812345678901]
 BillRef[1] : [R0000000001]
 BillAmt[1] : [000000010000]
Bits[063] = [ 11 ]
ISO Tailer  : [])"},
      {"hexadecimal code", 1, "0200", "180000", kNone, kPhoneBill, "0x0B", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
   PhoneNum : [0812345678901]
 BillRef[1] : [R0000000001]
 BillAmt[1] : [000000010000]
Bits[063] = [0x0B]
ISO Tailer  : [])"},
      {"152 on a payment request reads like 11", 1, "0200", "180000", kNone, kPhoneBill, "152",
       kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
   PhoneNum : [0812345678901]
 BillRef[1] : [R0000000001]
 BillAmt[1] : [000000010000]
Bits[063] = [152]
ISO Tailer  : [])"},
      {"code that is not a number", 1, "0200", "180000", kNone, kPhoneBill, "11a", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
Bits[063] = [11a]
ISO Tailer  : [])"},
      {"unknown code 999", 1, "0200", "180000", kNone, kPhoneBill, "999", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
Bits[063] = [999]
ISO Tailer  : [])"},
      {"unknown code 143 between two known ones", 1, "0200", "180000", kNone, kPhoneBill, "143",
       kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
Bits[063] = [143]
ISO Tailer  : [])"},
      {"code 0", 1, "0200", "180000", kNone, kPhoneBill, "0", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [0812345678901R0000000001000000010000]
Bits[063] = [0]
ISO Tailer  : [])"},
  });
}

// One row for each code the table does not cover above, in a context where its decoder writes
// a layout no other decoder writes.
TEST(DescribeBits, EveryCodeReachesItsDecoder) {
  Check({
      {"66: 14-character phone, 8-character amount", 1, "0200", "570000", kNone,
       "08123456789012"
       "00050000"
       "01",
       "66", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [570000]
Bits[048] = [081234567890120005000001]
   PhoneNum : [08123456789012]
     Amount : [00050000]
        MRP : [01]
Bits[063] = [66]
ISO Tailer  : [])"},
      {"121: MRP and a remainder", 1, "0200", "180000", kNone,
       "0812345678901"
       "000000050000"
       "01"
       "EXTRA",
       "121", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 2000000000010002
Bits[003] = [180000]
Bits[048] = [081234567890100000005000001EXTRA]
   PhoneNum : [0812345678901]
     Amount : [000000050000]
        MRP : [01]
        ??? : [EXTRA]
Bits[063] = [121]
ISO Tailer  : [])"},
      {"300: name, address and printed line", 1, "0210", "210000", "00",
       "BUDI SANTOSO        "
       "JL MERDEKA 10 JAKARTA PUSAT             "
       "01",
       "300", kNone,
       R"(ISO Header  : []
MessageType : 0210
Bitmap      : 2000000002010002
Bits[003] = [210000]
Bits[039] = [00]
Bits[048] = [BUDI SANTOSO        JL MERDEKA 10 JAKARTA PUSAT             01]
       nama : [BUDI SANTOSO        ]
     alamat : [JL MERDEKA 10 JAKARTA PUSAT             ]
baris cetak : [01]
Bits[063] = [300]
ISO Tailer  : [])"},
      {"511: card registration with one child", 1, "0600", kNone, kNone,
       "REG1"
       "01"
       "601234567890123456"
       "0812345678901"
       "10"
       "02"
       "123456"
       "1"
       "0812000000001",
       "511", kNone,
       R"(ISO Header  : []
MessageType : 0600
Bitmap      : 0000000000010002
Bits[048] = [REG1016012345678901234560812345678901100212345610812000000001]
    RegCode : [REG1]
    RegStat : [01]
        PAN : [601234567890123456]
     MSISDN : [0812345678901]
    AccType : [10]
   CustType : [02]
        PIN : [******]
   ChildNum : [1]
  childs[1] : [0812000000001]
Bits[063] = [511]
ISO Tailer  : [])"},
      {"512: account registration with one account", 1, "0610", kNone, kNone,
       "REG2"
       "00"
       "0812345678901"
       "1"
       "1234567890123456789012"
       "1"
       "SV"
       "654321",
       "512", kNone,
       R"(ISO Header  : []
MessageType : 0610
Bitmap      : 0000000000010002
Bits[048] = [REG2000812345678901112345678901234567890121SV654321]
    RegCode : [REG2]
    RegStat : [00]
     MSISDN : [0812345678901]
AccountsNum : [1]
 account[1] : [1234567890123456789012]
    Default : [1]
    Service : [SV]
        PIN : [******]
Bits[063] = [512]
ISO Tailer  : [])"},
      {"521: SMS record", 1, "0200", kNone, kNone,
       "I"
       "014"
       "08123456789012"
       "01"
       "RESERVED-AREA-000000"
       "HALO",
       "521", kNone,
       R"(ISO Header  : []
MessageType : 0200
Bitmap      : 0000000000010002
Bits[048] = [I0140812345678901201RESERVED-AREA-000000HALO]
   Direction: [I]
    BankCode: [014]
      MSISDN: [08123456789012]
     IODCode: [01]
    reserved: [RESERVED-AREA-000000]
         SMS: [HALO]
Bits[063] = [521]
ISO Tailer  : [])"},
  });
}

// Original message type 1-4, bit 11 5-10, bit 7 11-20, bit 32 21-31, then 11 letters.
const std::string kOriginal =
    "0200"
    "123456"
    "1217103015"
    "00000000008"
    "ABCDEFGHIJK";

// The 42 characters of kOriginal are cut in three ways. Code 0 splits 11-20 into a date "1217" and
// a time "103015" and leaves 21-42 as the rest. Other codes keep 11-20 whole as bit 7, take 21-31
// as bit 32 and leave 11 letters. Code 66 cuts 2, 4, 12 and 16 characters from the start, giving
// "02", "0012", "345612171030" and "1500000000008ABC", with "DEFGHIJK" left over. The value is
// laid out for the second way, so the items of 66 run across its parts.
TEST(DescribeBits, OriginalDataDispatch) {
  // Four different inputs must end in the layout of code 0: no bit 63, "0", "abc" and an empty
  // value. "-1" is a number other than 0 and 66, so it goes with 5 and 11 to the general layout; a
  // test for codes above 0 would send it elsewhere. The dialect 4 row gives the same items for 66
  // as dialect 1.
  Check({
      {"no code: code 0", 1, "0420", kNone, kNone, kNone, kNone, kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000000000004000000000
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit13: [1217]
   OrigBit12: [103015]
   DummyData: [00000000008ABCDEFGHIJK]
ISO Tailer  : [])"},
      {"code 0", 1, "0420", kNone, kNone, kNone, "0", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [0]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit13: [1217]
   OrigBit12: [103015]
   DummyData: [00000000008ABCDEFGHIJK]
ISO Tailer  : [])"},
      {"code that is not a number: code 0", 1, "0420", kNone, kNone, kNone, "abc", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [abc]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit13: [1217]
   OrigBit12: [103015]
   DummyData: [00000000008ABCDEFGHIJK]
ISO Tailer  : [])"},
      {"empty code: code 0", 1, "0420", kNone, kNone, kNone, "", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = []
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit13: [1217]
   OrigBit12: [103015]
   DummyData: [00000000008ABCDEFGHIJK]
ISO Tailer  : [])"},
      {"code 66", 1, "0420", kNone, kNone, kNone, "66", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [66]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   ID Code  : [02]
   OrigBit13: [0012]
   OrigBit37: [345612171030]
   OrigBit41: [1500000000008ABC]
   DummyData: [DEFGHIJK]
ISO Tailer  : [])"},
      {"code 66 with blanks", 1, "0420", kNone, kNone, kNone, " 66 ", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [ 66 ]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   ID Code  : [02]
   OrigBit13: [0012]
   OrigBit37: [345612171030]
   OrigBit41: [1500000000008ABC]
   DummyData: [DEFGHIJK]
ISO Tailer  : [])"},
      {"dialect 4, code 66", 4, "0420", kNone, kNone, kNone, "66", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [66]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   ID Code  : [02]
   OrigBit13: [0012]
   OrigBit37: [345612171030]
   OrigBit41: [1500000000008ABC]
   DummyData: [DEFGHIJK]
ISO Tailer  : [])"},
      {"code 5: any other code", 1, "0420", kNone, kNone, kNone, "5", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [5]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit07: [1217103015]
   OrigBit32: [00000000008]
   DummyData: [ABCDEFGHIJK]
ISO Tailer  : [])"},
      {"code -1", 1, "0420", kNone, kNone, kNone, "-1", kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [-1]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit07: [1217103015]
   OrigBit32: [00000000008]
   DummyData: [ABCDEFGHIJK]
ISO Tailer  : [])"},
      {"code 11, a bit-48 code, is another code for bit 90", 1, "0420", kNone, kNone, kNone, "11",
       kOriginal,
       R"(ISO Header  : []
MessageType : 0420
Bitmap      : 80000000000000020000004000000000
Bits[063] = [11]
Bits[090] = [0200123456121710301500000000008ABCDEFGHIJK]
   OrigMsg  : [0200]
   OrigBit11: [123456]
   OrigBit07: [1217103015]
   OrigBit32: [00000000008]
   DummyData: [ABCDEFGHIJK]
ISO Tailer  : [])"},
  });
}

}  // namespace
