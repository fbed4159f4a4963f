// tarvexctl describe, end to end: the real binary, whole outputs compared byte for byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ProcessRunner.h"

namespace {

// Network message 0800 with bits 7, 11 and 70 (a secondary bitmap).
const std::string kNetwork = "0800822000000000000004000000000000001214093000000123301";

// The expected text for kNetwork, shared by the tests that give the same message in other forms.
// The bitmap 8220... sets bits 1, 7 and 11, and the second half 0400... sets bit 70, so the 23
// characters after the bitmaps split into 10, 6 and 3. The Message line shows all 55 bytes of the
// input as hexadecimal pairs.
const std::string kNetworkDescription =
    "\r\n"
    "Message         : [30 38 30 30 38 32 32 30 30 30 30 30 30 30 30 30 30 30 30 30 30 34 30 30 "
    "30 30 30 30 30 30 30 30 30 30 30 30 31 32 31 34 30 39 33 30 30 30 30 30 30 31 32 33 33 30 "
    "31]\r\n"
    "RawData         : []\r\n"
    "SourceIP        : \r\n"
    "SourcePort      : 0\r\n"
    "DestIP          : \r\n"
    "DestPort        : 0\r\n"
    "ISO Header  : []\r\n"
    "MessageType : 0800\r\n"
    "Bitmap      : 82200000000000000400000000000000\r\n"
    "Bits[007] = [1214093000]\r\n"
    "Bits[011] = [000123]\r\n"
    "Bits[070] = [301]\r\n"
    "ISO Tailer  : []\r\n";

// Owns one file on disk for as long as the object lives, so a test must keep the object in scope
// until the last run that reads Path().
class TempFile {
 public:
  // The process id keeps test programs running at the same time apart, and the counter does so for
  // several files within one process.
  explicit TempFile(const std::string& Content)
      : FPath(std::filesystem::temp_directory_path() /
              ("tarvex-describe-" + std::to_string(getpid()) + "-" + std::to_string(++FCount))) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child process can open it. Binary mode keeps the bytes as given.
    std::ofstream(FPath, std::ios::binary) << Content;
  }
  ~TempFile() { std::filesystem::remove(FPath); }
  std::string Path() const { return FPath.string(); }

 private:
  static inline int FCount = 0;
  std::filesystem::path FPath;
};

// Uses EXPECT rather than ASSERT, so a wrong status still lets both outputs be compared and shown.
// Failures are reported at the lines in here, so callers that loop name their row with
// SCOPED_TRACE.
void ExpectResult(const ProcessResult& R, int Status, const std::string& Out,
                  const std::string& Err) {
  EXPECT_EQ(R.Status, Status);
  EXPECT_EQ(R.Out, Out);
  EXPECT_EQ(R.Err, Err);
}

TEST(Describe, ReadsOneMessageFromStandardInputOrAFile) {
  const TempFile file(kNetwork);
  ExpectResult(RunTarvexctl({"describe"}, kNetwork), 0, kNetworkDescription, "");
  ExpectResult(RunTarvexctl({"describe", "-"}, kNetwork), 0, kNetworkDescription, "");
  ExpectResult(RunTarvexctl({"describe", file.Path()}), 0, kNetworkDescription, "");
  // Pairs may be split by blanks, tabs, LF or CR LF, or follow each other directly. The closing CR
  // LF is a separator too: it adds no byte to the 55 of the message, so the tailer stays empty.
  ExpectResult(RunTarvexctl({"describe", "--hex"},
                            "30 38 30 30\n38 32 32 30 30 30 30 30 30 30 30 "
                            "30 30 30 30 30 30 34 30 30 30 30 30 30 30 30 "
                            "30 30 30 30 30 30 3132313430393330303030303031"
                            "32333330\t31\r\n"),
               0, kNetworkDescription, "");
}

