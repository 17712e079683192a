#pragma once
// Record bytes built from the documented offsets, independently of the code's own tables.
// Every byte starts as junk (including bytes that are not valid code page 936), so padding
// and the room behind short-string text hold what files from the field hold there.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fx {

using Bytes = std::string;

inline Bytes junkBytes(std::size_t n, unsigned seed = 7)
{
    Bytes b(n, '\0');
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(0x80 | ((i * 37 + seed * 11) & 0x7F));
    return b;
}

inline void putI32(Bytes& b, std::size_t at, std::int32_t v)
{
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

inline void putF64(Bytes& b, std::size_t at, double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Length byte and text; the rest of the field's room is left as it is.
inline void putStr(Bytes& b, std::size_t at, const Bytes& gbk)
{
    b[at] = static_cast<char>(gbk.size());
    b.replace(at + 1, gbk.size(), gbk);
}

// Code page 936 bytes of a few texts, written out by hand.
inline const Bytes kYiHaoZhanGbk = "\xD2\xBB\xBA\xC5\xD5\xBE";                 // 一号站
inline const Bytes kDianChiZuGbk = "1#\xB5\xE7\xB3\xD8\xD7\xE9";              // 1#电池组
inline const Bytes kGuanLiYuanGbk = "\xB9\xDC\xC0\xED\xD4\xB1";               // 管理员

struct Station {
    std::int32_t id = 1;
    Bytes name;  // code page 936
    Bytes addr;
    std::int32_t port = 4002, bps = 19200, unit = 1;
    std::uint8_t type = 0;
};

// Station fields at 0, 4, 35, 56, 60, 64, 68 of a 72-byte record (or of a group record's first 72).
inline void putStation(Bytes& b, const Station& s)
{
    putI32(b, 0, s.id);
    putStr(b, 4, s.name);
    putStr(b, 35, s.addr);
    putI32(b, 56, s.port);
    putI32(b, 60, s.bps);
    putI32(b, 64, s.unit);
    b[68] = static_cast<char>(s.type);
}

inline Bytes stationBytes(const Station& s, bool junk = true)
{
    Bytes b = junk ? junkBytes(72, static_cast<unsigned>(s.id)) : Bytes(72, '\0');
    putStation(b, s);
    return b;
}

struct Group {
    std::int32_t id = 1;
    Bytes name;
    std::int32_t cells = 24, tiebars = 0, temps = 0, rcaps = 0;
    double cap = 300;
    Bytes brand, model;
    double date = 41208;  // 2012-10-26
    Bytes remark;
};

inline void putGroup(Bytes& b, const Group& g)
{
    putI32(b, 72, g.id);
    putStr(b, 76, g.name);
    putI32(b, 108, g.cells);
    putI32(b, 112, g.tiebars);
    putI32(b, 116, g.temps);
    putI32(b, 120, g.rcaps);
    putF64(b, 128, g.cap);
    putStr(b, 136, g.brand);
    putStr(b, 167, g.model);
    putF64(b, 200, g.date);
    putStr(b, 208, g.remark);
}

inline Bytes groupBytes(const Station& s, const Group& g, bool junk = true)
{
    Bytes b = junk ? junkBytes(464, static_cast<unsigned>(s.id * 16 + g.id)) : Bytes(464, '\0');
    putStation(b, s);
    putGroup(b, g);
    return b;
}

inline Bytes userBytes(const Bytes& name, const Bytes& password, std::int32_t type, bool junk = true)
{
    Bytes b = junk ? junkBytes(48, static_cast<unsigned>(name.size())) : Bytes(48, '\0');
    putStr(b, 0, name);
    putStr(b, 11, password);
    putI32(b, 44, type);
    return b;
}

inline Bytes titleBytes(const Bytes& title, bool junk = true)
{
    Bytes b = junk ? junkBytes(256, 3) : Bytes(256, '\0');
    putStr(b, 0, title);
    return b;
}

inline Bytes cat(const std::vector<Bytes>& records)
{
    Bytes all;
    for (const auto& r : records) all += r;
    return all;
}

}  // namespace fx
