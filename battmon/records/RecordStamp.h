#pragma once
// The three-register time stamp of the capacity, event and alarm records and its text forms.
#include <QDateTime>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bm {

// Year within the century and month, day and hour, minute and second, high byte first. Fields
// keep whatever the device wrote (0..255), so a garbage stamp still shows and reads back.
struct RecordStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const RecordStamp&) const = default;
};

RecordStamp RecordStampOf(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2);
// The first three words; missing words count as 0.
RecordStamp RecordStampOf(std::span<const std::uint16_t> words);
std::array<std::uint16_t, 3> RecordStampWords(const RecordStamp& s);

// Capacity records: "09-04-17  08:30:05" (two blanks).
std::string CapStampText(const RecordStamp& s);
// Event and alarm records: "09-04-17 08:30:05" (one blank).
std::string RecordStampText(const RecordStamp& s);
std::string StampDateText(const RecordStamp& s);  // "09-04-17"
std::string StampTimeText(const RecordStamp& s);  // "08:30:05"

// Any of the forms above back into a stamp (date and time in one text, blanks between them
// ignored); nullopt when the text is not six numbers of 0..255 in that shape.
std::optional<RecordStamp> ParseStampText(std::string_view text);
std::optional<RecordStamp> ParseStampText(std::string_view date, std::string_view time);

// The moment a stamp names (years of this century); nullopt when the words are no date.
std::optional<QDateTime> StampDateTime(const RecordStamp& s);

}  // namespace bm
