/*
 * Tests ex::MessagePipe, a string queue with a timed read, and ex::SmartQueue, whose reads hand
 * back shared_ptr values. The pipe tests time each ReadMessage to tell a read that returned
 * because a message was queued from one that waited out its timeout. They also start pl::thread
 * writers, either to wake a waiting reader or to race several writers. The SmartQueue tests fill
 * the queue through a subclass, since the queue offers no add call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/ex/message_pipe.h"
#include "foundation/ex/smart_queue.h"
#include "foundation/pl/pl.h"
#include "support/platform.h"
#include "support/timing.h"

namespace {

typedef ex::MessagePipe<std::string> Pipe;

// The sleep comes before the write, so the reader is already waiting when the message arrives.
void WriteAfter(Pipe* pipe, unsigned int delay_ms, std::string m) {
  pl::Sleep(delay_ms);
  pipe->WriteMessage(m);
}

TEST(MessagePipeTest, EmptyWriteQueuesNothing) {
  Pipe pipe;
  // WriteMessage returns the message length. An empty string queues nothing, and a read with
  // timeout 0 then returns 0 and leaves out untouched.
  EXPECT_EQ(0u, pipe.WriteMessage(""));
  EXPECT_EQ(0u, pipe.Size());
  std::string out = "keep";
  EXPECT_EQ(0u, pipe.ReadMessage(out, 0));
  EXPECT_EQ("keep", out);
}

TEST(MessagePipeTest, QueuedMessagesAreReadInOrderWithoutWaiting) {
  Pipe pipe;
  EXPECT_EQ(5u, pipe.WriteMessage("first"));
  EXPECT_EQ(2u, pipe.WriteMessage("2n"));
  EXPECT_EQ(2u, pipe.Size());

  // The first read clears the new-message flag; the second must still return
  // at once because the queue is not empty, not at the end of its wait.
  unsigned long long start = pl::GetTickCount();
  std::string out = "old content";
  EXPECT_EQ(5u, pipe.ReadMessage(out, test_support::kChildMs));
  EXPECT_EQ("first", out);
  EXPECT_EQ(2u, pipe.ReadMessage(out, test_support::kChildMs));
  EXPECT_EQ("2n", out);
  EXPECT_LT(pl::GetTickElapsed(start), test_support::BusyLimitMs(0));
  EXPECT_EQ(0u, pipe.Size());
  // An empty pipe returns 0 and leaves out as the last message read.
  EXPECT_EQ(0u, pipe.ReadMessage(out, 0));
  EXPECT_EQ("2n", out);
}

TEST(MessagePipeTest, TimedReadExpires) {
  Pipe pipe;
  for (unsigned int timeout_ms : {0u, 150u}) {
    std::string out = "unchanged";
    unsigned long long start = pl::GetTickCount();
    EXPECT_EQ(0u, pipe.ReadMessage(out, timeout_ms)) << timeout_ms;
    unsigned long long elapsed = pl::GetTickElapsed(start);
    // The lower bound allows 1 ms plus the tick lag, so a 150 ms read that returns after 148 ms
    // with 1 ms of lag still passes.
    EXPECT_GE(elapsed + 1 + test_support::TickLagMs(), timeout_ms) << timeout_ms;
    EXPECT_LT(elapsed, test_support::BusyLimitMs(timeout_ms)) << timeout_ms;
    EXPECT_EQ("unchanged", out);
  }
}

TEST(MessagePipeTest, WaitingReaderIsWokenByWriter) {
  Pipe pipe;
  pl::thread writer;
  auto f = std::bind(WriteAfter, &pipe, 100u, std::string("cancel"));
  // The bound call is wrapped in a Routine, which pl::thread::start runs on the new thread.
  writer.start(pl::thread_internals::Routine<decltype(f)>(f));
  ASSERT_TRUE(writer.joinable());

  unsigned long long start = pl::GetTickCount();
  std::string out;
  // Woken by the writer's message, not at the end of the wait.
  EXPECT_EQ(6u, pipe.ReadMessage(out, test_support::kChildMs));
  EXPECT_EQ("cancel", out);
  EXPECT_LT(pl::GetTickElapsed(start), test_support::BusyLimitMs(100));
  writer.join();
}

TEST(MessagePipeTest, ConcurrentWritersLoseNothing) {
  Pipe pipe;
  // 4 writers × 50 messages = 200 messages in all.
  const unsigned int kWriters = 4, kEach = 50;
  auto write_many = [&pipe]() {
    for (unsigned int i = 0; i < kEach; ++i) pipe.WriteMessage("m");
  };
  pl::thread writers[kWriters];
  for (auto& t : writers) t.start(pl::thread_internals::Routine<decltype(write_many)>(write_many));

  unsigned int read = 0;
  std::string out;
  while (read < kWriters * kEach && pipe.ReadMessage(out, test_support::kEventMs) == 1) ++read;
  for (auto& t : writers) t.join();
  EXPECT_EQ(kWriters * kEach, read);
  EXPECT_EQ(0u, pipe.Size());
}

// The queue has no add operation of its own; tests fill it through the
// protected storage.
class FilledQueue : public ex::SmartQueue<unsigned int> {
 public:
  FilledQueue(std::initializer_list<unsigned int> values) {
    for (unsigned int v : values) queue_.push_back(v);
  }
};

TEST(SmartQueueTest, FrontPopAndDefault) {
  FilledQueue q{3, 5};
  std::shared_ptr<unsigned int> p = q.Front();
  ASSERT_TRUE(p);
  EXPECT_EQ(3u, *p);
  EXPECT_EQ(2u, q.Size());

  p = q.Pop();
  ASSERT_TRUE(p);
  EXPECT_EQ(3u, *p);
  // With items queued, Pop(7) returns the front item and ignores the 7. On an empty queue it
  // returns the 7 instead of null, and the queue stays empty.
  p = q.Pop(7);
  ASSERT_TRUE(p);
  EXPECT_EQ(5u, *p);
  EXPECT_TRUE(q.Empty());

  EXPECT_FALSE(q.Front());
  EXPECT_FALSE(q.Pop());
  p = q.Pop(7);
  ASSERT_TRUE(p);
  EXPECT_EQ(7u, *p);
  EXPECT_TRUE(q.Empty());
}

TEST(SmartQueueTest, ClearEmpties) {
  FilledQueue q{1, 2, 3};
  EXPECT_EQ(3u, q.Size());
  q.Clear();
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(0u, q.Size());
  EXPECT_FALSE(q.Pop());
}

}  // namespace
