// The frame reader and command parser without sockets: bytes in, transactions or the reason to
// end the connection out, however the bytes are cut into reads. Every expectation is written
// from docs/protocol.md.

#include "platform/dde/DdeFrameReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TLines = std::vector<std::string>;

// The longest frame the protocol takes, in bytes before its line end.
constexpr int kLongest = 65536;
const std::string kPokeHead = "POKE isoChannel CF_TEXT ";  // 24 bytes

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a verb is added. The "?" is reached only by a value that is none of those named.
std::string VerbName(TDdeVerb Verb) {
  switch (Verb) {
    case TDdeVerb::Connect:
      return "CONNECT";
    case TDdeVerb::Poke:
      return "POKE";
    case TDdeVerb::Request:
      return "REQUEST";
    case TDdeVerb::Advise:
      return "ADVISE";
    case TDdeVerb::Unadvise:
      return "UNADVISE";
    case TDdeVerb::Execute:
      return "EXECUTE";
    case TDdeVerb::Disconnect:
      return "DISCONNECT";
    case TDdeVerb::Unknown:
      return "unknown verb";
  }
  return "?";
}

// A transaction as one line: the verb, then each field in brackets with bytes below 0x20 shown
// as <XX>; or the verb and the reason it was refused.
std::string Render(const TDdeCommand& Command) {
  std::string text = VerbName(Command.Verb);
  // A refused command shows its reason and none of its fields, so a test does not see whether any
  // were left in it.
  if (Command.Error) return text + ": " + Command.Error;
  // A field that is missing adds nothing and an empty one adds " []", which keeps "POKE a b" and
  // "POKE a b " apart. Brackets in the data are not escaped: EXECUTE [Stop] renders as "EXECUTE
  // [[Stop]]".
  for (const QByteArray& field : Command.Fields) {
    text += " [";
    for (char c : field) {
      // Where char is signed, 0xE9 is negative and would pass for a control byte without the cast.
      if (static_cast<unsigned char>(c) < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02X>", static_cast<unsigned char>(c));
        text += hex;
      } else {
        text += c;
      }
    }
    text += ']';
  }
  return text;
}

// A malformed frame is still a Transaction, with the reason inside its command; the Error kind is
// for faults that end the connection, and its "ERROR " prefix keeps the two apart in the expected
// lines.
std::string Render(const TDdeRead& Read) {
  switch (Read.Kind) {
    case TDdeRead::Transaction:
      return Render(Read.Command);
    case TDdeRead::Wait:
      return "wait";
    case TDdeRead::End:
      return "end";
    case TDdeRead::Error:
      return std::string("ERROR ") + Read.Reason;
  }
  return "?";
}

// Feeds Pieces one after the other, taking every transaction after each; after the last piece
// (and the end of the input when Ended) the state the reader is left in comes last. An error
// ends the feeding, as it ends the connection.
TLines Feed(const std::vector<std::string>& Pieces, bool Ended) {
  TDdeFrameReader reader;
  TLines seen;
  for (size_t i = 0; i < Pieces.size(); ++i) {
    // The size is passed on its own because a piece may hold NUL bytes.
    reader.Append(QByteArrayView(Pieces[i].data(), static_cast<qsizetype>(Pieces[i].size())));
    const bool last = i + 1 == Pieces.size();
    // The end is announced before the last piece's frames are taken, so the reader must still hand
    // those out before it reports the end or an unterminated frame.
    if (last && Ended) reader.EndOfInput();
    for (;;) {
      const TDdeRead read = reader.Next();
      if (read.Kind == TDdeRead::Transaction) {
        seen.push_back(Render(read));
        continue;
      }
      // A "wait" between pieces is dropped and only the one after the last piece is kept. That
      // makes the result independent of the cuts, so one expected list serves every way of
      // feeding.
      if (read.Kind == TDdeRead::Error || last) {
        seen.push_back(Render(read));
        return seen;
      }
      break;
    }
  }
  // Reached only when Pieces is empty, as the last piece otherwise returns from inside the loop.
  return seen;
}

