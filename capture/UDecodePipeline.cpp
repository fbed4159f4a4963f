// A batch goes through three steps on one job (a worker or the caller's thread): parsing and
// formatting, which depend on nothing but the record, and between them the card memory, which
// depends on every record before it. What the card memory looks through in a record is found
// with the parse (TRecentCards::Survey), so the memory's turn holds only its own work. The memory
// and the writing are turns handed from batch to batch in order; the queue is first in, first out,
// so a worker waiting for a turn only waits for batches that other workers already hold, and the
// turns always come round. Batches rather than records go through the queue so that the locks and
// wake-ups cost little per record.

#include "capture/UDecodePipeline.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "capture/UCapture.h"

namespace {

// Room a batch keeps for its next use: a record's text or a batch's output beyond this is a
// rare large one, and is let go rather than held by every slot it passes through; nor does a
// batch keep much more text than it may carry.
constexpr size_t kKeptData = 16 * 1024;
constexpr size_t kKeptBatchData = 2 * TDecodePipeline::kBatchBytes;
constexpr size_t kKeptOut = 4 * 1024 * 1024;
// One job writes its records' bytes this many at a time (or when the input pauses): one write
// rather than one a record, and as much as a buffered standard output would send at once.
constexpr size_t kOneJobWrite = 64 * 1024;

// How long a thread looks again for what it waits for before it sleeps: about a batch's work,
// the time the other side mostly takes to answer.
constexpr auto kSpin = std::chrono::microseconds(50);

// Tells the processor that this is a wait loop, so that it spends less on it.
void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

int64_t Nanoseconds(std::chrono::steady_clock::duration Time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Time).count();
}

}  // namespace

TDecodePipeline::TDecodePipeline(int Jobs, TFormat Format, TWrite Write)
    : FJobs(Jobs < 1 ? 1 : Jobs),
      // One job never waits; asking the system for its processors costs a file read.
      FSpin(FJobs > 1 && static_cast<unsigned>(FJobs) <= std::thread::hardware_concurrency()),
      FFormat(std::move(Format)),
      FWrite(std::move(Write)) {
  if (FJobs == 1) {
    // Room for a write and the record that fills it, taken once: grown from nothing, the
    // buffer would be copied at every doubling on its way there, each time into memory not
    // touched before, which the system hands over a page at a time.
    FOut.reserve(kOneJobWrite + kOneJobWrite / 4);
    return;
  }
  // The caller's thread is the last job.
  FWorkspaces.resize(static_cast<size_t>(FJobs));
  FWorkers.reserve(static_cast<size_t>(FJobs - 1));
  for (size_t i = 0; i + 1 < FWorkspaces.size(); ++i)
    FWorkers.emplace_back([this, i] { Work(FWorkspaces[i]); });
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
    // A record that fails to format leaves nothing of itself behind the records before it.
    const size_t before = FOut.size();
    try {
      FFormat(Record, FOut);
    } catch (...) {
      FOut.resize(before);
      throw;
    }
    if (FOut.size() >= kOneJobWrite) WriteOneJob();
    return;
  }
  if (!FGathering) FGathering = std::make_unique<TBatch>();
  TBatch& batch = *FGathering;
  TPending& pending = batch.Pending.emplace_back();
  pending.Timestamp = Record.Timestamp;
  pending.ClockTime = Record.ClockTime;
  pending.DataCut = Record.DataCut;
  pending.Parse = Parse;
  // Addresses are columns of one traced line and padding spans of the message text, so the
  // narrow counts hold them; the message text and its error may be as long as the capture
  // allows.
  pending.SourceSize = static_cast<uint32_t>(Record.Source.size());
  pending.DestinationSize = static_cast<uint32_t>(Record.Destination.size());
  pending.PaddingCount = static_cast<uint32_t>(Record.Padding.size());
  pending.DataSize = Record.Data.size();
  pending.ErrorSize = Record.Error.size();
  batch.Packed.append(Record.Source).append(Record.Destination);
  batch.Packed.append(Record.Data).append(Record.Error);
  batch.Padding.insert(batch.Padding.end(), Record.Padding.begin(), Record.Padding.end());
  if (batch.Pending.size() >= kBatchRecords || batch.Packed.size() >= kBatchBytes)
    Send(/*Full=*/true);
}