// What people paste: an xxd dump (its text column holds digits that must not be read), an
// xxd -i dump with its C declaration, pairs with colons and prefixes.
TEST(Describe, HexadecimalInputAsPasted) {
  // Each paste must give the same 55 bytes as kNetwork. What has to be passed over differs: the
  // offsets before the colon in the first, and in the second the words of the declaration, whose
  // letters include hexadecimal digits, and the 55 of the length line.
  const std::string pastes[] = {
      "00000000: 3038 3030 3832 3230 3030 3030 3030 3030  0800822000000000\n"
      "00000010: 3030 3030 3034 3030 3030 3030 3030 3030  0000040000000000\n"
      "00000020: 3030 3030 3132 3134 3039 3330 3030 3030  0000121409300000\n"
      "00000030: 3031 3233 3330 31                        0123301\n",

      "unsigned char message[] = {\n"
      "  0x30, 0x38, 0x30, 0x30, 0x38, 0x32, 0x32, 0x30, 0x30, 0x30, 0x30, 0x30,\n"
      "  0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x34, 0x30, 0x30,\n"
      "  0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,\n"
      "  0x31, 0x32, 0x31, 0x34, 0x30, 0x39, 0x33, 0x30, 0x30, 0x30, 0x30, 0x30,\n"
      "  0x30, 0x31, 0x32, 0x33, 0x33, 0x30, 0x31\n"
      "};\n"
      "unsigned int message_len = 55;\n",

      "30:38:30:30:38:32:32:30:30:30:30:30:30:30:30:30:30:30:30:30:30:34:30:30:30:30:30:30:"
      "30:30:30:30:30:30:30:30:31:32:31:34:30:39:33:30:30:30:30:30:30:31:32:33:33:30:31",

      // One prefix before the whole text, field by field.
      "0x"
      "30383030"
      "38323230303030303030303030303030"
      "30343030303030303030303030303030"
      "31323134303933303030"
      "303030313233"
      "333031",
  };
  for (const std::string& paste : pastes) {
    // The start of a paste is enough to tell the four apart in a failure message.
    SCOPED_TRACE(paste.substr(0, 30));
    ExpectResult(RunTarvexctl({"describe", "--hex"}, paste), 0, kNetworkDescription, "");
  }
}

// A message is at most 1048576 bytes; reading stops just past that, so an endless input ends
// at once. With --hex the text may be four times as long, and what it decodes to is bounded
// too.
TEST(Describe, InputIsBounded) {
  // One text serves for both limits, and it names the message limit even when it is the
  // hexadecimal text that is too long.
  const std::string tooLarge = "tarvexctl: input larger than 1048576 bytes\n";
  // Right at the cap: the zeros read as message type 0000, an empty bitmap and a long tailer.
  const ProcessResult atCap = RunTarvexctl({"describe"}, std::string(1048576, '0'));
  EXPECT_EQ(atCap.Status, 0);
  EXPECT_EQ(atCap.Err, "");
  EXPECT_NE(atCap.Out.find("MessageType : 0000\r\n"), std::string::npos);

  // Gives the hexadecimal text for Count characters '0', two digits for each. At the cap that is
  // 2097152 characters, half of what the text may have, so these inputs test the bound on the
  // decoded bytes and not the one on the text.
  const auto zeros = [](size_t Count) {
    std::string pairs;
    for (size_t i = 0; i < Count; ++i) pairs += "30";
    return pairs;
  };
  const ProcessResult hexAtCap = RunTarvexctl({"describe", "--hex"}, zeros(1048576));
  EXPECT_EQ(hexAtCap.Status, 0);
  EXPECT_EQ(hexAtCap.Err, "");
  EXPECT_NE(hexAtCap.Out.find("MessageType : 0000\r\n"), std::string::npos);

  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    std::string Input;
  };
  // The blanks decode to nothing, so only the text limit, 4 * 1048576 = 4194304, can refuse them.
  // The last row is the reverse: 2097154 characters are within that limit but decode to 1048577
  // bytes. A zero byte is no hexadecimal digit, yet /dev/zero with --hex must report the size, so
  // the length is checked before the digits are.
  const Row rows[] = {
      {"one byte past the cap", {"describe"}, std::string(1048577, '0')},
      {"an endless file", {"describe", "/dev/zero"}, ""},
      {"an endless file as hexadecimal", {"describe", "--hex", "/dev/zero"}, ""},
      {"hexadecimal text past its cap", {"describe", "--hex"}, std::string(4194305, ' ')},
      {"hexadecimal text that decodes past the cap", {"describe", "--hex"}, zeros(1048577)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Standard output must stay empty: input over the limit is refused whole, not described up to
    // the cap.
    ExpectResult(RunTarvexctl(row.Args, row.Input), 2, "", tooLarge);
  }
}

