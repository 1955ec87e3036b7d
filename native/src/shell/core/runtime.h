// The async run time: a fixed set of workers (one per logical processor) that run command
// tasks, and a blocking pool that grows on demand for work that may block (opening devices,
// loading a model, recognising). A task hands blocking work to the pool with
// `co_await runtime.blocking(fn)` and is resumed on a worker when it is done; blocking work
// never runs on a worker or on the GTK thread.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shell/core/result.h"

namespace shell {

// A detached task. Created by calling a coroutine that returns Task; runs once spawned.
// Keep each awaited operation in a named local (`auto work = rt.blocking(...); co_await work;`):
// GCC 12 mishandles temporaries with non-trivial destructors inside a co_await expression.
class Task {
 public:
  struct promise_type {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();  // never spawned
  }

 private:
  friend class Runtime;
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> release() { return std::exchange(handle_, {}); }
  std::coroutine_handle<promise_type> handle_;
};

// The result of blocking work as the task sees it: the work's value, or the run time's text
// when the work failed (threw) or could not run.
template <class R>
using Joined = Expected<std::conditional_t<std::is_void_v<R>, std::monostate, R>>;

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
  ~BlockingPool();
  void submit(std::function<void()> job);
  std::size_t threads() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class Runtime {
 public:
  explicit Runtime(unsigned workers = 0, std::size_t max_blocking = 512,
                   std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a task on a worker. The caller does not wait for it.
  void spawn(Task task);

  // Runs a plain function on a worker.
  void post(std::function<void()> fn);

  std::size_t worker_count() const { return workers_.size(); }
  std::size_t blocking_threads() const { return blocking_.threads(); }

  template <class F>
  auto blocking(F fn) {
    using R = std::invoke_result_t<F&>;
    return BlockingAwaiter<R>(this, std::function<R()>(std::move(fn)));
  }

 private:
  template <class R>
  struct BlockingAwaiter {
    Runtime* rt;
    std::function<R()> fn;
    std::optional<Joined<R>> result;

    BlockingAwaiter(Runtime* r, std::function<R()> f) : rt(r), fn(std::move(f)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      rt->blocking_.submit([this, h] {
        try {
          if constexpr (std::is_void_v<R>) {
            fn();
            result.emplace(std::monostate{});
          } else {
            result.emplace(fn());
          }
        } catch (const std::exception& e) {
          result.emplace(Error{std::string("task panicked: ") + e.what()});
        } catch (...) {
          result.emplace(Error{"task panicked: unknown exception"});
        }
        rt->resume(h);
      });
    }
    Joined<R> await_resume() { return std::move(*result); }
  };

  void resume(std::coroutine_handle<> h);

  // Shared with the worker threads, so a run time may be destroyed from one of its own tasks
  // (the last handle to the app can go away there) without pulling the queue from under it.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
  BlockingPool blocking_;
};

}  // namespace shell
