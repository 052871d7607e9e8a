// An output that hands its pieces to another output on a thread of its own,
// so that the next piece is made while the system takes this one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "rtl/FileStream.h"

namespace rtl {

// Whether outputs are worth writing on a thread of their own: kAuto when the
// process may run on two processors or more.
enum class BackgroundWrites { kAuto, kAlways, kNever };
// For tests: decides for every later call of UseBackgroundWrites.
void SetBackgroundWrites(BackgroundWrites mode) noexcept;
bool UseBackgroundWrites();

// Every piece still goes to the target in one Write of its own, in order, and
// nothing is lost or reordered: a piece that fails there ends the writing, the
// pieces queued after it are dropped, and its error is raised by the next
// Write or Settle on this side (once), as if that call had been the failed
// Write. A caller that needs to know that everything went out calls Settle.
//
// Pieces are written on the caller's thread until one has gone out whole: the
// start of a document is known to be out before anything is taken on trust. A piece larger than
// half the queue is written on the caller's thread too, after the queue has
// gone out. Without a thread (when one cannot be started) every Write is the
// target's own.
class BackgroundOutputStream final : public IOutputStream {
 public:
  static constexpr std::size_t kDefaultQueueSize = std::size_t{1} << 20;

  explicit BackgroundOutputStream(std::unique_ptr<IOutputStream> target,
                                  std::size_t queue_size = kDefaultQueueSize);
  // Writes what is queued and closes the target; errors are not reported.
  ~BackgroundOutputStream() override;

  BackgroundOutputStream(const BackgroundOutputStream&) = delete;
  BackgroundOutputStream& operator=(const BackgroundOutputStream&) = delete;

  // Queues a copy of `data`; waits only while the queue is full.
  void Write(const char* data, std::size_t size) override;
  // Waits until every queued piece has gone out; raises the error of one that failed.
  void Settle() override;
  // Writes what is queued, then closes the target; the first error propagates.
  void Close() override;

  IOutputStream& Target() const noexcept { return *target_; }

 private:
  enum class Mode { kFirst, kQueued, kDirect };

  void Start();
  void Stop() noexcept;
  void Run();
  // Waits until `room` bytes of the queue are free, or a piece failed.
  void WaitForRoom(std::size_t room);
  // Raises the failure of a queued piece, once; from then on writes are direct.
  void RaiseFailure();

  std::unique_ptr<IOutputStream> target_;
  std::unique_ptr<unsigned char[]> queue_;
  const std::size_t queue_size_;  // a power of two
  Mode mode_ = Mode::kFirst;
  bool closed_ = false;
  std::thread thread_;

  // Positions in the queue, counted in bytes from the start, never wrapped:
  // head_ is where the next piece goes (moved by this side only), tail_
  // where the thread reads next (moved by the thread only, after its Write).
  alignas(64) std::atomic<std::uint64_t> head_{0};
  std::uint64_t tail_seen_ = 0;  // tail_ as this side last read it
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  // The thread's failure, set once before failed_.
  alignas(64) std::atomic<bool> failed_{false};
  std::exception_ptr failure_;

  // Waiting: a side sets its flag under the lock before it sleeps, and the
  // other side wakes it only when the flag is up, so that the common case
  // takes no lock.
  std::mutex mutex_;
  std::condition_variable writer_wake_;
  std::condition_variable caller_wake_;
  std::atomic<bool> writer_sleeps_{false};
  std::atomic<bool> caller_sleeps_{false};
  std::size_t caller_needs_ = 0;  // free bytes the sleeping caller waits for
  bool stop_ = false;
};

}  // namespace rtl