// Where to cut an input in two: everywhere in short inputs; in long ones near both ends, around
// the length limit and at a stride, since every cut costs a pass over the whole input.
std::vector<size_t> Cuts(const std::string& Input) {
  std::vector<size_t> cuts;
  // Cuts at 0 and at the full size are included: they hand the reader an empty read before or
  // after the input.
  for (size_t at = 0; at <= Input.size(); ++at) {
    const bool nearEdge = at < 8 || Input.size() - at < 8;
    // Holds for cuts from 65535 to 65538, which take in the longest frame, its CR and its LF.
    const bool nearLimit = at + 2 > kLongest && at < kLongest + 3;
    // For the longest frame with its LF, 65537 bytes, this leaves 24 cuts: 8 at each end and 8
    // multiples of 7919 between them.
    if (Input.size() <= 2048 || nearEdge || nearLimit || at % 7919 == 0) cuts.push_back(at);
  }
  return cuts;
}

std::vector<std::string> OneByteEach(const std::string& Input) {
  std::vector<std::string> bytes;
  for (char c : Input) bytes.emplace_back(1, c);
  // An empty input still needs one empty piece, or Feed would return no lines at all instead of
  // the final "wait" or "end".
  if (bytes.empty()) bytes.emplace_back();
  return bytes;
}

// Expected holds one line per transaction and then the state the reader is left in: "wait", "end"
// or an "ERROR" line.
struct TCase {
  const char* Name;
  std::string Input;
  bool Ended;  // the client ended its side after Input
  TLines Expected;
};

// Feeds the same input whole, cut in two and byte by byte, and expects the same lines each time.
// ASSERT_EQ leaves this function at the first bad cut, so one fault does not print a failure for
// every cut; the byte-by-byte pass is then skipped.
void Check(const TCase& C) {
  EXPECT_EQ(Feed({C.Input}, C.Ended), C.Expected) << C.Name << ": in one read";
  for (size_t at : Cuts(C.Input)) {
    const TLines seen = Feed({C.Input.substr(0, at), C.Input.substr(at)}, C.Ended);
    ASSERT_EQ(seen, C.Expected) << C.Name << ": cut after byte " << at;
  }
  EXPECT_EQ(Feed(OneByteEach(C.Input), C.Ended), C.Expected) << C.Name << ": a byte at a time";
}