// Without --hex each input byte counts. Bit 70 takes the last three digits, and the line feed left
// over becomes the tailer, shown as 0A. Only the end of the output is compared, as the Message
// line gains the same byte.
TEST(Describe, ATrailingNewlineIsPartOfTheMessage) {
  const ProcessResult r = RunTarvexctl({"describe"}, kNetwork + "\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_TRUE(r.Out.ends_with("Bits[070] = [301]\r\nISO Tailer  : [0A]\r\n")) << r.Out;
}

// Raw bitmap, dialect 4 and hexadecimal input together: bit 48 without a code is read as
// customer bill data.
TEST(Describe, RawBitmapUnderDialect4) {
  // Message type 0200, then eight raw bitmap bytes: 20 sets bit 3, and 01 as the sixth byte sets
  // bit 48. Bit 3 is 180000; bit 48 has the length 029 and then 13 + 16 = 29 characters. The
  // bitmap holds zero bytes, which is why the message is written as hexadecimal text.
  const std::string hex =
      "3032303020000000000100003138303030303032393038313131313131313131313131323334353637383930"
      "313233343536";
  // A raw bitmap is printed as spaced pairs, not as 16 characters. The first two parts of bit 48
  // use up its 29 characters, so the other three are still listed but empty.
  ExpectResult(RunTarvexctl({"describe", "--binary-bitmap", "--dialect", "4", "--hex"}, hex), 0,
               "\r\n"
               "Message         : [30 32 30 30 20 00 00 00 00 01 00 00 31 38 30 30 30 30 30 32 39 "
               "30 38 31 31 31 31 31 31 31 31 31 31 31 31 32 33 34 35 36 37 38 39 30 31 32 33 34 "
               "35 36]\r\n"
               "RawData         : []\r\n"
               "SourceIP        : \r\n"
               "SourcePort      : 0\r\n"
               "DestIP          : \r\n"
               "DestPort        : 0\r\n"
               "ISO Header  : []\r\n"
               "MessageType : 0200\r\n"
               "Bitmap      : 20 00 00 00 00 01 00 00\r\n"
               "Bits[003] = [180000]\r\n"
               "Bits[048] = [08111111111111234567890123456]\r\n"
               "      MSISDN: [0811111111111]\r\n"
               "  Nomor PLGN: [1234567890123456]\r\n"
               "   Nama PLGN: []\r\n"
               "     Tagihan: []\r\n"
               "      Cheque: []\r\n"
               "ISO Tailer  : []\r\n",
               "");
  // Under dialect 1 the same bit 48 has no code and so no decoding.
  const ProcessResult r = RunTarvexctl({"describe", "--binary-bitmap", "--hex"}, hex);
  EXPECT_EQ(r.Status, 0);
  // The tailer line directly after bit 48 shows that no line of decoded parts came between them.
  EXPECT_TRUE(
      r.Out.ends_with("Bits[048] = [08111111111111234567890123456]\r\nISO Tailer  : []\r\n"))
      << r.Out;
}

TEST(Describe, CardDataIsMaskedUnlessAsked) {
  // The bitmap 60... sets bits 2 and 3. Bit 2 carries its own length, 16, in two digits; bit 3 is
  // a fixed six characters.
  const std::string message =
      "0200"
      "6000000000000000"
      "16"
      "4111111111111111"
      "000000";
  // The lines that do not depend on masking. Both runs share them, so the expected texts differ
  // only in the Message line and in bit 2.
  const std::string base =
      "RawData         : []\r\n"
      "SourceIP        : \r\n"
      "SourcePort      : 0\r\n"
      "DestIP          : \r\n"
      "DestPort        : 0\r\n"
      "ISO Header  : []\r\n"
      "MessageType : 0200\r\n"
      "Bitmap      : 6000000000000000\r\n";
  // Of 16 digits the first six and the last four stay, and the six between become asterisks. The
  // Message line must hide the same six, as 2A, or the number could be read back from its
  // hexadecimal pairs.
  ExpectResult(RunTarvexctl({"describe"}, message), 0,
               "\r\n"
               "Message         : [30 32 30 30 36 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 31 "
               "36 34 31 31 31 31 31 2A 2A 2A 2A 2A 2A 31 31 31 31 30 30 30 30 30 30]\r\n" +
                   base +
                   "Bits[002] = [411111******1111]\r\n"
                   "Bits[003] = [000000]\r\n"
                   "ISO Tailer  : []\r\n",
               "");
  ExpectResult(RunTarvexctl({"describe", "--show-card-data"}, message), 0,
               "\r\n"
               "Message         : [30 32 30 30 36 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 31 "
               "36 34 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31 30 30 30 30 30 30]\r\n" +
                   base +
                   "Bits[002] = [4111111111111111]\r\n"
                   "Bits[003] = [000000]\r\n"
                   "ISO Tailer  : []\r\n",
               "");
}

// A name follows its value after two blanks, on the message type and on each bit. The other lines
// are the same as in kNetworkDescription.
TEST(Describe, Names) {
  ExpectResult(
      RunTarvexctl({"describe", "--names"}, kNetwork), 0,
      "\r\n"
      "Message         : [30 38 30 30 38 32 32 30 30 30 30 30 30 30 30 30 30 30 30 30 30 34 30 30 "
      "30 30 30 30 30 30 30 30 30 30 30 30 31 32 31 34 30 39 33 30 30 30 30 30 30 31 32 33 33 30 "
      "31]\r\n"
      "RawData         : []\r\n"
      "SourceIP        : \r\n"
      "SourcePort      : 0\r\n"
      "DestIP          : \r\n"
      "DestPort        : 0\r\n"
      "ISO Header  : []\r\n"
      "MessageType : 0800  Network management request\r\n"
      "Bitmap      : 82200000000000000400000000000000\r\n"
      "Bits[007] = [1214093000]  Transmission date and time\r\n"
      "Bits[011] = [000123]  System trace audit number\r\n"
      "Bits[070] = [301]  Network management information code\r\n"
      "ISO Tailer  : []\r\n",
      "");
}

// One line of JSON; card data masked as in the text unless asked for, in the wire too.
TEST(Describe, JsonFormat) {
  // The bitmap sets bits 2 and 3 with 60, and bit 39 with 02 as its fifth byte.
  const std::string message =
      "0210"
      "6000000002000000"
      "16"
      "4111111111111111"
      "000000"
      "05";
  // The wire member is upper-case hexadecimal without blanks. Masking replaces bytes one for one,
  // so the length 16 before the card number still holds.
  const std::string wireMasked =
      "30323130"                          // 0210
      "36303030303030303032303030303030"  // 6000000002000000
      "3136"                              // 16
      "3431313131312A2A2A2A2A2A31313131"  // 411111******1111
      "303030303030"                      // 000000
      "3035";                             // 05
  // The raw literal is broken up to let wireMasked in. Fields come in bit order, empty parts stay
  // as empty strings, and the line ends in LF alone, unlike the CR LF of the text form.
  ExpectResult(RunTarvexctl({"describe", "--format", "json"}, message), 0,
               R"({"wire":")" + wireMasked +
                   R"(","header":"","mti":"0210","bitmap":"6000000002000000","fields":[)"
                   R"({"bit":2,"value":"411111******1111"},{"bit":3,"value":"000000"},)"
                   R"({"bit":39,"value":"05"}],"tailer":""})"
                   "\n",
               "");
  // Also covers the spelling with an equals sign, and the options combined.
  const ProcessResult shown =
      RunTarvexctl({"describe", "--format=json", "--show-card-data", "--names"}, message);
  EXPECT_EQ(shown.Status, 0);
  // The length 16 before the number and the first zero of bit 3 after it tie the match to the
  // whole card number in its place.
  EXPECT_NE(shown.Out.find("3136"
                           "34313131313131313131313131313131"
                           "30"),
            std::string::npos)
      << shown.Out;
  EXPECT_NE(
      shown.Out.find(R"({"bit":2,"value":"4111111111111111","name":"Primary account number"})"),
      std::string::npos)
      << shown.Out;
  EXPECT_NE(shown.Out.find(R"({"bit":39,"value":"05","name":"Response code"})"), std::string::npos)
      << shown.Out;
  // The same with --format text as without --format.
  EXPECT_EQ(RunTarvexctl({"describe", "--format", "text"}, kNetwork).Out, kNetworkDescription);
}