void TDecodePipeline::Unpack(const TBatch& Batch, TWorkspace& Space) {
  if (Space.Slots.size() < Batch.Pending.size()) Space.Slots.resize(Batch.Pending.size());
  std::string_view text = Batch.Packed;
  const auto next = [&text](size_t Size) {
    const std::string_view part = text.substr(0, Size);
    text.remove_prefix(Size);
    return part;
  };
  auto padding = Batch.Padding.cbegin();
  for (size_t i = 0; i < Batch.Pending.size(); ++i) {
    const TPending& pending = Batch.Pending[i];
    TRecordEvent& record = Space.Slots[i].Record;
    record.Timestamp = pending.Timestamp;
    record.ClockTime = pending.ClockTime;
    record.DataCut = pending.DataCut;
    record.Source.assign(next(pending.SourceSize));
    record.Destination.assign(next(pending.DestinationSize));
    record.Data.assign(next(pending.DataSize));
    record.Error.assign(next(pending.ErrorSize));
    record.Padding.assign(padding, padding + pending.PaddingCount);
    padding += pending.PaddingCount;
    record.Message.reset();
    record.RecentCards.clear();
  }
}

void TDecodePipeline::WriteOneJob() {
  if (FStopped) return;
  const bool written = FOut.empty() || FWrite(FOut);
  FOut.clear();
  if (!written) FStopped = true;
}

void TDecodePipeline::Submit() {
  if (FJobs == 1) {
    WriteOneJob();
    return;
  }
  Send(/*Full=*/false);
}

void TDecodePipeline::Send(bool Full) {
  // How fast the caller gathers is timed from one full batch to the next: a pause of the input
  // between them would count as its work.
  if (!Full) FGatherStart = TClock::time_point();
  if (!FGathering || FGathering->Pending.empty()) return;
  if (Full && FGatherStart != TClock::time_point())
    FGatherNs.Add(static_cast<double>(Nanoseconds(TClock::now() - FGatherStart)) /
                  static_cast<double>(FGathering->Pending.size()));
  std::unique_lock lock(FMutex);
  for (;;) {
    const auto room = [this] { return FInFlight < static_cast<size_t>(FJobs) * kBatchesPerJob; };
    if (room()) break;
    // No room: the caller's thread, one of the jobs, takes a batch of its own if the workers
    // cannot keep up with it. Not when they are about as fast: the batch would carry the card
    // memory, which a batch's lookups touch all over, to this thread's processor and back,
    // and where that is slow it costs more than the waiting it saves.
    if (!FQueue.empty() &&
        FWorkerNs.Value() > static_cast<double>(FWorkers.size()) * FGatherNs.Value() * kBehind) {
      std::unique_ptr<TBatch> batch = PopQueue();
      lock.unlock();
      RunBatch(std::move(batch), FWorkspaces.back());
      lock.lock();
      continue;
    }
    if (!Spin(lock, room)) FRoom.wait(lock);
  }
  FGathering->Seq = FNextSeq++;
  ++FInFlight;
  FQueue.push_back(std::move(FGathering));
  FQueued = FQueue.size();
  if (!FSpare.empty()) {
    FGathering = std::move(FSpare.back());
    FSpare.pop_back();
  }
  lock.unlock();
  FWork.notify_one();
  if (Full) FGatherStart = TClock::now();
}

