/*
 * Turns the register words of a capacity-discharge log into records, and records into JSON and
 * back. capBodyPlan lists the reads for one big record, each marked with the place its reply
 * belongs; CapSampleTable::apply files a reply by that mark, and samples() decodes the filled
 * rows. The row-wise and column-wise layouts differ in their reads and in where times are held,
 * but meet in one row form: time, voltage, current, cells. Plan and table need the same layout,
 * sample count and group size, since both take their width from capSampleWidth.
 */
#include "records/CapRecord.h"

#include <QJsonArray>

#include <algorithm>

#include "protocol/LogAddressing.h"
#include "records/NegativeZero.h"

namespace bm {

namespace {

// Reads of `total` registers from `addr` in pages of at most 125.
template <typename Each>
void pages(std::int32_t addr, std::int32_t total, Each each)
{
    // A total of 300 gives reads of 125, 125 and 50 at offsets 0, 125 and 250; a total of 0 or
    // less gives none. The callback also gets the offset, so that the reply can be placed.
    for (std::int32_t done = 0; done < total; done += kMaxReadCount)
        each(LogRequest{addr + done, std::min(kMaxReadCount, total - done), kTagCompleteRec}, done);
}

std::optional<DeviceStamp> stampMember(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return parseStampText(v.toString().toStdString());
}

}  // namespace

std::int32_t CapLayout::slotCells() const
{
    // The floor of 0 keeps the clamp in capCells valid: std::clamp needs an upper bound not below
    // the lower one.
    return std::max<std::int32_t>(0, columnWise ? MaxCells : SampleLen - SampleHeadLen);
}

bool isColumnWiseCapType(int equipmentType) { return traitsOf(equipmentType).capColumnWise; }

CapLayout capLayoutOf(const TRegProfile& p, int equipmentType)
{
    const TCapLogArea& a = p.CapLog;
    // Filled by position, so this order must follow the field order of CapLayout; its lengths and
    // addresses share one type, and a swapped pair would still compile.
    return {isColumnWiseCapType(equipmentType), a.HeadAddr, a.HeaderLen, a.RecLen, a.Capacity,
            a.SampleHeadLen, a.SampleLen, a.SampleCapacity, p.MaxCells};
}

std::optional<CapLayout> capLayoutOf(int equipmentType)
{
    const auto p = profileOf(equipmentType);
    if (!p) return std::nullopt;
    return capLayoutOf(*p, equipmentType);
}

std::int32_t capCells(const CapLayout& layout, std::int32_t batCount)
{
    return std::clamp<std::int32_t>(batCount, 0, layout.slotCells());
}

std::int32_t capSampleWidth(const CapLayout& layout, std::int32_t batCount)
{
    // A group of 24 cells behind a 5-word head gives 29 words, provided the slot holds at least 24
    // cells.
    return capCells(layout, batCount) + std::max<std::int32_t>(0, layout.SampleHeadLen);
}

std::optional<CapRecordHead> decodeCapHead(std::span<const std::uint16_t> w)
{
    if (w.size() < static_cast<std::size_t>(kCapHeadWords)) return std::nullopt;
    CapRecordHead h;
    h.start = stampOfWords(w[0], w[1], w[2]);
    h.end = stampOfWords(w[3], w[4], w[5]);
    h.capacity = w[6];
    h.lowCell1 = w[7];
    h.lowVolt1 = w[8];
    h.lowCell2 = w[9];
    h.lowVolt2 = w[10];
    h.sampleCount = w[11];
    return h;
}

std::vector<std::uint16_t> encodeCapHead(const CapRecordHead& h)
{
    std::vector<std::uint16_t> w;
    for (auto x : stampWords(h.start)) w.push_back(x);
    for (auto x : stampWords(h.end)) w.push_back(x);
    // The closing 0 fills the 13th word, which decodeCapHead requires to be there but does not
    // read.
    w.insert(w.end(), {h.capacity, h.lowCell1, h.lowVolt1, h.lowCell2, h.lowVolt2, h.sampleCount, 0});
    return w;
}

CapCount checkSampleCount(const CapLayout& layout, std::uint16_t count)
{
    if (count == 0) return CapCount::Empty;
    // A count equal to SampleCapacity still passes: a full log is valid.
    if (count > layout.SampleCapacity) return CapCount::OutOfRange;
    return CapCount::Ok;
}

CapSample decodeCapSample(std::span<const std::uint16_t> row, std::int32_t cells)
{
    // Reading past the row gives 0, so the result has the requested number of cells even when the
    // row is short.
    auto at = [&](std::size_t i) -> std::uint16_t { return i < row.size() ? row[i] : 0; };
    CapSample s;
    s.time = stampOfWords(at(0), at(1), at(2));
    s.voltage = at(3);
    s.current = at(4);
    for (std::int32_t n = 0; n < cells; ++n) s.cells.push_back(at(5 + static_cast<std::size_t>(n)));
    return s;
}

std::vector<CapRead> capBodyPlan(const CapLayout& L, std::int32_t B, std::int32_t C, std::int32_t batCount)
{
    std::vector<CapRead> plan;
    if (C < 1 || C > L.SampleCapacity || L.SampleLen <= 0 || L.HeaderLen < 0) return plan;
    const std::int32_t W = capSampleWidth(L, batCount);
    const std::int32_t body = B + L.HeaderLen;
    if (!L.columnWise) {
        for (std::int32_t j = 1; j <= C; ++j) {
            const std::int32_t sub = RingRecAddr(body, body, j, L.SampleLen, L.SampleCapacity);
            // Asks for W words, not the whole slot, so unused cells of a small group are not
            // transferred. A sample wider than 125 words becomes several reads with the same index
            // and rising offsets.
            pages(sub, W, [&](LogRequest r, std::int32_t from) {
                plan.push_back({std::move(r), CapTarget::SampleRow, j - 1, from});
            });
        }
        return plan;
    }
    // One block per quantity kept (W - 3: group voltage, current, each cell), then the time
    // block behind the blocks of all MaxCells cells.
    for (std::int32_t f = 1; f <= W - 3; ++f)
        pages(LinearRecAddr(body, f, L.SampleCapacity), C, [&](LogRequest r, std::int32_t from) {
            plan.push_back({std::move(r), CapTarget::QuantityBlock, f, from});
        });
    // The offset counts words here, and a page may end inside a stamp: 50 samples take 150 words,
    // and the second read starts at word 125, the last word of sample 41 (from 0).
    pages(LinearRecAddr(body, L.MaxCells + 3, L.SampleCapacity), 3 * C, [&](LogRequest r, std::int32_t from) {
        plan.push_back({std::move(r), CapTarget::TimeBlock, 0, from});
    });
    return plan;
}

// The initializers build on each other: rows_ needs width_, and times_ needs rows_. Members are
// initialized in declaration order, so the class must keep them declared in this order.
CapSampleTable::CapSampleTable(const CapLayout& layout, std::int32_t samples, std::int32_t batCount)
    : cells_(capCells(layout, batCount)),
      width_(static_cast<std::size_t>(capSampleWidth(layout, batCount))),
      rows_(static_cast<std::size_t>(std::max<std::int32_t>(0, samples)), std::vector<std::uint16_t>(width_, 0)),
      times_(layout.columnWise ? 3 * rows_.size() : 0, 0),
      columnWise_(layout.columnWise)
{
}

void CapSampleTable::apply(const CapRead& read, std::span<const std::uint16_t> words)
{
    // Must come before the casts, which would turn a negative value into a huge index.
    if (read.offset < 0 || read.index < 0) return;
    const auto index = static_cast<std::size_t>(read.index);
    const auto offset = static_cast<std::size_t>(read.offset);
    switch (read.target) {
    case CapTarget::SampleRow: {
        if (index >= rows_.size() || offset >= width_) return;
        auto& r = rows_[index];
        std::copy_n(words.begin(), std::min(words.size(), width_ - offset), r.begin() + static_cast<std::ptrdiff_t>(offset));
        return;
    }
    case CapTarget::QuantityBlock: {
        const std::size_t word = index + 2;  // block 1 is word 3 of a sample
        // Block 0 would land on word 2, which belongs to the time. Cell 1 is block 3 and goes to
        // word 5.
        if (index < 1 || word >= width_) return;
        for (std::size_t i = 0; i < words.size() && offset + i < rows_.size(); ++i) rows_[offset + i][word] = words[i];
        return;
    }
    case CapTarget::TimeBlock:
        // A row-wise table has an empty time buffer, so a time read leaves it unchanged.
        if (offset >= times_.size()) return;
        std::copy_n(words.begin(), std::min(words.size(), times_.size() - offset), times_.begin() + static_cast<std::ptrdiff_t>(offset));
        return;
    }
}

std::vector<std::uint16_t> CapSampleTable::row(std::size_t j) const
{
    if (j >= rows_.size()) return {};
    std::vector<std::uint16_t> r = rows_[j];
    // Column-wise rows keep zeros in their first three words until joined here; sample 2 takes
    // words 6 to 8 of the time buffer.
    if (columnWise_)
        for (std::size_t k = 0; k < 3 && k < r.size(); ++k) r[k] = times_[3 * j + k];
    return r;
}

std::vector<CapSample> CapSampleTable::samples() const
{
    std::vector<CapSample> out;
    // Samples whose reads have not arrived are included too, decoded from the zeros the table
    // started with.
    for (std::size_t j = 0; j < rows_.size(); ++j) out.push_back(decodeCapSample(row(j), cells_));
    return out;
}

QJsonObject capRecordJson(const CapRecord& rec)
{
    const CapRecordHead& h = rec.head;
    QJsonArray lowest;
    for (auto [cell, mv] : {std::pair{h.lowCell1, h.lowVolt1}, std::pair{h.lowCell2, h.lowVolt2}})
        lowest.append(QJsonObject{{"cell", cell}, {"voltage", mv / 1000.0}});
    QJsonArray samples;
    for (const CapSample& s : rec.samples) {
        QJsonArray cells;
        for (std::uint16_t mv : s.cells) cells.append(mv / 1000.0);
        QJsonObject sample{{"time", QString::fromStdString(stampText(s.time, kCapStampGap))},
                           {"voltage", s.voltage / 10.0},
                           {"cells", cells}};
        putSignMagnitude(sample, QStringLiteral("current"), s.current);
        samples.append(sample);
    }
    // The sample count is not written; capRecordFromJson takes it from the length of "samples".
    return QJsonObject{{"start", QString::fromStdString(stampText(h.start, kCapStampGap))},
                       {"end", QString::fromStdString(stampText(h.end, kCapStampGap))},
                       {"capacity", h.capacity / 10.0},
                       {"lowest", lowest},
                       {"samples", samples}};
}

std::optional<CapRecord> capRecordFromJson(const QJsonObject& o)
{
    CapRecord rec;
    const auto start = stampMember(o, "start");
    const auto end = stampMember(o, "end");
    const auto capacity = jsonWord(o.value("capacity"), 10.0);
    if (!start || !end || !capacity || !o.value("samples").isArray()) return std::nullopt;
    rec.head.start = *start;
    rec.head.end = *end;
    rec.head.capacity = *capacity;
    // A missing "lowest" gives an empty array and leaves both low cells at 0. Entries after the
    // second are ignored, but a bad one among the first two rejects the record.
    const QJsonArray lowest = o.value("lowest").toArray();
    for (qsizetype k = 0; k < lowest.size() && k < 2; ++k) {
        const QJsonObject l = lowest.at(k).toObject();
        const auto cell = jsonWord(l.value("cell"), 1.0);
        const auto mv = jsonWord(l.value("voltage"), 1000.0);
        if (!cell || !mv) return std::nullopt;
        (k == 0 ? rec.head.lowCell1 : rec.head.lowCell2) = *cell;
        (k == 0 ? rec.head.lowVolt1 : rec.head.lowVolt2) = *mv;
    }
    const QJsonArray samples = o.value("samples").toArray();
    // sampleCount is a 16-bit word, so a longer list would be cut by the cast below.
    if (samples.size() > 0xFFFF) return std::nullopt;
    for (const QJsonValue& v : samples) {
        if (!v.isObject()) return std::nullopt;
        const QJsonObject so = v.toObject();
        CapSample s;
        const auto time = stampMember(so, "time");
        const auto voltage = jsonWord(so.value("voltage"), 10.0);
        const auto current = signMagnitudeMember(so, QStringLiteral("current"));
        if (!time || !voltage || !current || !so.value("cells").isArray()) return std::nullopt;
        s.time = *time;
        s.voltage = *voltage;
        s.current = *current;
        for (const QJsonValue& c : so.value("cells").toArray()) {
            const auto mv = jsonWord(c, 1000.0);
            if (!mv) return std::nullopt;
            s.cells.push_back(*mv);
        }
        rec.samples.push_back(std::move(s));
    }
    rec.head.sampleCount = static_cast<std::uint16_t>(rec.samples.size());
    return rec;
}

}  // namespace bm
