// Reads one page from the driver (ReadScan, line by line) on a thread of its own and hands the
// lines to the frontend's thread in blocks. The frontend's thread therefore never waits inside
// the driver: a cancel reaches it at once, and the lines a failing device did send are known
// to the line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumascan::sane {

class PageReader {
public:
    // Turns one line as ReadScan delivers it into the line the frontend gets (`output` holds
    // the output line length); empty: the line is handed on as it is.
    using LineTransform = std::function<void(std::uint8_t* line, std::uint8_t* output)>;

    // Starts reading `lines` lines of `lineBytes` bytes each; `outputLineBytes` per line are
    // handed on. `notifyFd` (an eventfd, or -1) is written to whenever lines or the end are there
    // to take, for a frontend that waits with select().
    PageReader(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t outputLineBytes,
               LineTransform transform, int notifyFd = -1);
    // Stops and waits for the thread: its ReadScan must be able to end (the page is read, the
    // device failed, or the scan was cancelled with DoCancel).
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    enum class Outcome {
        Lines,    // `block` holds the next whole lines
        Waiting,  // nothing came within the wait
        Done,     // every line of the page was handed on
        Failed,   // ReadScan failed after the lines handed on; the driver has the reason
    };
    Outcome Take(std::vector<std::uint8_t>& block, std::chrono::milliseconds wait);
    // Whether Take would answer without waiting.
    bool Ready();

    // Asks the thread to end after the ReadScan it is in.
    void Stop();

private:
    void Run();
    void Notify() const;

    const std::uint32_t lines_;
    const std::uint32_t lineBytes_;
    const std::uint32_t outputLineBytes_;
    const LineTransform transform_;
    const int notifyFd_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> blocks_;   // at most kQueuedBlocks
    std::vector<std::vector<std::uint8_t>> spares_;  // blocks handed back, to be filled again
    bool finished_ = false;
    bool failed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace lumascan::sane
