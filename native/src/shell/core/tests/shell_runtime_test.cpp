#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "shell/core/runtime.h"

namespace {

shell::Task run_blocking(shell::Runtime& rt, std::function<int()> work, std::promise<shell::Joined<int>>* out,
                         std::thread::id* resumed_on) {
  auto awaiter = rt.blocking(std::move(work));
  auto r = co_await awaiter;
  *resumed_on = std::this_thread::get_id();
  out->set_value(std::move(r));
}

}  // namespace

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesOnOne) {
  // What the tasks write to is declared first, so the run time (and the tasks still finishing on
  // its workers) is gone before it is: a promise may still be inside set_value when its future
  // is already ready.
  std::promise<shell::Joined<int>> done;
  std::thread::id work_thread, resumed;
  std::promise<std::thread::id> worker_id;
  shell::Runtime rt(2);
  rt.post([&] { worker_id.set_value(std::this_thread::get_id()); });
  auto w = worker_id.get_future().get();
  rt.spawn(run_blocking(rt, [&] {
    work_thread = std::this_thread::get_id();
    return 42;
  }, &done, &resumed));
  auto r = done.get_future().get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
  EXPECT_NE(work_thread, w);
  EXPECT_NE(work_thread, resumed);
}

TEST(Runtime, ThrowingWorkBecomesAJoinError) {
  std::promise<shell::Joined<int>> done;
  std::thread::id resumed;
  shell::Runtime rt(1);
  rt.spawn(run_blocking(rt, []() -> int { throw std::runtime_error("model exploded"); }, &done, &resumed));
  auto r = done.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "task panicked: model exploded");
}

TEST(Runtime, BlockingPoolGrowsOnDemand) {
  // More blocking jobs than workers, each waiting for all the others: they can only finish if the
  // pool gives every one of them a thread of its own.
  constexpr int kJobs = 12;
  std::atomic<int> arrived{0};
  std::vector<std::promise<shell::Joined<int>>> done(kJobs);
  std::vector<std::thread::id> resumed(kJobs);
  shell::Runtime rt(2);
  for (int i = 0; i < kJobs; ++i) {
    rt.spawn(run_blocking(rt, [&arrived, i] {
      ++arrived;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (arrived.load() < kJobs && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return i;
    }, &done[i], &resumed[i]));
  }
  for (int i = 0; i < kJobs; ++i) {
    auto r = done[i].get_future().get();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, i);
  }
  EXPECT_EQ(arrived.load(), kJobs);
  EXPECT_GE(rt.blocking_threads(), static_cast<std::size_t>(kJobs));
}

TEST(Runtime, IdleBlockingThreadsGoAway) {
  std::promise<shell::Joined<int>> done;
  std::thread::id resumed;
  shell::Runtime rt(1, 16, std::chrono::milliseconds(50));
  rt.spawn(run_blocking(rt, [] { return 1; }, &done, &resumed));
  ASSERT_TRUE(done.get_future().get());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (rt.blocking_threads() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(rt.blocking_threads(), 0u);
}

TEST(Runtime, MayBeDestroyedFromOneOfItsOwnTasks) {
  // The last handle to the app (which owns the run time) can be dropped by a finishing task.
  auto rt = std::make_shared<shell::Runtime>(2);
  auto done = std::make_shared<std::promise<void>>();  // shared: the worker may still be in set_value
  auto ready = done->get_future();
  shell::Runtime* raw = rt.get();
  raw->post([owner = std::move(rt), done]() mutable {
    owner.reset();
    done->set_value();
  });
  EXPECT_EQ(ready.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Runtime, PostedWorkThatThrowsIsLoggedAndTheWorkerGoesOn) {
  std::promise<int> after;
  shell::Runtime rt(1);
  rt.post([] { throw std::runtime_error("bad argument"); });
  rt.post([] { throw 7; });
  rt.post([&] { after.set_value(1); });
  auto f = after.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.get(), 1);
}
