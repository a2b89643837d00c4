/*
 * Exercises a pool with a fixed number of slots for body buffers. Take gives out a lease and may
 * put a kept buffer under the caller's string without changing its text; giving the body back or
 * dropping the lease frees the slot. When no slot is free, Take waits up to the pool's patience
 * and then goes on without one.
 */
#include "internal/http/body_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace http {
namespace {

using std::chrono::milliseconds;

TEST(BodyPool, TakeKeepsTheTextAndGiveBackReusesTheBuffer) {
  BodyPool pool(1, milliseconds(1000));
  std::string body = "<html>";
  auto lease = pool.Take(body);
  EXPECT_EQ(body, "<html>");
  EXPECT_EQ(pool.Free(), 0u);
  // Growing far beyond what "short" needs makes the later capacity check proof that this buffer
  // was reused.
  body.append(std::string(200000, 'x'));
  const std::size_t grown = body.capacity();
  lease->GiveBack(std::move(body));
  lease.reset();
  EXPECT_EQ(pool.Free(), 1u);

  std::string next = "short";
  auto again = pool.Take(next);
  EXPECT_EQ(next, "short");
  EXPECT_GE(next.capacity(), grown);
}

TEST(BodyPool, DroppedLeaseFreesItsSlot) {
  BodyPool pool(2, milliseconds(1000));
  std::string a, b;
  auto first = pool.Take(a);
  auto second = pool.Take(b);
  EXPECT_EQ(pool.Free(), 0u);
  first.reset();
  EXPECT_EQ(pool.Free(), 1u);
  second->GiveBack(std::move(b));
  EXPECT_EQ(pool.Free(), 2u);
  second.reset();  // a lease given back frees nothing twice
  EXPECT_EQ(pool.Free(), 2u);
}

TEST(BodyPool, AWaitingTakeGetsTheSlotOfAFinishedBody) {
  BodyPool pool(1, milliseconds(60000));
  std::string a;
  auto held = pool.Take(a);
  // Either thread may run first: the slot is then already free, or the waiting Take is handed it.
  // The join keeps a and held alive until the releaser is done.
  std::thread releaser([&held, &a] { held->GiveBack(std::move(a)); });
  std::string b = "next";
  auto lease = pool.Take(b);  // blocks until the other body is given back
  releaser.join();
  EXPECT_EQ(b, "next");
  EXPECT_EQ(pool.Free(), 0u);
}

TEST(BodyPool, PastItsPatienceATakeGoesOnWithoutASlot) {
  BodyPool pool(1, milliseconds(1));
  std::string a, b = "kept";
  auto held = pool.Take(a);
  auto extra = pool.Take(b);
  EXPECT_EQ(b, "kept");
  // This lease never had a slot, so returning it must not raise the free count.
  extra->GiveBack(std::move(b));
  extra.reset();
  EXPECT_EQ(pool.Free(), 0u);  // only the held slot is out
  held.reset();
  EXPECT_EQ(pool.Free(), 1u);
}

TEST(BodyPool, OversizedBuffersAreNotKept) {
  BodyPool pool(1, milliseconds(1000));
  std::string body;
  auto lease = pool.Take(body);
  // One byte over the limit is enough for the pool to let the buffer go.
  body.resize(BodyPool::kMaxKeptCapacity + 1);
  lease->GiveBack(std::move(body));
  std::string next;
  auto again = pool.Take(next);
  EXPECT_LT(next.capacity(), BodyPool::kMaxKeptCapacity);
}

}  // namespace
}  // namespace http
