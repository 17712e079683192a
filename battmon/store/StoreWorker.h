#pragma once
// The one thread that writes History.db. Whoever writes the file (the history writer, the
// journal writer) hands its work over as tasks, and they run one after another in the order
// handed over: the file has one writer in the program, and nothing handed over later overtakes
// what was handed over before it.
//
// forFile() starts the worker of a file at its first use and hands that same worker to every
// later caller while anyone holds it. When the last holder lets go, the tasks still queued run
// and the thread ends; a worker for that file started after it waits until it has ended.
//
// A task that throws is said in the global log; the tasks after it run as usual.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bm::store {

class StoreWorker {
public:
    using Task = std::function<void()>;

    // The worker of `file` (its path made absolute), shared by every holder.
    static std::shared_ptr<StoreWorker> forFile(const std::filesystem::path& file);

    // A worker of its own (tests); the store's writers take theirs from forFile().
    explicit StoreWorker(const std::string& name = "StoreWorker");
    // Runs every task handed over, then ends the thread. Never from a task.
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    void post(Task task);
    // Waits until every task handed over so far has run. From a task it returns at once: the
    // tasks before it have run, and those after it cannot while it waits.
    void flush();
    bool isWorkerThread() const;
    // Tasks handed over and not yet run to their end.
    int queued() const;

private:
    void run();

    mutable std::mutex m_;
    std::condition_variable wake_;  // a task or the stop is there
    std::condition_variable ran_;   // a task has run
    std::deque<Task> tasks_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: started once the rest is there
};

}  // namespace bm::store
