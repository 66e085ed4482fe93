#include "app/ReportSort.h"

#include <charconv>
#include <optional>

#include "services/ReportList.h"

namespace kestrane {
namespace {

// The value of a cell that is a decimal number as a whole ("42", "-2", "0.5").
std::optional<double> NumberValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no leading '+'; such a cell is text.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int Sign(int value) { return (value > 0) - (value < 0); }

// Natural order: digit runs compare by value, everything else by character
// without regard to case; texts equal so far compare byte by byte.
int CompareNatural(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            std::size_t startA = i;
            std::size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            const int digits = a.substr(startA, lengthA).compare(b.substr(startB, lengthB));
            if (digits != 0) return Sign(digits);
            i = endA;
            j = endB;
            continue;
        }
        const char ca = Lower(a[i]);
        const char cb = Lower(b[j]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return Sign(a.compare(b));
}

}  // namespace

int CompareForSort(std::string_view a, std::string_view b, bool statusColumn) {
    if (statusColumn) {
        const bool errorA = a == kErrorStatus;
        const bool errorB = b == kErrorStatus;
        if (errorA != errorB) return errorA ? -1 : 1;
    }
    const std::optional<double> numberA = NumberValue(a);
    const std::optional<double> numberB = NumberValue(b);
    if (numberA && numberB) {
        if (*numberA != *numberB) return *numberA < *numberB ? -1 : 1;
        return Sign(a.compare(b));
    }
    // Numbers come before texts.
    if (numberA || numberB) return numberA ? -1 : 1;
    return CompareNatural(a, b);
}

}  // namespace kestrane
