#pragma once
// The holding registers of one battery group: the whole 16-bit address space, 0 where nothing is kept.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace bsim {

class RegisterMemory {
public:
    static constexpr long kSize = 65536;

    RegisterMemory() : words_(kSize, 0) {}

    std::uint16_t get(long addr) const { return addr >= 0 && addr < kSize ? words_[addr] : 0; }

    // A write outside the address space is a fault of the model's layout, never of a request.
    void set(long addr, std::uint16_t v)
    {
        if (addr < 0 || addr >= kSize)
            throw std::out_of_range("register address " + std::to_string(addr) + " outside 0..65535");
        words_[static_cast<std::size_t>(addr)] = v;
    }

    void put(long addr, std::span<const std::uint16_t> values)
    {
        for (std::size_t i = 0; i < values.size(); ++i) set(addr + static_cast<long>(i), values[i]);
    }

    void fill(long addr, long count, std::uint16_t v)
    {
        for (long i = 0; i < count; ++i) set(addr + i, v);
    }

    // Registers past the end of the address space read as 0.
    std::vector<std::uint16_t> read(long addr, long count) const
    {
        std::vector<std::uint16_t> out(static_cast<std::size_t>(count > 0 ? count : 0));
        for (long i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = get(addr + i);
        return out;
    }

private:
    std::vector<std::uint16_t> words_;
};

}  // namespace bsim
