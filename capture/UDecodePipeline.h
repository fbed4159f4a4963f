#pragma once
// Completes and writes the records of a capture that hands them off
// (TTraceCapture::HandOffRecords): each record is parsed, given the card numbers of recent
// records, turned into bytes and written, in the order the capture handed them on, byte for
// byte the same whatever the number of jobs. Standard library only.
//
// With one job everything happens on the caller's thread: Take completes and formats, and the
// bytes are written some 64 KiB at a time, and whenever Submit or Finish is called. With more,
// records go in batches to Jobs - 1 worker threads and to the caller's own: parsing and
// formatting run side by side, while the card memory and the writing take the batches one at
// a time in order. The caller's thread, which also reads and captures, runs a batch itself
// only when the workers fall behind: no room is left for its next batch and, all together,
// they complete records clearly more slowly than it gathers them; and in Finish. So Jobs threads
// share Jobs processors. At most Jobs * kBatchesPerJob batches are in flight (each of at most
// kBatchRecords records, or of about kBatchBytes of message text), so memory stays bounded however
// fast the input comes; Take waits for room. A batch carries only the records' bytes; each job
// rebuilds, parses and formats them in a workspace of its own, and a batch that was written comes
// back to be filled again, its room kept, so that after the first batches the threads allocate
// little, each frees what it allocated, and what a job made stays in its processor's cache.
// A thread that waits (for room, a batch or a turn) looks again for up to some 50 us before it
// sleeps, unless the jobs outnumber the processors: the other side mostly answers within that
// time, and waking a sleeping thread costs the waker more than looking again does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/ULogEvent.h"
#include "capture/URecentCards.h"

class TDecodePipeline {
 public:
  // Appends to Out the bytes to write for Record; nothing for a record that is left out.
  // Called on the worker threads, several at once: it must be safe to call concurrently.
  using TFormat = std::function<void(const TRecordEvent& Record, std::string& Out)>;
  // Writes Bytes; called one at a time, in the order of the records. false when output has
  // failed: nothing more is then formatted or written.
  using TWrite = std::function<bool(std::string_view Bytes)>;

  static constexpr size_t kBatchRecords = 128;
  static constexpr size_t kBatchBytes = 128 * 1024;
  static constexpr size_t kBatchesPerJob = 4;

  // Jobs from 1 on; Jobs - 1 threads start here.
  TDecodePipeline(int Jobs, TFormat Format, TWrite Write);
  // Finishes, dropping what Finish would throw.
  ~TDecodePipeline();
  TDecodePipeline(const TDecodePipeline&) = delete;
  TDecodePipeline& operator=(const TDecodePipeline&) = delete;

  // Takes the next record of the capture, as THandOff hands it on. With more than one job its
  // texts are copied and Record is left as it was, its room for the caller to use again. With one
  // job what Format throws passes through, and what Write throws passes through the call that
  // writes (Take, Submit or Finish); with more it stops the pipeline and Finish throws it.
  void Take(TRecordEvent&& Record, bool Parse);
  // Sends on the records taken so far without waiting for a full batch: for when the input
  // pauses, so that what was read is shown. May run queued batches on the caller's thread.
  void Submit();
  // Waits until every record taken is written, or output has failed; then the threads end
  // and the pipeline takes nothing more. Throws the first exception of Format or Write.
  void Finish();

  // Output failed or an exception stopped the pipeline: the caller may stop reading.
  bool Stopped() const;

 private:
  // A record on its way to the jobs: the fixed fields here, the texts one after another in
  // its batch's Packed and its padding in the batch's Padding. Copying them there keeps every
  // allocation on the thread that frees it: the caller keeps its record's room, and the jobs
  // rebuild each record in a slot of their own.
  struct TPending {
    TDateTime Timestamp{};
    bool ClockTime = false;
    bool DataCut = false;
    bool Parse = false;
    uint32_t SourceSize = 0;
    uint32_t DestinationSize = 0;
    uint32_t PaddingCount = 0;
    size_t DataSize = 0;
    size_t ErrorSize = 0;
  };
  // Where a job completes a record, kept from use to use for the room of its texts.
  struct TSlot {
    TRecordEvent Record;
    // The message the slot parses into.
    std::shared_ptr<TAFormatISO8583> Parsed;
    // What the card memory looks through in Record, found beside the parse.
    TRecentCards::TSurvey Survey;
  };
  struct TBatch {
    uint64_t Seq = 0;
    std::vector<TPending> Pending;
    std::string Packed;
    std::vector<TTextSpan> Padding;
  };
  // What one job completes its batches in: records, their parsed messages and the output stay
  // in the cache of the processor that made them, instead of following the batches from one
  // thread to another. Aligned so that no two jobs write to one cache line.
  struct alignas(64) TWorkspace {
    // At least as many as the batch at hand has records; those past it are kept for their room.
    std::vector<TSlot> Slots;
    std::string Out;
  };

