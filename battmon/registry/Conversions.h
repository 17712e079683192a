#pragma once
// How the registry turns dialog texts into field values, and day numbers into dates.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bm {

// A dialog text that is not a number. The message is what the user reads after the
// operation's prefix, so it names the text that failed.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leading and trailing blanks and control characters removed (what the dialogs call trimmed).
std::string trim(std::string_view text);

// A dialog text as its field stores it: trimmed, cut to `capacity` bytes of code page 936 at a
// character boundary, and trimmed again so that the cut never leaves a blank at the end.
// Names are compared in this form, so what is shown, checked and stored is one text.
std::string fieldText(std::string_view typed, std::size_t capacity);

// Decimal integer with an optional sign, nothing else; must fit 32 bits.
std::int32_t textToInt(std::string_view text);
// Decimal number ("100", "-2.5", "1e3"); '.' is the decimal separator.
double textToFloat(std::string_view text);

// Number in general format with up to 15 significant digits ("100", "2.5", "1E20").
std::string floatToText(double value);

// Day numbers: whole days since 1899-12-30, fraction = time of day.
struct CivilDate {
    int year = 1899;
    int month = 12;
    int day = 30;
    bool operator==(const CivilDate&) const = default;
};
double dayNumberOf(const CivilDate& date);
// The day of a day number; the time part is dropped (a negative number counts its days
// towards the past and its fraction as the time of that day).
CivilDate dateOfDayNumber(double dayNumber);
// The day alone, as the date picker's value goes through "yyyy-mm-dd" and back.
double wholeDay(double dayNumber);
std::string dateText(const CivilDate& date);  // "yyyy-mm-dd"
// Parses "yyyy-mm-dd" (a real calendar day); throws ConversionError otherwise.
CivilDate parseDateText(std::string_view text);

}  // namespace bm
