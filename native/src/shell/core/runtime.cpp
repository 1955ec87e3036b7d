#include "shell/core/runtime.h"

#include <pthread.h>

#include <cstdio>

namespace shell {

namespace {

// A plain function posted to the run time that throws is logged; it does not end the process
// (work that answers a call holds a responder, which rejects the call as it goes away).
void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] posted work failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] posted work failed\n");
  }
}

}  // namespace

void Task::promise_type::unhandled_exception() noexcept {
  // A task answers its own call; a responder it held rejects the call as its frame goes away.
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] a task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] a task failed\n");
  }
}

struct BlockingPool::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t max_threads;
  std::chrono::milliseconds keep_alive;
  bool stopping = false;
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = max_threads == 0 ? 1 : max_threads;
  shared_->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool() {
  std::lock_guard lock(shared_->mu);
  shared_->stopping = true;
  shared_->cv.notify_all();
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(shared_->mu);
  return shared_->threads;
}

void BlockingPool::submit(std::function<void()> job) {
  std::shared_ptr<Shared> s = shared_;
  std::unique_lock lock(s->mu);
  s->jobs.push_back(std::move(job));
  if (s->idle > 0 || s->threads >= s->max_threads) {
    s->cv.notify_one();
    return;
  }
  ++s->threads;
  lock.unlock();
  // Threads are detached and hold the shared state, so a pool that goes away while work runs
  // does not pull memory out from under it.
  std::thread([s] {
    pthread_setname_np(pthread_self(), "rt-blocking");
    std::unique_lock lk(s->mu);
    for (;;) {
      if (!s->jobs.empty()) {
        auto next = std::move(s->jobs.front());
        s->jobs.pop_front();
        lk.unlock();
        run_guarded(next);
        lk.lock();
        continue;
      }
      if (s->stopping) break;
      ++s->idle;
      bool woke = s->cv.wait_for(lk, s->keep_alive, [&] { return !s->jobs.empty() || s->stopping; });
      --s->idle;
      if (!woke) break;  // idle past the keep-alive: the pool shrinks
    }
    --s->threads;
  }).detach();
}

Runtime::Runtime(unsigned workers, std::size_t max_blocking, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()), blocking_(max_blocking, keep_alive) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([s = shared_] {
      pthread_setname_np(pthread_self(), "rt-worker");
      std::unique_lock lock(s->mu);
      for (;;) {
        s->cv.wait(lock, [&] { return s->stopping || !s->queue.empty(); });
        if (s->queue.empty()) return;  // stopping, nothing left
        auto fn = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();
        run_guarded(fn);
        lock.lock();
      }
    });
  }
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
  for (auto& t : workers_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // destroyed from one of our own tasks: that worker ends when the task returns
    } else {
      t.join();
    }
  }
}

void Runtime::post(std::function<void()> fn) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->queue.push_back(std::move(fn));
  }
  shared_->cv.notify_one();
}

void Runtime::resume(std::coroutine_handle<> h) {
  post([h] { h.resume(); });
}

void Runtime::spawn(Task task) {
  auto h = task.release();
  post([h] { h.resume(); });
}

}  // namespace shell
