// The decode pipeline on its own: records handed on as a capture hands them off, with one job
// and with several, checked for order, the card memory across batches, and how a failing
// output or formatter stops it.

#include "capture/UDecodePipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

TRecordEvent Unparsed(const std::string& Data) {
  TRecordEvent record;
  record.Data = Data;
  return record;
}

// What a record is written as here: its bit 11 (or its error), then the remembered numbers.
void Line(const TRecordEvent& Record, std::string& Out) {
  Out += Record.Message ? std::string(Record.Message->GetBit(11)) : "error:" + Record.Error;
  for (const std::string& card : Record.RecentCards) Out += " " + card;
  Out += "\n";
}

std::string Stan(int I) {
  std::string s = std::to_string(I);
  return std::string(6 - s.size(), '0') + s;
}

TEST(DecodePipeline, RecordsAreCompletedAndWrittenInOrder) {
  for (const int jobs : {1, 2, 3, 8}) {
    SCOPED_TRACE(jobs);
    std::string written;
    int writes = 0;
    TDecodePipeline pipeline(jobs, Line, [&](std::string_view Bytes) {
      written += Bytes;
      ++writes;
      return true;
    });
    // 1000 records: the first holds a card number in bit 2, record 700 the same number in bit
    // 48; record 5 is a text the parser rejects, record 6 one rejected before parsing.
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
      if (i == 5) {
        pipeline.Take(Unparsed("0200ZZZZ"), true);
        expected += "error:Primary Bitmap Length is Invalid\n";
      } else if (i == 6) {
        TRecordEvent rejected = Unparsed(WireText("0800", {{11, "000006"}}));
        rejected.Error = "too large";
        pipeline.Take(std::move(rejected), false);
        expected += "error:too large\n";
      } else if (i == 0) {
        pipeline.Take(Unparsed(WireText("0200", {{2, "5500000000000004"}, {11, Stan(i)}})), true);
        expected += "000000\n";
      } else if (i == 700) {
        pipeline.Take(Unparsed(WireText("0810", {{11, Stan(i)}, {48, "X5500000000000004"}})), true);
        expected += "000700 5500000000000004\n";
      } else {
        pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
        expected += Stan(i) + "\n";
      }
      if (i % 300 == 299) pipeline.Submit();
    }
    pipeline.Finish();
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(pipeline.Stopped());
    // One job writes each record as it comes, so that nothing waits for the next one.
    if (jobs == 1) {
      EXPECT_EQ(writes, 1000);
    }
  }
}

TEST(DecodePipeline, AFailedWriteStopsTheOutput) {
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    int writes = 0;
    TDecodePipeline pipeline(jobs, Line, [&](std::string_view) {
      ++writes;
      return false;
    });
    for (int i = 0; i < 500; ++i) pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
    pipeline.Finish();
    EXPECT_TRUE(pipeline.Stopped());
    EXPECT_EQ(writes, 1);
  }
}

TEST(DecodePipeline, AFormatterThatThrowsStopsThePipeline) {
  const auto throwing = [](const TRecordEvent& Record, std::string& Out) {
    if (Record.Message && Record.Message->GetBit(11) == "000100")
      throw std::runtime_error("no room");
    Line(Record, Out);
  };
  // With one job the exception passes through Take, as from any log sink.
  {
    TDecodePipeline pipeline(1, throwing, [](std::string_view) { return true; });
    for (int i = 0; i < 100; ++i) pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
    EXPECT_THROW(pipeline.Take(Unparsed(WireText("0800", {{11, Stan(100)}})), true),
                 std::runtime_error);
  }
  // With more it stops the pipeline and comes out of Finish; nothing at or after record 100
  // is written.
  std::string written;
  TDecodePipeline pipeline(3, throwing, [&](std::string_view Bytes) {
    written += Bytes;
    return true;
  });
  for (int i = 0; i < 1000 && !pipeline.Stopped(); ++i)
    pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
  EXPECT_THROW(pipeline.Finish(), std::runtime_error);
  EXPECT_TRUE(pipeline.Stopped());
  EXPECT_EQ(written.find("000100"), std::string::npos);
  EXPECT_EQ(written.find("000999"), std::string::npos);
}

}  // namespace
