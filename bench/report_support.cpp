// Clocks, statistics, the test chart and the table of the performance report.
#include "bench/report_support.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace mfp::bench {

namespace {

double secondsOf(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

double wallSeconds() {
    return secondsOf(CLOCK_MONOTONIC);
}

double processCpuSeconds() {
    return secondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds() {
    return secondsOf(CLOCK_THREAD_CPUTIME_ID);
}

// Takes the vector by value so sorting leaves the caller's values alone; an empty set gives 0, and
// an even count averages the two middle values, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::uint8_t chart(std::uint32_t x, std::uint32_t y, std::uint32_t width) {
    // The band is x * 6 / width, so for width 600, x = 250 gives 1500 / 600 = 2, the fine-line
    // band.
    switch (x * 6 / width) {
        case 0:
            return 232;
        case 1:
            // The cast wraps, so the gradient repeats every few dozen columns instead of
            // saturating.
            return static_cast<std::uint8_t>(x * 3 + y / 8);
        case 2:
            return (x / 2) % 2 != 0 ? 24 : 236;
        case 3:
            return ((x / 37 + y / 41) % 2) != 0 ? 12 : 244;
        case 4:
            return static_cast<std::uint8_t>(y * 2);
        default: {
            std::uint32_t hash = (x * 2654435761u) ^ (y * 40503u);
            hash ^= hash >> 15;
            // Only hash values with low bits 0 or 1 of 8 come out dark, so about a quarter of this
            // band is dark.
            return (hash & 7) < 2 ? 30 : 220;
        }
    }
}

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string milliseconds(double seconds) {
    const double ms = seconds * 1e3;
    // Below 10 ms two decimals, above one: 0.0042 s gives "4.20 ms", 0.0123 s gives "12.3 ms".
    return fixed(ms, ms < 10 ? 2 : 1) + " ms";
}

std::string megabytesPerSecond(double bytes, double seconds) {
    if (seconds <= 0) {
        return "-";
    }
    const double rate = bytes / seconds / 1e6;
    return fixed(rate, rate < 100 ? 1 : 0) + " MB/s";
}

std::string ratio(double value) {
    return fixed(value, value < 10 ? 2 : 1) + " x";
}

std::string Table::text() const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
        // New columns start at width 3, which keeps the rule under the header at least three
        // dashes wide.
        widths.resize(std::max(widths.size(), row.size()), 3);
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    auto line = [&](const std::vector<std::string>& row) {
        std::string text = "|";
        for (std::size_t column = 0; column < widths.size(); ++column) {
            const std::string cell = column < row.size() ? row[column] : "";
            text += " " + cell + std::string(widths[column] - cell.size(), ' ') + " |";
        }
        return text + "\n";
    };
    // The constructor always stores the header first, so rows_ is never empty here.
    std::string text = line(rows_.front());
    std::string rule = "|";
    for (const std::size_t width : widths) {
        rule += std::string(width + 2, '-') + "|";
    }
    text += rule + "\n";
    for (std::size_t row = 1; row < rows_.size(); ++row) {
        text += line(rows_[row]);
    }
    return text;
}

}  // namespace mfp::bench
