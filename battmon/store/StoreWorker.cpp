#include "store/StoreWorker.h"

#include <exception>
#include <map>
#include <string>
#include <system_error>

#include "platform/OperationLogs.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace bm::store {

StoreWorker::StoreWorker(const std::string& name) : thread_([this] { run(); })
{
#ifdef __linux__
    // Named for debuggers and top; the kernel keeps 15 bytes.
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
#else
    (void)name;
#endif
}

StoreWorker::~StoreWorker()
{
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StoreWorker::post(Task task)
{
    {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(task));
        ++posted_;
    }
    wake_.notify_one();
}

void StoreWorker::flush()
{
    if (isWorkerThread()) return;
    std::unique_lock lock(m_);
    const std::uint64_t until = posted_;
    ran_.wait(lock, [&] { return finished_ >= until; });
}

bool StoreWorker::isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

int StoreWorker::queued() const
{
    std::lock_guard lock(m_);
    return static_cast<int>(posted_ - finished_);
}

void StoreWorker::run()
{
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        if (tasks_.empty()) return;  // stopping, and everything handed over has run
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            if (task) task();
        } catch (const std::exception& e) {
            WriteGlobalLog(std::string("StoreWorker: a task failed: ") + e.what());
        } catch (...) {
            WriteGlobalLog("StoreWorker: a task failed");
        }
        task = nullptr;  // what it holds goes before the task counts as run
        lock.lock();
        ++finished_;
        ran_.notify_all();
    }
}

namespace {

// The workers by file; an entry stays until its worker has ended, so that a file never has two.
struct Workers {
    std::mutex m;
    std::condition_variable ended;
    std::map<std::string, std::weak_ptr<StoreWorker>> byFile;
};

Workers& workers()
{
    static Workers w;
    return w;
}

std::string keyOf(const std::filesystem::path& file)
{
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(file, ec);
    if (ec) p = std::filesystem::absolute(file, ec).lexically_normal();
    return (ec ? file : p).string();
}

}  // namespace

std::shared_ptr<StoreWorker> StoreWorker::forFile(const std::filesystem::path& file)
{
    const std::string key = keyOf(file);
    Workers& all = workers();
    std::unique_lock lock(all.m);
    for (;;) {
        const auto it = all.byFile.find(key);
        if (it == all.byFile.end()) break;
        if (auto held = it->second.lock()) return held;
        all.ended.wait(lock);  // its last holder let go; its queued tasks are still running
    }
    std::shared_ptr<StoreWorker> worker(new StoreWorker, [key](StoreWorker* w) {
        delete w;
        Workers& all = workers();
        {
            std::lock_guard lock(all.m);
            all.byFile.erase(key);
        }
        all.ended.notify_all();
    });
    all.byFile[key] = worker;
    return worker;
}

}  // namespace bm::store
