// A batch goes through three steps on one job (a worker or the caller's thread): parsing and
// formatting, which depend on nothing but the record, and between them the card memory, which
// depends on every record before it. The memory and the writing are turns handed from batch to
// batch in order; the queue is first in, first out, so a worker waiting for a turn only waits for
// batches that other workers already hold, and the turns always come round. Batches rather than
// records go through the queue so that the locks and wake-ups cost little per record.

#include "capture/UDecodePipeline.h"

#include <utility>

#include "capture/UCapture.h"

namespace {

// Room a batch keeps for its next use: a record's text or a batch's output beyond this is a
// rare large one, and is let go rather than held by every slot it passes through; nor does a
// batch keep much more text than it may carry.
constexpr size_t kKeptData = 16 * 1024;
constexpr size_t kKeptBatchData = 2 * TDecodePipeline::kBatchBytes;
constexpr size_t kKeptOut = 4 * 1024 * 1024;

}  // namespace

TDecodePipeline::TDecodePipeline(int Jobs, TFormat Format, TWrite Write)
    : FJobs(Jobs < 1 ? 1 : Jobs), FFormat(std::move(Format)), FWrite(std::move(Write)) {
  if (FJobs == 1) return;
  // The caller's thread is the last job.
  FWorkers.reserve(static_cast<size_t>(FJobs - 1));
  for (int i = 1; i < FJobs; ++i) FWorkers.emplace_back([this] { Work(); });
}

TDecodePipeline::~TDecodePipeline() {
  try {
    Finish();
  } catch (...) {
    // Nobody is left to tell.
  }
}

bool TDecodePipeline::Stopped() const {
  std::lock_guard lock(FMutex);
  return FStopped;
}

void TDecodePipeline::Take(TRecordEvent&& Record, bool Parse) {
  if (FJobs == 1) {
    if (FStopped) return;
    if (Parse) ParseRecord(Record, FParsed);
    Record.RecentCards = FCards.Remember(Record);
    FOut.clear();
    FFormat(Record, FOut);
    if (!FOut.empty() && !FWrite(FOut)) FStopped = true;
    return;
  }
  if (!FGathering) FGathering = std::make_unique<TBatch>();
  TBatch& batch = *FGathering;
  if (batch.Count == batch.Records.size()) batch.Records.emplace_back();
  TPending& slot = batch.Records[batch.Count++];
  // The whole record changes places with what the slot kept, so the caller frees the old
  // texts: the ones this thread allocated for an earlier record.
  std::swap(slot.Record, Record);
  slot.Parse = Parse;
  batch.Bytes += slot.Record.Data.size();
  if (batch.Count >= kBatchRecords || batch.Bytes >= kBatchBytes) Submit();
}

void TDecodePipeline::Submit() {
  if (!FGathering || FGathering->Count == 0) return;
  std::unique_lock lock(FMutex);
  for (;;) {
    // The caller's thread is one of the jobs: it takes a batch of its own when the workers
    // fall behind, which is also how it waits for room.
    if (FQueue.size() >= FWorkers.size() + 1) {
      std::unique_ptr<TBatch> batch = std::move(FQueue.front());
      FQueue.pop_front();
      lock.unlock();
      RunBatch(std::move(batch));
      lock.lock();
      continue;
    }
    if (FInFlight < static_cast<size_t>(FJobs) * kBatchesPerJob) break;
    FRoom.wait(lock);
  }
  FGathering->Seq = FNextSeq++;
  ++FInFlight;
  FQueue.push_back(std::move(FGathering));
  if (!FSpare.empty()) {
    FGathering = std::move(FSpare.back());
    FSpare.pop_back();
  }
  lock.unlock();
  FWork.notify_one();
}

void TDecodePipeline::Finish() {
  if (!FWorkers.empty()) {
    Submit();
    // What is still queued is shared with the workers rather than left to them.
    for (;;) {
      std::unique_lock lock(FMutex);
      if (FQueue.empty()) break;
      std::unique_ptr<TBatch> batch = std::move(FQueue.front());
      FQueue.pop_front();
      lock.unlock();
      RunBatch(std::move(batch));
    }
    {
      std::lock_guard lock(FMutex);
      FEnd = true;
    }
    FWork.notify_all();
    for (std::thread& worker : FWorkers) worker.join();
    FWorkers.clear();
  }
  std::lock_guard lock(FMutex);
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}

void TDecodePipeline::Work() {
  for (;;) {
    std::unique_ptr<TBatch> batch;
    {
      std::unique_lock lock(FMutex);
      FWork.wait(lock, [this] { return !FQueue.empty() || FEnd; });
      if (FQueue.empty()) return;
      batch = std::move(FQueue.front());
      FQueue.pop_front();
    }
    RunBatch(std::move(batch));
  }
}

template <typename F>
void TDecodePipeline::Guarded(F&& Step) {
  {
    std::lock_guard lock(FMutex);
    if (FStopped) return;
  }
  try {
    Step();
  } catch (...) {
    std::lock_guard lock(FMutex);
    if (!FError) FError = std::current_exception();
    FStopped = true;
  }
}

void TDecodePipeline::AwaitTurn(const uint64_t& Turn, uint64_t Seq) {
  std::unique_lock lock(FMutex);
  FTurn.wait(lock, [&] { return Turn == Seq; });
}

void TDecodePipeline::PassTurn(uint64_t& Turn) {
  {
    std::lock_guard lock(FMutex);
    ++Turn;
  }
  FTurn.notify_all();
}

void TDecodePipeline::RunBatch(std::unique_ptr<TBatch> Owned) {
  TBatch& Batch = *Owned;
  Guarded([&] {
    for (size_t i = 0; i < Batch.Count; ++i)
      if (Batch.Records[i].Parse) ParseRecord(Batch.Records[i].Record, Batch.Records[i].Parsed);
  });

  AwaitTurn(FCardTurn, Batch.Seq);
  Guarded([&] {
    for (size_t i = 0; i < Batch.Count; ++i)
      Batch.Records[i].Record.RecentCards = FCards.Remember(Batch.Records[i].Record);
  });
  PassTurn(FCardTurn);

  Guarded([&] {
    for (size_t i = 0; i < Batch.Count; ++i) FFormat(Batch.Records[i].Record, Batch.Out);
  });
  Release(Batch);

  AwaitTurn(FWriteTurn, Batch.Seq);
  Guarded([&] {
    if (!Batch.Out.empty() && !FWrite(Batch.Out)) {
      std::lock_guard lock(FMutex);
      FStopped = true;
    }
  });
  Batch.Out.clear();
  if (Batch.Out.capacity() > kKeptOut) std::string().swap(Batch.Out);
  Batch.Count = 0;
  Batch.Bytes = 0;
  {
    std::lock_guard lock(FMutex);
    ++FWriteTurn;
    --FInFlight;
    FSpare.push_back(std::move(Owned));
  }
  FTurn.notify_all();
  FRoom.notify_one();
}

void TDecodePipeline::Release(TBatch& Batch) {
  size_t kept = 0;
  for (size_t i = 0; i < Batch.Count; ++i) {
    TPending& slot = Batch.Records[i];
    TRecordEvent& record = slot.Record;
    record.Message.reset();
    std::vector<std::string>().swap(record.RecentCards);
    // The parsed message holds a copy of the text, so it goes with a large one too.
    kept += record.Data.capacity();
    if (record.Data.capacity() > kKeptData || kept > kKeptBatchData) {
      std::string().swap(record.Data);
      slot.Parsed.reset();
    }
  }
}