  using TClock = std::chrono::steady_clock;
  // A running average that follows the last dozen or so values.
  class TAverage {
   public:
    void Add(double Value) { FValue = FValue == 0 ? Value : FValue + (Value - FValue) / 8; }
    double Value() const { return FValue; }

   private:
    double FValue = 0;
  };
  // How much slower than the caller the workers must be, a record against a record, before
  // the caller takes batches of its own: below that, what moving the card memory costs
  // outweighs the waiting it saves.
  static constexpr double kBehind = 1.5;

  void Work(TWorkspace& Space);
  // Queues the batch being gathered, once there is room for it; Full when it was sent because
  // it filled up.
  void Send(bool Full);
  // One job: writes what FOut holds, and empties it; nothing once the pipeline has stopped.
  void WriteOneJob();
  // Runs Batch through its steps, then hands it back to be filled again.
  void RunBatch(std::unique_ptr<TBatch> Batch, TWorkspace& Space);
  // Rebuilds the records of Batch in the slots of Space.
  static void Unpack(const TBatch& Batch, TWorkspace& Space);
  // Empties Batch for its next use; lets go of the parsed messages the slots of Space hold for
  // its records, and of room in either past what a batch usually needs.
  static void Release(TBatch& Batch, TWorkspace& Space);
  // Runs Step unless the pipeline has stopped; an exception stops it and is kept for Finish.
  template <typename F>
  void Guarded(F&& Step);
  // Waits until Turn reaches Seq.
  void AwaitTurn(const std::atomic<uint64_t>& Turn, uint64_t Seq);
  void PassTurn(std::atomic<uint64_t>& Turn);
  // Takes the oldest queued batch; under the lock.
  std::unique_ptr<TBatch> PopQueue();
  // Whether Ready() holds, Lock held as on entry; before it says no, looks again for a while
  // without the lock when every job has a processor. Ready reads only what is kept in atomics.
  template <typename F>
  bool Spin(std::unique_lock<std::mutex>& Lock, F&& Ready);

  const int FJobs;
  // Whether waits look again before they sleep: not when jobs outnumber the processors.
  const bool FSpin;
  TFormat FFormat;
  TWrite FWrite;
  // Each group below on cache lines of its own: the card memory moves with its turn, the
  // caller's state stays on its thread, and the shared state is written under the lock by all.
  // Of the card turn's holder only.
  alignas(64) TRecentCards FCards;
  // Of the caller's thread only.
  alignas(64) std::unique_ptr<TBatch> FGathering;
  // When the batch being gathered was begun (unset after a pause), and the time the caller
  // takes to gather a record.
  TClock::time_point FGatherStart{};
  TAverage FGatherNs;
  std::string FOut;                          // one job: the bytes of the records not yet written
  std::shared_ptr<TAFormatISO8583> FParsed;  // one job: the message parsed into

  // One per job, the caller's last.
  std::vector<TWorkspace> FWorkspaces;

  alignas(64) mutable std::mutex FMutex;
  std::condition_variable FWork;  // a batch is queued, or the end has come
  std::condition_variable FTurn;  // a turn has passed
  std::condition_variable FRoom;  // a batch has left
  std::deque<std::unique_ptr<TBatch>> FQueue;
  std::vector<std::unique_ptr<TBatch>> FSpare;  // written, to be filled again
  uint64_t FNextSeq = 0;
  // Changed under the lock; atomic so that a waiting thread may look at them without it.
  std::atomic<uint64_t> FCardTurn = 0;
  std::atomic<uint64_t> FWriteTurn = 0;
  std::atomic<size_t> FInFlight = 0;
  std::atomic<size_t> FQueued = 0;  // FQueue's size
  TAverage FWorkerNs;               // the time a worker takes to complete a record
  std::atomic<bool> FEnd = false;
  bool FStopped = false;
  std::exception_ptr FError;
  std::vector<std::thread> FWorkers;
};
