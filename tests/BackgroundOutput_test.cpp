// Writing on a thread of its own: every piece reaches the target whole, once,
// in order; a failure there is raised once on the caller's side, and nothing
// queued after it reaches the target.
#include "rtl/BackgroundOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Exceptions.h"

namespace {

using std::chrono::microseconds;

// What reached the target; owned by the test so that it outlives the stream.
struct Received {
  std::vector<std::string> pieces;
  std::atomic<int> writes{0};  // Write calls, failed ones included
  int fail_at = 0;             // this Write (from 1) fails
  int slow_every = 0;          // every such Write takes a while
  microseconds slow_for{300};
  bool fail_close = false;
  bool closed = false;
};

class Target final : public rtl::IOutputStream {
 public:
  explicit Target(Received& received) : r_(received) {}
  void Write(const char* data, std::size_t size) override {
    const int n = r_.writes + 1;
    if ((r_.slow_every != 0 && n % r_.slow_every == 0) || n == r_.fail_at) {
      std::this_thread::sleep_for(r_.slow_for);
    }
    if (n != r_.fail_at) r_.pieces.emplace_back(data, size);
    r_.writes = n;
    if (n == r_.fail_at) throw rtl::EOleException("No space left on device");
  }
  void Close() override {
    r_.closed = true;
    if (r_.fail_close) throw rtl::EOleException("Input/output error");
  }

 private:
  Received& r_;
};

// Piece `i`: sizes from empty to a few hundred bytes, now and then one larger
// than half of a small queue, each byte telling its piece and place.
std::string Piece(int i) {
  const std::size_t size = i % 37 == 0 ? 700 : static_cast<std::size_t>(i * 7919 % 301);
  std::string piece(size, ' ');
  for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<char>('!' + (i * 31 + k) % 90);
  return piece;
}

std::vector<std::string> Pieces(int count) {
  std::vector<std::string> pieces;
  for (int i = 1; i <= count; ++i) pieces.push_back(Piece(i));
  return pieces;
}

void WriteAll(rtl::IOutputStream& out, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) out.Write(piece.data(), piece.size());
}

TEST(BackgroundOutput, EveryPieceArrivesWholeOnceAndInOrder) {
  const std::vector<std::string> pieces = Pieces(600);
  // A tiny queue wraps, waits and writes large pieces itself all the time; a
  // slow target makes the caller sleep on a full queue.
  for (const std::size_t queue : {std::size_t{64}, std::size_t{1024}, std::size_t{1} << 20}) {
    for (const int slow_every : {0, 50}) {
      SCOPED_TRACE("queue " + std::to_string(queue) + ", slow every " + std::to_string(slow_every));
      Received received;
      received.slow_every = slow_every;
      rtl::BackgroundOutputStream out(std::make_unique<Target>(received), queue);
      WriteAll(out, pieces);
      out.Settle();
      EXPECT_EQ(pieces, received.pieces);
      WriteAll(out, pieces);
      out.Close();
      EXPECT_TRUE(received.closed);
      EXPECT_EQ(1200, received.writes);
      EXPECT_EQ(pieces, std::vector<std::string>(received.pieces.begin() + 600, received.pieces.end()));
    }
  }
}

TEST(BackgroundOutput, TheDestructorWritesWhatIsQueued) {
  const std::vector<std::string> pieces = Pieces(200);
  Received received;
  received.slow_every = 20;
  {
    rtl::BackgroundOutputStream out(std::make_unique<Target>(received), 4096);
    WriteAll(out, pieces);
  }
  EXPECT_EQ(pieces, received.pieces);
}

TEST(BackgroundOutput, AFailureIsRaisedOnceAndWhatWasQueuedAfterItIsDropped) {
  const std::vector<std::string> pieces = Pieces(12);
  const std::string last = "</VeskLog>";
  struct Case {
    int fail_at;
    bool caller_waits;  // the caller writes on only after the target failed
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{5, false}, Case{5, true},
                       Case{11, true}, Case{12, false}}) {
    SCOPED_TRACE("write " + std::to_string(c.fail_at) + (c.caller_waits ? ", caller waits" : ""));
    Received received;
    received.fail_at = c.fail_at;
    received.slow_for = microseconds(20000);  // the failing write: the caller runs ahead
    rtl::BackgroundOutputStream out(std::make_unique<Target>(received), 1024);
    int raised = 0;
    int raised_by = 0;  // the Write that raised, from 1; 0 for Settle
    for (int i = 0; i < 12; ++i) {
      if (c.caller_waits && i == c.fail_at) {
        while (received.writes < c.fail_at) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the failure is handed back
      }
      try {
        out.Write(pieces[i].data(), pieces[i].size());
      } catch (const rtl::EOleException& e) {
        EXPECT_EQ("No space left on device", e.Message());
        ++raised;
        raised_by = i + 1;
      }
    }
    try {
      out.Settle();
    } catch (const rtl::EOleException&) {
      ++raised;
      raised_by = 0;
    }
    EXPECT_EQ(1, raised);
    if (c.fail_at == 1) {
      EXPECT_EQ(1, raised_by);  // the first piece is written in turn
    } else if (c.caller_waits) {
      EXPECT_EQ(c.fail_at + 1, raised_by);
    }
    // After the failure the pieces go straight to the target.
    out.Write(last.data(), last.size());
    out.Close();
    std::vector<std::string> expected(pieces.begin(), pieces.begin() + (c.fail_at - 1));
    if (raised_by != 0) {
      expected.insert(expected.end(), pieces.begin() + raised_by, pieces.end());
    }
    expected.push_back(last);
    EXPECT_EQ(expected, received.pieces);
  }
}

TEST(BackgroundOutput, CloseRaisesAFailureNotYetReportedBeforeTheTargetsOwn) {
  const std::vector<std::string> pieces = Pieces(6);
  for (const bool fail_close : {false, true}) {
    Received received;
    received.fail_at = 4;
    received.fail_close = fail_close;
    rtl::BackgroundOutputStream out(std::make_unique<Target>(received), 1024);
    WriteAll(out, std::vector<std::string>(pieces.begin(), pieces.begin() + 4));
    try {
      out.Close();
      ADD_FAILURE() << "Close did not raise";
    } catch (const rtl::EOleException& e) {
      EXPECT_EQ("No space left on device", e.Message());
    }
    EXPECT_TRUE(received.closed);
    EXPECT_EQ(3u, received.pieces.size());
  }
  Received received;
  received.fail_close = true;
  rtl::BackgroundOutputStream out(std::make_unique<Target>(received), 1024);
  WriteAll(out, pieces);
  try {
    out.Close();
    ADD_FAILURE() << "Close did not raise";
  } catch (const rtl::EOleException& e) {
    EXPECT_EQ("Input/output error", e.Message());
  }
  EXPECT_EQ(pieces, received.pieces);
}

}  // namespace