void TDecodePipeline::Finish() {
  if (FJobs == 1) WriteOneJob();
  if (!FWorkers.empty()) {
    Submit();
    // What is still queued is shared with the workers rather than left to them.
    for (;;) {
      std::unique_lock lock(FMutex);
      if (FQueue.empty()) break;
      std::unique_ptr<TBatch> batch = PopQueue();
      lock.unlock();
      RunBatch(std::move(batch), FWorkspaces.back());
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

void TDecodePipeline::Work(TWorkspace& Space) {
  for (;;) {
    std::unique_ptr<TBatch> batch;
    {
      std::unique_lock lock(FMutex);
      const auto work = [this] { return FQueued != 0 || FEnd; };
      if (!Spin(lock, work)) FWork.wait(lock, work);
      if (FQueue.empty()) return;
      batch = PopQueue();
    }
    RunBatch(std::move(batch), Space);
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

void TDecodePipeline::AwaitTurn(const std::atomic<uint64_t>& Turn, uint64_t Seq) {
  std::unique_lock lock(FMutex);
  const auto reached = [&] { return Turn == Seq; };
  if (!Spin(lock, reached)) FTurn.wait(lock, reached);
}

std::unique_ptr<TDecodePipeline::TBatch> TDecodePipeline::PopQueue() {
  std::unique_ptr<TBatch> batch = std::move(FQueue.front());
  FQueue.pop_front();
  FQueued = FQueue.size();
  return batch;
}

template <typename F>
bool TDecodePipeline::Spin(std::unique_lock<std::mutex>& Lock, F&& Ready) {
  if (Ready()) return true;
  if (!FSpin) return false;
  // A sleeping thread is woken by an interrupt from the other processor, and on a virtual
  // machine that costs the thread that wakes it some 17 us (3,125 wake-ups, one a batch, took
  // 55 ms of a reading thread's CPU in a decode of 400,000 messages); the other side mostly
  // answers within a batch's work. Where every job has a processor of its own, looking again
  // for a while costs less. Without the lock, which the other side needs to answer.
  Lock.unlock();
  const TClock::time_point until = TClock::now() + kSpin;
  do {
    for (int i = 0; i < 32; ++i) Relax();
  } while (!Ready() && TClock::now() < until);
  Lock.lock();
  // Asked again with the lock held, whatever the last look said: a caller that sleeps on a
  // no from before the lock would miss a notice sent in between.
  return Ready();
}

void TDecodePipeline::PassTurn(std::atomic<uint64_t>& Turn) {
  {
    std::lock_guard lock(FMutex);
    ++Turn;
  }
  FTurn.notify_all();
}

void TDecodePipeline::RunBatch(std::unique_ptr<TBatch> Owned, TWorkspace& Space) {
  TBatch& Batch = *Owned;
  const size_t count = Batch.Pending.size();
  // The time the batch's own work takes, without the waits for its turns.
  TClock::duration worked{};
  TClock::time_point from = TClock::now();
  const auto paused = [&] { worked += TClock::now() - from; };
  const auto resumed = [&] { from = TClock::now(); };
  Guarded([&] {
    Unpack(Batch, Space);
    for (size_t i = 0; i < count; ++i) {
      TSlot& slot = Space.Slots[i];
      if (Batch.Pending[i].Parse) ParseRecord(slot.Record, slot.Parsed);
      TRecentCards::Survey(slot.Record, slot.Survey);
    }
  });

  // Only what depends on the records before is left for the turn.
  paused();
  AwaitTurn(FCardTurn, Batch.Seq);
  resumed();
  Guarded([&] {
    for (size_t i = 0; i < count; ++i)
      Space.Slots[i].Record.RecentCards = FCards.Apply(Space.Slots[i].Survey);
  });
  PassTurn(FCardTurn);

  Guarded([&] {
    for (size_t i = 0; i < count; ++i) FFormat(Space.Slots[i].Record, Space.Out);
  });
  Release(Batch, Space);
  paused();

  AwaitTurn(FWriteTurn, Batch.Seq);
  Guarded([&] {
    if (!Space.Out.empty() && !FWrite(Space.Out)) {
      std::lock_guard lock(FMutex);
      FStopped = true;
    }
  });
  Space.Out.clear();
  if (Space.Out.capacity() > kKeptOut) std::string().swap(Space.Out);
  {
    std::lock_guard lock(FMutex);
    ++FWriteTurn;
    --FInFlight;
    FSpare.push_back(std::move(Owned));
    // What the workers take, not the caller, whose batches also carry the card memory over.
    if (&Space != &FWorkspaces.back() && count != 0)
      FWorkerNs.Add(static_cast<double>(Nanoseconds(worked)) / static_cast<double>(count));
  }
  FTurn.notify_all();
  FRoom.notify_one();
}

void TDecodePipeline::Release(TBatch& Batch, TWorkspace& Space) {
  size_t kept = 0;
  // A stopped pipeline unpacks nothing, so the slots may be fewer than the records.
  const size_t used = std::min(Batch.Pending.size(), Space.Slots.size());
  for (size_t i = 0; i < used; ++i) {
    TSlot& slot = Space.Slots[i];
    TRecordEvent& record = slot.Record;
    record.Message.reset();
    std::vector<std::string>().swap(record.RecentCards);
    slot.Survey.Runs.clear();
    // The parsed message holds a copy of the text, so it goes with a large one too.
    kept += record.Data.capacity();
    if (record.Data.capacity() > kKeptData || kept > kKeptBatchData) {
      std::string().swap(record.Data);
      slot.Parsed.reset();
    }
  }
  Batch.Pending.clear();
  Batch.Padding.clear();
  Batch.Packed.clear();
  // A message near the capture's limit leaves the text far past what a batch usually holds.
  if (Batch.Packed.capacity() > kKeptBatchData) std::string().swap(Batch.Packed);
}
