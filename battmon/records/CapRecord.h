#pragma once
// Capacity-discharge records: the log's layout per equipment type, the big-record head, the
// samples, the reads that fetch a big record's samples in either layout, and the JSON form.
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/LogWalk.h"
#include "protocol/uConst.h"
#include "protocol/DeviceStamp.h"

namespace bm {

// Where a type keeps its capacity log and how a big record's samples lie in it.
struct CapLayout {
    bool columnWise = false;  // one block per quantity over all samples, then the time block
    std::int32_t HeadAddr = 0;
    std::int32_t HeaderLen = 0;  // 13
    std::int32_t RecLen = 0;
    std::int32_t Capacity = 0;  // big-record slots in the ring
    std::int32_t SampleHeadLen = 0;
    std::int32_t SampleLen = 0;
    std::int32_t SampleCapacity = 0;
    std::int32_t MaxCells = 0;
    std::int32_t base() const { return HeadAddr + 2; }
    // Cells one sample slot holds: row-wise the slot behind its fixed words, column-wise one
    // block per cell the type can have.
    std::int32_t slotCells() const;
};

// EquipmentTraits::capColumnWise: the type keeps its samples column-wise.
bool isColumnWiseCapType(int equipmentType);
CapLayout capLayoutOf(const TRegProfile& profile, int equipmentType);
std::optional<CapLayout> capLayoutOf(int equipmentType);  // nullopt for an unknown type

// Cells read per sample for a group of batCount cells: capped to what a slot holds, so a group
// larger than the slot never reads into the next sample (or the time block).
std::int32_t capCells(const CapLayout& layout, std::int32_t batCount);
// Words of a sample as kept: time, group voltage, current, then the cells.
std::int32_t capSampleWidth(const CapLayout& layout, std::int32_t batCount);

inline constexpr std::int32_t kCapHeadWords = 13;
// Capacity stamps show, print and keep two blanks: "09-04-17  08:30:05".
inline constexpr StampGap kCapStampGap = StampGap::Two;

struct CapRecordHead {
    DeviceStamp start, end;
    std::uint16_t capacity = 0;  // 0.1 Ah
    std::uint16_t lowCell1 = 0, lowVolt1 = 0;  // cell number, mV
    std::uint16_t lowCell2 = 0, lowVolt2 = 0;
    std::uint16_t sampleCount = 0;
    bool operator==(const CapRecordHead&) const = default;
};
// nullopt when fewer than 13 words came.
std::optional<CapRecordHead> decodeCapHead(std::span<const std::uint16_t> words);
std::vector<std::uint16_t> encodeCapHead(const CapRecordHead& head);

enum class CapCount { Ok, Empty, OutOfRange };
// A head's sample count: 0 shows "无可显示的记录", more than SampleCapacity "记录条数越界".
CapCount checkSampleCount(const CapLayout& layout, std::uint16_t count);

struct CapSample {
    DeviceStamp time;
    std::uint16_t voltage = 0;  // group voltage, 0.1 V
    std::uint16_t current = 0;  // sign and magnitude, 0.1 A
    std::vector<std::uint16_t> cells;  // mV
    bool operator==(const CapSample&) const = default;
};

// A sample from its kept words (time, voltage, current, cells); words missing from a short row
// read as 0.
CapSample decodeCapSample(std::span<const std::uint16_t> row, std::int32_t cells);

struct CapRecord {
    CapRecordHead head;
    std::vector<CapSample> samples;
    bool operator==(const CapRecord&) const = default;
};

// One read of a big record's body and where its words go.
enum class CapTarget {
    SampleRow,      // row-wise: words of sample `index` (from 0), from word `offset` on
    QuantityBlock,  // column-wise: block `index` (1 group voltage, 2 current, 2 + n cell n):
                    // word i of the reply, from sample `offset` on, is that quantity of sample i
    TimeBlock,      // column-wise: 3 words per sample, from word `offset` of the time buffer
};
struct CapRead {
    LogRequest request;  // tag "CompleteRec", never more than 125 registers
    CapTarget target = CapTarget::SampleRow;
    std::int32_t index = 0;
    std::int32_t offset = 0;
    bool operator==(const CapRead&) const = default;
};

// Every read of the samples of the big record at bigRecAddr holding `samples` samples, for a
// group of batCount cells, in the order they are sent. Empty for a count outside
// 1..SampleCapacity or a layout without samples.
std::vector<CapRead> capBodyPlan(const CapLayout& layout, std::int32_t bigRecAddr, std::int32_t samples,
                                 std::int32_t batCount);

// The samples of one big record as their reads arrive. Words beyond what the table holds (a
// reply longer than asked) are dropped, never written past a row.
class CapSampleTable {
public:
    CapSampleTable(const CapLayout& layout, std::int32_t samples, std::int32_t batCount);
    void apply(const CapRead& read, std::span<const std::uint16_t> words);
    std::vector<CapSample> samples() const;
    // The kept words of sample j: time, voltage, current, cells (column-wise with the time
    // block joined in).
    std::vector<std::uint16_t> row(std::size_t j) const;

private:
    std::int32_t cells_ = 0;
    std::size_t width_ = 0;
    std::vector<std::vector<std::uint16_t>> rows_;
    std::vector<std::uint16_t> times_;  // column-wise time block
    bool columnWise_ = false;
};

// {"start", "end": the window's stamp texts; "capacity": Ah; "lowest": [{"cell", "voltage" V}]
// (the head's two lowest cells); "samples": [{"time", "voltage" V, "current" A (negative when
// discharging; a negative zero listed in the sample's "negative_zero", see NegativeZero.h),
// "cells": [V, ...]}]}.
QJsonObject capRecordJson(const CapRecord& record);
// The record back; nullopt when a member is missing, not a number or out of its word's range.
std::optional<CapRecord> capRecordFromJson(const QJsonObject& o);

}  // namespace bm
