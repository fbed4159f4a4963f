// The decode pipeline on its own: records handed on as a capture hands them off, with one job
// and with several, checked for order, the card memory across batches, and how a failing
// output or formatter stops it.

#include "capture/UDecodePipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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
      if (i % 300 == 299) {
        pipeline.Submit();
        // One job has written everything taken once Submit returns: input that pauses shows
        // every record read.
        if (jobs == 1) {
          EXPECT_EQ(written, expected);
        }
      }
    }
    pipeline.Finish();
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(pipeline.Stopped());
    // One job gathers the records' bytes between those points rather than writing each.
    if (jobs == 1) {
      EXPECT_EQ(writes, 4);
    }
  }
}

// Between two Submits one job still writes as it goes, in pieces of about 64 KiB, so that its
// memory does not follow a long input.
TEST(DecodePipeline, OneJobWritesAsItGoes) {
  std::vector<size_t> pieces;
  TDecodePipeline pipeline(
      1, [](const TRecordEvent&, std::string& Out) { Out.append(1000, 'x'); },
      [&](std::string_view Bytes) {
        pieces.push_back(Bytes.size());
        return true;
      });
  for (int i = 0; i < 1000; ++i) pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
  // 1,000,000 bytes: 15 pieces of 66 records (66,000 bytes, the first past 65,536), then the
  // remaining 10 records at Finish.
  ASSERT_EQ(pieces.size(), 15u);
  for (const size_t piece : pieces) EXPECT_EQ(piece, 66000u);
  pipeline.Finish();
  ASSERT_EQ(pieces.size(), 16u);
  EXPECT_EQ(pieces.back(), 10000u);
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
  // Record 100 fails halfway through its bytes.
  const auto throwing = [](const TRecordEvent& Record, std::string& Out) {
    if (Record.Message && Record.Message->GetBit(11) == "000100") {
      Out += "half of 000100";
      throw std::runtime_error("no room");
    }
    Line(Record, Out);
  };
  // With one job the exception passes through Take, as from any log sink, and the pipeline
  // goes on with the next record; nothing of the failed one is written.
  {
    std::string oneJob;
    TDecodePipeline pipeline(1, throwing, [&](std::string_view Bytes) {
      oneJob += Bytes;
      return true;
    });
    for (int i = 0; i < 100; ++i) pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
    EXPECT_THROW(pipeline.Take(Unparsed(WireText("0800", {{11, Stan(100)}})), true),
                 std::runtime_error);
    pipeline.Take(Unparsed(WireText("0800", {{11, Stan(101)}})), true);
    pipeline.Finish();
    EXPECT_EQ(oneJob.find("half"), std::string::npos);
    EXPECT_EQ(oneJob.substr(0, 7), "000000\n");
    EXPECT_EQ(oneJob.substr(oneJob.size() - 14), "000099\n000101\n");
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

// Batches come back to be filled again, their slots keeping room from earlier records: a
// record must carry nothing of the one that had its slot before. 6000 records are more than
// the batches that may exist at once can hold, so slots are used again; records rejected before
// and by the parser, large ones and ones with remembered card numbers come between plain ones.
TEST(DecodePipeline, BatchesUsedAgainCarryNothingOver) {
  // Everything a record brings to its output, so that anything left over shows.
  const auto everything = [](const TRecordEvent& Record, std::string& Out) {
    Out += Record.Source + ">" + Record.Destination + " @" + std::to_string(Record.Timestamp.Ms);
    if (Record.ClockTime) Out += " clock";
    for (const TTextSpan& pad : Record.Padding)
      Out += " pad" + std::to_string(pad.Pos) + "+" + std::to_string(pad.Length);
    Out += " ";
    Out += Record.Message ? std::string(Record.Message->GetBit(11)) : "-";
    if (Record.Message && Record.Message->HasBit(48))
      Out += " 48:" + std::to_string(Record.Message->GetBit(48).size());
    if (!Record.Error.empty()) Out += " error:" + Record.Error;
    if (Record.DataCut) Out += " cut";
    for (const std::string& card : Record.RecentCards) Out += " " + card;
    Out += "\n";
  };
  for (const int jobs : {2, 3}) {
    SCOPED_TRACE(jobs);
    std::string written;
    TDecodePipeline pipeline(jobs, everything, [&](std::string_view Bytes) {
      written += Bytes;
      return true;
    });
    std::string expected;
    for (int i = 0; i < 6000; ++i) {
      TRecordEvent record;
      record.Source = "S" + std::to_string(i);
      // Every field crosses to the jobs: addresses of varying length (one empty), the time,
      // the clock flag and the padding spans.
      record.Destination = std::string(static_cast<size_t>(i % 5), 'D');
      record.Timestamp.Ms = 1000 + i;
      record.ClockTime = i % 4 == 1;
      std::string head = record.Source + ">" + record.Destination + " @" + std::to_string(1000 + i);
      if (record.ClockTime) head += " clock";
      if (i % 6 == 2) {
        const size_t at = static_cast<size_t>(i % 50);
        record.Padding = {{at, 2}, {at + 30, 1}};
        head += " pad" + std::to_string(at) + "+2 pad" + std::to_string(at + 30) + "+1";
      }
      bool parse = true;
      if (i % 7 == 3) {
        record.Data = WireText("0800", {{11, Stan(i)}});
        record.Error = "too large";
        record.DataCut = true;
        parse = false;
        expected += head + " - error:too large cut\n";
      } else if (i % 11 == 5) {
        record.Data = "0200ZZZZ";
        expected += head + " - error:Primary Bitmap Length is Invalid\n";
      } else if (i % 13 == 0) {
        // A message followed by a long tailer: a text larger than a slot keeps.
        record.Data = WireText("0200", {{11, Stan(i)}}, 1, {}, std::string(40000, 'T'));
        expected += head + " " + Stan(i) + "\n";
      } else if (i == 4100) {
        record.Data = WireText("0200", {{2, "5500000000000004"}, {11, Stan(i)}});
        expected += head + " " + Stan(i) + "\n";
      } else if (i == 4900) {
        record.Data = WireText("0810", {{11, Stan(i)}, {48, "X5500000000000004"}});
        expected += head + " " + Stan(i) + " 48:17 5500000000000004\n";
      } else {
        record.Data = WireText("0800", {{11, Stan(i)}});
        expected += head + " " + Stan(i) + "\n";
      }
      pipeline.Take(std::move(record), parse);
      if (i % 1000 == 999) pipeline.Submit();
    }
    pipeline.Finish();
    EXPECT_EQ(written, expected);
  }
}

// The threads on which a pipeline of Jobs formats Records plain records, its formatter taking
// Delay a record: those that formatted the records before record CountedBelow.
std::set<std::thread::id> FormattingThreads(int Jobs, int Records, std::chrono::microseconds Delay,
                                            int CountedBelow) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const std::string counted = Stan(CountedBelow);
  TDecodePipeline pipeline(
      Jobs,
      [&](const TRecordEvent& Record, std::string& Out) {
        if (Delay.count() > 0) std::this_thread::sleep_for(Delay);
        if (Record.Message->GetBit(11) < counted) {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        Line(Record, Out);
      },
      [](std::string_view) { return true; });
  for (int i = 0; i < Records; ++i)
    pipeline.Take(Unparsed(WireText("0800", {{11, Stan(i)}})), true);
  pipeline.Finish();
  return threads;
}

// --jobs N means N threads at work, the caller's included; one job works on the caller's.
TEST(DecodePipeline, JobsThreadsDoTheWork) {
  for (const int jobs : {1, 2, 4}) {
    SCOPED_TRACE(jobs);
    const std::set<std::thread::id> threads =
        FormattingThreads(jobs, 5000, std::chrono::microseconds(0), 5000);
    EXPECT_GE(threads.size(), 1u);
    EXPECT_LE(threads.size(), static_cast<size_t>(jobs));
    if (jobs == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

// Workers that take much longer for a record than the caller takes to gather one get its help:
// the caller's thread formats records long before Finish, which only shares out the last
// batches (at most 2 * 4 of 128 records). A record takes the worker 200 us, far more than the
// caller takes to gather one even in a sanitized build on a busy machine.
TEST(DecodePipeline, TheCallerHelpsWorkersThatFallBehind) {
  const std::set<std::thread::id> threads =
      FormattingThreads(2, 2000, std::chrono::microseconds(200), 1000);
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
}

}  // namespace
