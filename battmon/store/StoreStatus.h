#pragma once
// What a store operation tells its caller: done, or what went wrong (for logs and stderr: what,
// where, with SQLite's own words). A store failure is never an exception.
#include <string>
#include <utility>

namespace bm::store {

struct StoreStatus {
    std::string error;  // empty when the operation worked

    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }

    static StoreStatus success() { return {}; }
    static StoreStatus failure(std::string why) { return {std::move(why)}; }
};

template <class T>
struct StoreResult {
    T value{};
    std::string error;  // empty when `value` holds the answer

    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }

    static StoreResult success(T v) { return {std::move(v), {}}; }
    static StoreResult failure(std::string why) { return {T{}, std::move(why)}; }
};

}  // namespace bm::store