// Fields are split at single blanks before escapes are decoded, so iso%20Channel stays one name.
// The last field of POKE and the text of EXECUTE run to the end of the frame, blanks included.
// Link modes come out in capitals, while names keep their case.
TEST(DdeFrameReader, EveryVerbWithItsFields) {
  const TCase cases[] = {
      {"a whole conversation",
       "CONNECT Data Tarvex\n"
       "ADVISE txtCRTCmd CF_TEXT HOT\n"
       "ADVISE isoChannel CF_TEXT WARM\n"
       "POKE isoChannel CF_TEXT <Begin>               10/06/15 08:00:00.10\n"
       "REQUEST isoChannel CF_TEXT\n"
       "UNADVISE isoChannel\n"
       "UNADVISE txtCRTCmd CF_TEXT\n"
       "EXECUTE [ClearHistory]\n"
       "DISCONNECT\n",
       true,
       {"CONNECT [Data] [Tarvex]", "ADVISE [txtCRTCmd] [CF_TEXT] [HOT]",
        "ADVISE [isoChannel] [CF_TEXT] [WARM]",
        "POKE [isoChannel] [CF_TEXT] [<Begin>               10/06/15 08:00:00.10]",
        "REQUEST [isoChannel] [CF_TEXT]", "UNADVISE [isoChannel]", "UNADVISE [txtCRTCmd] [CF_TEXT]",
        "EXECUTE [[ClearHistory]]", "DISCONNECT", "end"}},
      {"verbs and link modes in any case, CR LF line ends",
       "connect data\r\nPoke isoChannel CF_TEXT x\r\nadvise GoExit CF_TEXT hot\r\n"
       "ADVISE GoExit CF_TEXT Warm\r\ndisconnect\r\n",
       true,
       {"CONNECT [data]", "POKE [isoChannel] [CF_TEXT] [x]", "ADVISE [GoExit] [CF_TEXT] [HOT]",
        "ADVISE [GoExit] [CF_TEXT] [WARM]", "DISCONNECT", "end"}},
      {"escapes in data and names, either case of hexadecimal digit",
       "POKE isoChannel CF_TEXT Send%0D%0A%00\n"
       "POKE isoChannel CF_TEXT 50 %25\n"
       "POKE iso%20Channel CF_TEXT %4a%4A\n"
       "CONNECT D%61ta T%41RVEX\n",
       false,
       {"POKE [isoChannel] [CF_TEXT] [Send<0D><0A><00>]", "POKE [isoChannel] [CF_TEXT] [50 %]",
        "POKE [iso Channel] [CF_TEXT] [JJ]", "CONNECT [Data] [TARVEX]", "wait"}},
      {"optional fields left out or empty",
       "CONNECT Data\nPOKE isoChannel CF_TEXT\nPOKE isoChannel CF_TEXT \nEXECUTE\n",
       false,
       {"CONNECT [Data]", "POKE [isoChannel] [CF_TEXT]", "POKE [isoChannel] [CF_TEXT] []",
        "EXECUTE", "wait"}},
      {"data and commands keep their blanks; a second blank starts an empty field",
       "POKE isoChannel CF_TEXT  two  blanks \nEXECUTE [Stop] now please\n"
       "POKE isoChannel  CF_TEXT x\n",
       false,
       {"POKE [isoChannel] [CF_TEXT] [ two  blanks ]", "EXECUTE [[Stop] now please]",
        "POKE [isoChannel] [] [CF_TEXT x]", "wait"}},
      {"bytes 0x7F and above travel unescaped",
       "POKE isoChannel CF_TEXT \x7F\xE9\xFF\n",
       false,
       {"POKE [isoChannel] [CF_TEXT] [\x7F\xE9\xFF]", "wait"}},
  };
  for (const TCase& c : cases) Check(c);
}

// Each refused frame keeps its verb and uses up its own bytes only, so the frames after it are
// still read and the list ends in "wait". A raw NUL is refused although %00 is accepted; it is
// added as a char because a literal would stop there.
TEST(DdeFrameReader, FramesThatDoNotFitTheirVerbAreMalformedAndTheReadingGoesOn) {
  const TCase cases[] = {
      {"too few fields",
       "CONNECT\nPOKE isoChannel\nREQUEST isoChannel\nADVISE isoChannel CF_TEXT\nUNADVISE\n",
       false,
       {"CONNECT: malformed frame", "POKE: malformed frame", "REQUEST: malformed frame",
        "ADVISE: malformed frame", "UNADVISE: malformed frame", "wait"}},
      {"a blank in a name",
       "CONNECT Data Tarvex extra\nREQUEST isoChannel CF_TEXT extra\n"
       "ADVISE isoChannel CF_TEXT HOT now\nUNADVISE isoChannel CF_TEXT extra\n",
       false,
       {"CONNECT: malformed frame", "REQUEST: malformed frame", "ADVISE: malformed frame",
        "UNADVISE: malformed frame", "wait"}},
      {"anything after DISCONNECT, a lone blank included",
       "DISCONNECT \nDISCONNECT now\n",
       false,
       {"DISCONNECT: malformed frame", "DISCONNECT: malformed frame", "wait"}},
      {"a link mode other than HOT or WARM",
       "ADVISE isoChannel CF_TEXT COLD\n",
       false,
       {"ADVISE: malformed frame", "wait"}},
      {"broken escapes",
       "POKE isoChannel CF_TEXT 50%\nPOKE isoChannel CF_TEXT %4\n"
       "POKE isoChannel CF_TEXT %G0\nCONNECT Da%ta\n",
       false,
       {"POKE: malformed frame", "POKE: malformed frame", "POKE: malformed frame",
        "CONNECT: malformed frame", "wait"}},
      {"bytes below 0x20 standing unescaped",
       std::string("POKE isoChannel CF_TEXT a\tb\nPOKE isoChannel CF_TEXT a\rb\n"
                   "POKE isoChannel CF_TEXT a") +
           '\0' + "b\nEXECUTE \x1B[2J\n",
       false,
       {"POKE: malformed frame", "POKE: malformed frame", "POKE: malformed frame",
        "EXECUTE: malformed frame", "wait"}},
  };
  for (const TCase& c : cases) Check(c);
}

