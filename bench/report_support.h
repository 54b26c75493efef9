// What the parts of the performance report share: clocks, the statistics of repeated rounds,
// the test chart, and the Markdown table the report prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mfp::bench {

// Seconds on the monotonic clock (wall time) and of processor time of the whole process.
double wallSeconds();
double processCpuSeconds();
// Processor time of the calling thread.
double threadCpuSeconds();

double median(std::vector<double> values);

// One byte of an 8-bit test chart `width` pixels wide in six vertical bands: flat paper, a
// horizontal gradient, fine lines, a checkerboard of sharp edges, a vertical gradient and busy
// text-like noise.
std::uint8_t chart(std::uint32_t x, std::uint32_t y, std::uint32_t width);

// "12.3" with the given digits after the point.
std::string fixed(double value, int digits);
// Milliseconds, megabytes (10^6 bytes) per second, and a ratio ("3.45 x").
std::string milliseconds(double seconds);
std::string megabytesPerSecond(double bytes, double seconds);
std::string ratio(double value);

// A Markdown table, printed with its columns padded to their widest cell.
class Table {
public:
    explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string text() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace mfp::bench
