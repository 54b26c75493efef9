// The page reader's thread: ReadScan one line at a time (so that a failure is known to the
// line), lines gathered into blocks of about kBlockBytes, at most kQueuedBlocks waiting.
#include "sane/page_reader.h"

#include <unistd.h>

#include <algorithm>

#include "driver/exports/exports.h"

namespace lumascan::sane {

namespace {

// Each block is filled with whole lines, as many as fit in this many bytes of driver lines (see
// linesPerBlock in Run).
constexpr std::size_t kBlockBytes = 256 * 1024;
// Blocks read ahead of the frontend: the driver's ring holds the device's lines beyond these.
constexpr std::size_t kQueuedBlocks = 4;

}  // namespace

// thread_ is declared last in the class, so the mutex, queue and flags all exist before Run starts
// on the new thread.
PageReader::PageReader(std::uint32_t lines, std::uint32_t lineBytes, std::uint32_t outputLineBytes,
                       LineTransform transform, int notifyFd)
    : lines_(lines),
      lineBytes_(lineBytes),
      outputLineBytes_(outputLineBytes),
      transform_(std::move(transform)),
      notifyFd_(notifyFd),
      thread_([this] { Run(); }) {}

// Each write adds one to the eventfd's counter and makes it readable for select(); with -1 no
// descriptor is told.
void PageReader::Notify() const {
    if (notifyFd_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(notifyFd_, &one, sizeof one);
    }
}

// join waits for a ReadScan in progress to return; Stop only keeps the thread from starting
// another.
PageReader::~PageReader() {
    Stop();
    thread_.join();
}

void PageReader::Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
}

// Waits at most `wait` for a queued block or the end of the page.
PageReader::Outcome PageReader::Take(std::vector<std::uint8_t>& block,
                                     std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return !blocks_.empty() || finished_; });
    // The caller's old block takes the front slot and is kept as a spare only if it has storage
    // and fewer than kQueuedBlocks spares exist. The first call hands in an empty vector, which is
    // dropped.
    if (!blocks_.empty()) {
        // The block the caller is done with goes back to the thread, which fills it again
        // instead of making and clearing a new one.
        std::swap(block, blocks_.front());
        if (blocks_.front().capacity() != 0 && spares_.size() < kQueuedBlocks) {
            spares_.push_back(std::move(blocks_.front()));
        }
        blocks_.pop_front();
        // Wakes Run if it is waiting for room in the queue.
        changed_.notify_all();
        return Outcome::Lines;
    }
    // Queued blocks always go out before Done or Failed, so every line read before a failure
    // reaches the caller.
    if (!finished_) {
        return Outcome::Waiting;
    }
    return failed_ ? Outcome::Failed : Outcome::Done;
}

bool PageReader::Ready() {
    std::lock_guard lock(mutex_);
    return !blocks_.empty() || finished_;
}

void PageReader::Run() {
    // At least one line per block, even when one line exceeds kBlockBytes. For example, 7200-byte
    // lines give 262144 / 7200 = 36 lines.
    const std::uint32_t linesPerBlock = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(kBlockBytes / std::max<std::uint32_t>(1, lineBytes_)));
    std::vector<std::uint8_t> line(lineBytes_);
    std::uint32_t linesLeft = lines_;
    bool failed = false;
    while (linesLeft > 0 && !failed) {
        const std::uint32_t wanted = std::min(linesLeft, linesPerBlock);
        std::vector<std::uint8_t> block;
        {
            std::lock_guard lock(mutex_);
            if (!spares_.empty()) {
                block = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        block.resize(std::size_t{wanted} * outputLineBytes_);
        std::uint32_t got = 0;
        for (; got < wanted; ++got) {
            {
                std::lock_guard lock(mutex_);
                // Stop is looked at between lines, so at most one more ReadScan runs after it.
                if (stop_) {
                    break;
                }
            }
            std::uint8_t* output = block.data() + std::size_t{got} * outputLineBytes_;
            // If the transform changes the line length, the driver writes into the scratch `line`.
            // Otherwise it writes straight into the block and any transform works in place.
            std::uint8_t* target =
                transform_ && lineBytes_ != outputLineBytes_ ? line.data() : output;
            // A zero from ReadScan means failure; the lines already in this block are still
            // queued.
            if (ReadScan(0, target, lineBytes_) == 0) {
                failed = true;
                break;
            }
            if (transform_) {
                transform_(target, output);
            }
        }
        // Shrinks the block to the lines actually read.
        block.resize(std::size_t{got} * outputLineBytes_);
        linesLeft -= got;
        std::unique_lock lock(mutex_);
        // Holds the thread back while kQueuedBlocks blocks wait, unless a Stop comes.
        changed_.wait(lock, [this] { return blocks_.size() < kQueuedBlocks || stop_; });
        if (stop_) {
            break;
        }
        // A block that got no lines, from a failure or a Stop on its first line, is not queued.
        if (!block.empty()) {
            blocks_.push_back(std::move(block));
        }
        changed_.notify_all();
        Notify();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    // A Stop with lines left counts as Done, not Failed, unless a ReadScan had already failed.
    failed_ = failed || (linesLeft > 0 && !stop_);
    changed_.notify_all();
    Notify();
}

}  // namespace lumascan::sane
