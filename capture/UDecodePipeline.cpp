// A batch goes through three steps on one worker: parsing and formatting, which depend on
// nothing but the record, and between them the card memory, which depends on every record
// before it. The memory and the writing are turns handed from batch to batch in order; the
// queue is first in, first out, so a worker waiting for a turn only waits for batches that
// other workers already hold, and the turns always come round. Batches rather than records
// go through the queue so that the locks and wake-ups cost little per record.

#include "capture/UDecodePipeline.h"

#include <utility>

#include "capture/UCapture.h"

TDecodePipeline::TDecodePipeline(int Jobs, TFormat Format, TWrite Write)
    : FJobs(Jobs < 1 ? 1 : Jobs), FFormat(std::move(Format)), FWrite(std::move(Write)) {
  if (FJobs == 1) return;
  FWorkers.reserve(static_cast<size_t>(FJobs));
  for (int i = 0; i < FJobs; ++i) FWorkers.emplace_back([this] { Work(); });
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
    if (Parse) ParseRecord(Record);
    Record.RecentCards = FCards.Remember(Record);
    FOut.clear();
    FFormat(Record, FOut);
    if (!FOut.empty() && !FWrite(FOut)) FStopped = true;
    return;
  }
  if (!FGathering) {
    FGathering = std::make_unique<TBatch>();
    FGathering->Records.reserve(kBatchRecords);
  }
  FGathering->Bytes += Record.Data.size();
  FGathering->Records.push_back({std::move(Record), Parse});
  if (FGathering->Records.size() >= kBatchRecords || FGathering->Bytes >= kBatchBytes) Submit();
}

void TDecodePipeline::Submit() {
  if (!FGathering || FGathering->Records.empty()) return;
  std::unique_lock lock(FMutex);
  FTurn.wait(lock, [this] { return FInFlight < static_cast<size_t>(FJobs) * kBatchesPerJob; });
  FGathering->Seq = FNextSeq++;
  ++FInFlight;
  FQueue.push_back(std::move(FGathering));
  FWork.notify_one();
}

void TDecodePipeline::Finish() {
  if (!FWorkers.empty()) {
    Submit();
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
    RunBatch(*batch);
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

void TDecodePipeline::RunBatch(TBatch& Batch) {
  Guarded([&] {
    for (TPending& p : Batch.Records)
      if (p.Parse) ParseRecord(p.Record);
  });

  AwaitTurn(FCardTurn, Batch.Seq);
  Guarded([&] {
    for (TPending& p : Batch.Records) p.Record.RecentCards = FCards.Remember(p.Record);
  });
  PassTurn(FCardTurn);

  Guarded([&] {
    for (const TPending& p : Batch.Records) FFormat(p.Record, Batch.Out);
  });
  // The records go before the wait, so that what is in flight is mostly bytes to write.
  std::vector<TPending>().swap(Batch.Records);

  AwaitTurn(FWriteTurn, Batch.Seq);
  Guarded([&] {
    if (!Batch.Out.empty() && !FWrite(Batch.Out)) {
      std::lock_guard lock(FMutex);
      FStopped = true;
    }
  });
  {
    std::lock_guard lock(FMutex);
    ++FWriteTurn;
    --FInFlight;
  }
  FTurn.notify_all();
}
