#include "rtl/BackgroundOutput.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <system_error>

namespace rtl {

namespace {

std::atomic<BackgroundWrites> background_writes{BackgroundWrites::kAuto};

// Each queued piece is its size (8 bytes) and its bytes, padded to 8, in one
// stretch; a size of kSkip says that the rest of the queue up to its end is
// unused and the next piece is at its start.
constexpr std::uint64_t kHeader = 8;
constexpr std::uint64_t kSkip = ~std::uint64_t{0};
constexpr std::uint64_t Padded(std::uint64_t size) { return (size + 7) & ~std::uint64_t{7}; }

// How often a side looks again before it sleeps: about a microsecond, less
// than the two system calls of a sleep and a wake.
constexpr int kSpins = 256;

inline void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void SetBackgroundWrites(BackgroundWrites mode) noexcept { background_writes = mode; }

bool UseBackgroundWrites() {
  switch (background_writes.load()) {
    case BackgroundWrites::kAlways:
      return true;
    case BackgroundWrites::kNever:
      return false;
    case BackgroundWrites::kAuto:
      break;
  }
  // On one processor a second thread only takes turns with the first.
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  return CPU_COUNT(&set) >= 2;
}

BackgroundOutputStream::BackgroundOutputStream(std::unique_ptr<IOutputStream> target,
                                               std::size_t queue_size)
    : target_(std::move(target)), queue_size_(std::bit_ceil(std::max<std::size_t>(queue_size, 64))) {}

BackgroundOutputStream::~BackgroundOutputStream() { Stop(); }

void BackgroundOutputStream::Start() {
  queue_.reset(new (std::nothrow) unsigned char[queue_size_]);
  if (!queue_) {
    mode_ = Mode::kDirect;
    return;
  }
  try {
    thread_ = std::thread([this] { Run(); });
    mode_ = Mode::kQueued;
  } catch (const std::system_error&) {
    mode_ = Mode::kDirect;
  }
}

void BackgroundOutputStream::Stop() noexcept {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  writer_wake_.notify_one();
  thread_.join();
}

void BackgroundOutputStream::Write(const char* data, std::size_t size) {
  if (closed_ || mode_ == Mode::kDirect) {
    target_->Write(data, size);
    return;
  }
  if (failed_.load(std::memory_order_acquire)) RaiseFailure();
  if (mode_ == Mode::kFirst) {
    target_->Write(data, size);
    Start();
    return;
  }
  const std::uint64_t need = kHeader + Padded(size);
  if (need > queue_size_ / 2) {
    Settle();
    target_->Write(data, size);
    return;
  }
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  std::uint64_t offset = head & (queue_size_ - 1);
  const std::uint64_t skip = queue_size_ - offset < need ? queue_size_ - offset : 0;
  WaitForRoom(skip + need);
  if (skip != 0) {
    std::memcpy(queue_.get() + offset, &kSkip, kHeader);
    head += skip;
    offset = 0;
  }
  const std::uint64_t header = size;
  std::memcpy(queue_.get() + offset, &header, kHeader);
  std::memcpy(queue_.get() + offset + kHeader, data, size);
  head_.store(head + need);
  if (writer_sleeps_.load()) {
    std::lock_guard lock(mutex_);
    writer_wake_.notify_one();
  }
}

void BackgroundOutputStream::Settle() {
  if (mode_ == Mode::kQueued) WaitForRoom(queue_size_);
}

void BackgroundOutputStream::Close() {
  if (closed_) return;
  closed_ = true;
  std::exception_ptr error;
  try {
    Settle();
  } catch (...) {
    error = std::current_exception();
  }
  Stop();
  mode_ = Mode::kDirect;
  try {
    target_->Close();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
}

void BackgroundOutputStream::WaitForRoom(std::size_t room) {
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  // The thread's position is read again only when the last one read leaves
  // too little room: the line it lives on changes with every piece.
  if (queue_size_ - (head - tail_seen_) >= room) return;
  for (int spin = 0;; ++spin) {
    tail_seen_ = tail_.load();
    if (queue_size_ - (head - tail_seen_) >= room) return;
    if (failed_.load()) RaiseFailure();
    if (spin < kSpins) {
      Pause();
      continue;
    }
    // Sleeps until half the queue is free, so that the two sides do not
    // wake each other for every piece.
    std::unique_lock lock(mutex_);
    caller_needs_ = std::max(room, queue_size_ / 2);
    caller_sleeps_.store(true);
    caller_wake_.wait(lock, [&] {
      return failed_.load() || queue_size_ - (head - tail_.load()) >= caller_needs_;
    });
    caller_sleeps_.store(false);
  }
}

void BackgroundOutputStream::RaiseFailure() {
  // The thread ended at the failure; what was queued after it is dropped.
  Stop();
  mode_ = Mode::kDirect;
  std::rethrow_exception(failure_);
}

void BackgroundOutputStream::Run() {
  std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  for (;;) {
    std::uint64_t head = head_.load(std::memory_order_acquire);
    for (int spin = 0; head == tail && spin < kSpins; ++spin) {
      Pause();
      head = head_.load(std::memory_order_acquire);
    }
    if (head == tail) {
      std::unique_lock lock(mutex_);
      writer_sleeps_.store(true);
      writer_wake_.wait(lock, [&] { return head_.load() != tail || stop_; });
      writer_sleeps_.store(false);
      head = head_.load();
      if (head == tail) return;  // stopped, and everything has gone out
    }
    while (tail != head) {
      const std::uint64_t offset = tail & (queue_size_ - 1);
      std::uint64_t size;
      std::memcpy(&size, queue_.get() + offset, kHeader);
      if (size == kSkip) {
        tail += queue_size_ - offset;
      } else {
        try {
          target_->Write(reinterpret_cast<const char*>(queue_.get() + offset + kHeader), size);
        } catch (...) {
          failure_ = std::current_exception();
          std::lock_guard lock(mutex_);
          failed_.store(true);
          caller_wake_.notify_one();
          return;
        }
        tail += kHeader + Padded(size);
      }
      tail_.store(tail);
      if (caller_sleeps_.load()) {
        std::lock_guard lock(mutex_);
        if (queue_size_ - (head_.load() - tail) >= caller_needs_) caller_wake_.notify_one();
      }
    }
  }
}

}  // namespace rtl