// A message that cannot be parsed gives status 1; bad arguments or unreadable input give status 2,
// as UsageErrors checks.
TEST(Describe, AMessageThatDoesNotParse) {
  // Bits 3 and 4 present; the text ends inside bit 4.
  const std::string cut =
      "0200"
      "3000000000000000"
      "180000"
      "12345";
  ExpectResult(RunTarvexctl({"describe"}, cut), 1, "", "tarvexctl: Data not Enough for Bit 4\n");
  // With --partial the description is written as well, but status and error text stay those of a
  // failure. The Message line ends after the 26 bytes that were parsed, 4 + 16 + 6, without the
  // 12345, and bit 4 is listed as empty.
  ExpectResult(RunTarvexctl({"describe", "--partial"}, cut), 1,
               "\r\n"
               "Message         : [30 32 30 30 33 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 31 "
               "38 30 30 30 30]\r\n"
               "RawData         : []\r\n"
               "SourceIP        : \r\n"
               "SourcePort      : 0\r\n"
               "DestIP          : \r\n"
               "DestPort        : 0\r\n"
               "ISO Header  : []\r\n"
               "MessageType : 0200\r\n"
               "Bitmap      : 3000000000000000\r\n"
               "Bits[003] = [180000]\r\n"
               "Bits[004] = []\r\n"
               "ISO Tailer  : []\r\n",
               "tarvexctl: Data not Enough for Bit 4\n");
  // The card number read before the fault stays masked.
  const ProcessResult r = RunTarvexctl({"describe", "--partial"},
                                       "0200"
                                       "6000000000000000"
                                       "16"
                                       "4111111111111111"
                                       "00");
  // Bit 2 is complete here, and the fault comes later: bit 3 needs six characters and gets two.
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "tarvexctl: Data not Enough for Bit 3\n");
  EXPECT_NE(r.Out.find("Bits[002] = [411111******1111]\r\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("4111111111111111"), std::string::npos) << r.Out;

  struct Row {
    std::string Input;
    std::string Err;
  };
  // Three faults at different steps: no text for a bitmap at all, a bitmap of full length with a
  // character that is no hexadecimal digit, and a length for bit 2 that is not a number.
  const std::vector<Row> kRows = {
      {"", "tarvexctl: Primary Bitmap Length is Invalid\n"},
      {"0200G000000000000000", "tarvexctl: Invalid Bitmap Data\n"},
      {"0200"
       "4000000000000000"
       "1A",
       "tarvexctl: Length Info Not Valid2\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.Input);
    ExpectResult(RunTarvexctl({"describe"}, row.Input), 1, "", row.Err);
  }
}

TEST(Describe, UsageErrors) {
  // Follows errors in the arguments themselves. Errors in the input or in opening the file come
  // without it, and start with "tarvexctl:" alone.
  const std::string hint = "Run 'tarvexctl describe --help' for usage.\n";
  struct Row {
    std::vector<std::string> Args;
    std::string Input;
    std::string Err;
  };
  // Positions count from 1 over the whole text, skipped characters included: in "0x30,0y31" the y
  // is character 7, and in the dump the eight offset digits, the colon and the blanks count, which
  // puts the g at 17. Rows about options pass a good message, so that only the option can be the
  // cause of the failure.
  const std::vector<Row> kRows = {
      {{"describe", "--hex"},
       "303",
       "tarvexctl: invalid hexadecimal input: odd number of digits\n"},
      {{"describe", "--hex"}, "30 3g", "tarvexctl: invalid hexadecimal input at character 5\n"},
      {{"describe", "--hex"}, "0x30,0y31", "tarvexctl: invalid hexadecimal input at character 7\n"},
      {{"describe", "--hex"},
       "00000000: 3038 3g30  08.0\n",
       "tarvexctl: invalid hexadecimal input at character 17\n"},
      {{"describe", "--dialect", "256"},
       kNetwork,
       "tarvexctl describe: invalid dialect '256' (0 to 255)\n" + hint},
      {{"describe", "--dialect=-1"},
       kNetwork,
       "tarvexctl describe: invalid dialect '-1' (0 to 255)\n" + hint},
      {{"describe", "--dialect", "x"},
       kNetwork,
       "tarvexctl describe: invalid dialect 'x' (0 to 255)\n" + hint},
      {{"describe", "--dialect"},
       kNetwork,
       "tarvexctl describe: option '--dialect' needs a value\n" + hint},
      {{"describe", "--verbose"},
       kNetwork,
       "tarvexctl describe: unknown option '--verbose'\n" + hint},
      {{"describe", "a", "b"}, kNetwork, "tarvexctl describe: only one FILE may be given\n" + hint},
      {{"describe", "/nonexistent/message"},
       "",
       "tarvexctl: /nonexistent/message: No such file or directory\n"},
      {{"describe", ""}, "", "tarvexctl: '': No such file or directory\n"},
      {{"describe", "--format", "yaml"},
       kNetwork,
       "tarvexctl describe: invalid format 'yaml' (text or json)\n" + hint},
      {{"describe", "--format"},
       kNetwork,
       "tarvexctl describe: option '--format' needs a value\n" + hint},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.Args.back());
    ExpectResult(RunTarvexctl(r.Args, r.Input), 2, "", r.Err);
  }
}

TEST(Describe, DialectRange) {
  // The two ends of the range and values between them. A leading '=' is this table's mark for the
  // value being attached to the option.
  for (const char* dialect : {"0", "1", "9", "255", "=255"}) {
    SCOPED_TRACE(dialect);
    // "=255" becomes the single argument --dialect=255; the others are passed as two arguments.
    // The message has no bit 48, the field whose decoding differs between dialects 1 and 4 above,
    // and one expected text serves for all rows.
    const std::vector<std::string> args =
        dialect[0] == '=' ? std::vector<std::string>{"describe", std::string("--dialect") + dialect}
                          : std::vector<std::string>{"describe", "--dialect", dialect};
    ExpectResult(RunTarvexctl(args, kNetwork), 0, kNetworkDescription, "");
  }
}

TEST(Describe, Help) {
  const ProcessResult r = RunTarvexctl({"describe", "--help"});
  EXPECT_EQ(r.Status, 0);
  // Only the usage line is fixed in full. The options below are searched for anywhere, so their
  // order and wording may change without breaking the test.
  EXPECT_TRUE(r.Out.starts_with("Usage: tarvexctl describe [OPTIONS] [FILE]\n")) << r.Out;
  for (const char* option : {"--dialect N", "--binary-bitmap", "--hex", "--show-card-data",
                             "--partial", "--format FORMAT", "--names", "Example"})
    EXPECT_NE(r.Out.find(option), std::string::npos) << option;
  EXPECT_EQ(r.Err, "");
}

}  // namespace
