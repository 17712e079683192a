#pragma once
// The three-register time stamp of the control unit (collect times, the measurement, capacity,
// event and alarm records) and its text forms.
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
struct DeviceStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const DeviceStamp&) const = default;
};

DeviceStamp stampOfWords(std::uint16_t w0, std::uint16_t w1, std::uint16_t w2);
// The first three words; missing words count as 0.
DeviceStamp stampOfWords(std::span<const std::uint16_t> words);
std::array<std::uint16_t, 3> stampWords(const DeviceStamp& s);

// Blanks between the date and the time: each view keeps its own.
enum class StampGap { One = 1, Two = 2, Four = 4 };

std::string stampDateText(const DeviceStamp& s);  // "09-04-17" ("%.2d" each, so 255 shows "255")
std::string stampTimeText(const DeviceStamp& s);  // "08:30:05"
std::string stampText(const DeviceStamp& s, StampGap gap);  // "09-04-17  08:30:05" with StampGap::Two

// Any of the forms above back into a stamp (date and time in one text, any blanks between them);
// nullopt when the text is not six numbers of up to three digits and 0..255 in that shape.
std::optional<DeviceStamp> parseStampText(std::string_view text);
std::optional<DeviceStamp> parseStampText(std::string_view date, std::string_view time);

// The moment a stamp names (years of this century); nullopt when the fields are no date.
std::optional<QDateTime> stampDateTime(const DeviceStamp& s);
// The stamp of a moment of this century; nullopt for another century or an invalid moment.
std::optional<DeviceStamp> stampOfDateTime(const QDateTime& t);

}  // namespace bm