// The verb is everything up to the first blank, compared without decoding: a tab, a second CR or
// an escape becomes part of the word and makes it unknown. The bare "unknown verb" line also shows
// that such a command carries neither a reason nor fields, even for "HELLO there".
TEST(DdeFrameReader, VerbsTheProtocolDoesNotHaveAreToldApart) {
  const TCase cases[] = {
      {"another word", "HELLO there\n", false, {"unknown verb", "wait"}},
      {"an empty frame, with or without CR",
       "\n\r\n",
       false,
       {"unknown verb", "unknown verb", "wait"}},
      {"only one CR before the LF is dropped", "DISCONNECT\r\r\n", false, {"unknown verb", "wait"}},
      {"a tab does not separate fields",
       "POKE\tisoChannel CF_TEXT x\n",
       false,
       {"unknown verb", "wait"}},
      {"a verb is never escaped", "DISC%4FNNECT\n", false, {"unknown verb", "wait"}},
  };
  for (const TCase& c : cases) Check(c);
}

// After the client's end, an empty buffer gives "end" and leftover bytes give an error; before it,
// both simply wait. Whole frames come out first in either case.
TEST(DdeFrameReader, UnfinishedFramesWaitUntilTheClientEndsItsSide) {
  const TCase cases[] = {
      {"nothing yet", "", false, {"wait"}},
      {"nothing at all", "", true, {"end"}},
      {"half a frame after a whole one",
       "CONNECT Data\nPOKE isoChannel CF_TEXT half a li",
       false,
       {"CONNECT [Data]", "wait"}},
      {"half a frame, then the end",
       "CONNECT Data\nPOKE isoChannel CF_TEXT half a li",
       true,
       {"CONNECT [Data]", "ERROR unterminated frame"}},
      {"a CR is no line end", "DISCONNECT\r", true, {"ERROR unterminated frame"}},
      {"whole frames, then the end",
       "CONNECT Data\nDISCONNECT\n",
       true,
       {"CONNECT [Data]", "DISCONNECT", "end"}},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(DdeFrameReader, AFrameHoldsAtMost65536BytesBeforeItsLineEnd) {
  // The 24 bytes are kPokeHead, so the data is 65536 - 24 = 65512 bytes and the frame is exactly
  // at the limit.
  const std::string longestData(kLongest - 24, 'B');
  const std::string longest = kPokeHead + longestData;
  // At 65537 bytes without a line end the reader has to wait, since a full frame and its CR are
  // that long. At 65538 no ending can make the frame fit, so it is refused at once.
  const std::string oneMore = longest + 'B';
  const std::string longestPoke = "POKE [isoChannel] [CF_TEXT] [" + longestData + "]";
  const TCase cases[] = {
      {"the longest frame with LF", longest + "\n", true, {longestPoke, "end"}},
      {"the longest frame with CR LF", longest + "\r\n", true, {longestPoke, "end"}},
      {"one byte more, with LF", oneMore + "\n", false, {"ERROR frame too long"}},
      {"one byte more, with CR LF", oneMore + "\r\n", false, {"ERROR frame too long"}},
      {"one byte more, unfinished: it may still end in CR LF", oneMore, false, {"wait"}},
      {"the longest frame and its CR, then the end",
       longest + "\r",
       true,
       {"ERROR unterminated frame"}},
      {"two bytes more, unfinished: refused before any line end",
       oneMore + 'B',
       false,
       {"ERROR frame too long"}},
      {"frames before an overlong one are taken, none after it",
       "CONNECT Data\n" + oneMore + "\nDISCONNECT\n",
       true,
       {"CONNECT [Data]", "ERROR frame too long"}},
  };
  for (const TCase& c : cases) Check(c);
}

TEST(DdeFrameReader, TheLimitIsPerFrameHoweverManyArriveAtOnce) {
  // About 72 KB of short frames in one read, more than one frame may hold: none is too long.
  std::string input;
  // The expected lines are built along with the input, so a frame lost, repeated or joined to its
  // neighbour shows up.
  TLines expected;
  for (int i = 0; i < 1100; ++i) {
    input += "POKE isoChannel CF_TEXT DATA : 0800822000000000000004000000000000\n";
    expected.push_back("POKE [isoChannel] [CF_TEXT] [DATA : 0800822000000000000004000000000000]");
  }
  expected.push_back("end");
  // The input is longer than 2048 bytes, so it is cut at selected places only; those near 65536
  // check that the total buffered is not taken for one frame's length.
  Check({"1,100 pokes", input, true, expected});
}

TEST(DdeFrameReader, FramesComeOutOnlyWhenTakenAndWhatIsLeftIsCounted) {
  TDdeFrameReader reader;
  EXPECT_FALSE(reader.HasFrame());
  EXPECT_EQ(reader.Buffered(), 0);
  // Line ends count as buffered: 10 + 10 + 4 = 24, then 14 once the first frame is taken, then 4.
  reader.Append("EXECUTE a\nEXECUTE b\nEXEC");
  EXPECT_EQ(reader.Buffered(), 24);
  // Asking does not take: the service asks before each frame whether its time slice is up.
  EXPECT_TRUE(reader.HasFrame());
  EXPECT_TRUE(reader.HasFrame());
  EXPECT_EQ(Render(reader.Next()), "EXECUTE [a]");
  EXPECT_EQ(reader.Buffered(), 14);
  EXPECT_EQ(Render(reader.Next()), "EXECUTE [b]");
  EXPECT_FALSE(reader.HasFrame());
  EXPECT_EQ(reader.Buffered(), 4);
  // Waiting must not drop the partial frame: the "EXEC" left here joins the "UTE c" of the next
  // read.
  EXPECT_EQ(Render(reader.Next()), "wait");
  reader.Append("UTE c\n");
  EXPECT_EQ(Render(reader.Next()), "EXECUTE [c]");
  EXPECT_EQ(reader.Buffered(), 0);
  EXPECT_EQ(Render(reader.Next()), "wait");
}

TEST(DdeFrameReader, AfterAnErrorNothingMoreIsRead) {
  TDdeFrameReader reader;
  reader.Append("EXECUTE a\n");
  // 65538 bytes without a line end, the shortest unfinished frame that is refused. The frame
  // before it is still handed out first.
  reader.Append(QByteArray(kLongest + 2, 'x'));
  EXPECT_EQ(Render(reader.Next()), "EXECUTE [a]");
  EXPECT_EQ(Render(reader.Next()), "ERROR frame too long");
  // The LF would end the overlong frame and a whole frame follows it, yet neither may come out.
  reader.Append("\nEXECUTE c\n");
  EXPECT_FALSE(reader.HasFrame());
  // After the error the reader holds no bytes, and what arrives later is not kept either.
  EXPECT_EQ(reader.Buffered(), 0);
  // The error is repeated on every further call, so a caller that asks again does not get "wait".
  EXPECT_EQ(Render(reader.Next()), "ERROR frame too long");
}

}  // namespace
