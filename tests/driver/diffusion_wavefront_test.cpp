// The fast error diffusion works a block in bands of lines, each line a chunk behind the line
// above, on one thread or two, with hand-written vector kernels where the processor has them.
// Every boundary this brings (line widths around the chunks, line counts around the bands, one
// line, one pixel, a band above run by the other thread, the kernels' tails, work areas that
// cannot be had) is compared byte for byte with the plain diffusion; and the helper thread on
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/helper_thread.h"
#include "tests/driver/conversion_test_support.h"

namespace lumascan::conversion::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// How the fast diffusion is made to run: which threads and which kernels.
struct Way {
    const char* name;
    SecondThread helper;
    bool avx2;
};

const Way kWays[] = {
    {"one thread", SecondThread::kNever, true},
    {"two threads, every other band", SecondThread::kAlways, true},
    {"by size", SecondThread::kBySize, true},
    {"one thread, portable kernels", SecondThread::kNever, false},
    {"two threads, portable kernels", SecondThread::kAlways, false},
};

class DiffusionWavefrontTest : public ConversionFixture {
protected:
    // A new scan whose diffusion runs that way.
    static void use(const Way& way) { kFast.useDiffusion({way.helper, way.avx2}); }

    std::mt19937 random{20261216};

    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    }

    // Scanned-paper-like lines: smooth runs with noise and sharp edges (both kinds of pixel
    // occur), flat gray (errors travel far along a line), fine alternation (every pixel at an
    // edge), or noise whose activity lies around the edge test's limit of 70.
    Bytes image(std::uint32_t pixels, std::uint32_t lines, int kind) {
        Bytes bytes(std::size_t{pixels} * lines);
        int level = static_cast<int>(between(0, 255));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            switch (kind) {
                case 0:
                    if (between(0, 30) == 0) {
                        level = static_cast<int>(between(0, 255));
                    } else {
                        level = std::clamp(level + static_cast<int>(between(0, 10)) - 5, 0, 255);
                    }
                    bytes[i] = static_cast<std::uint8_t>(level);
                    break;
                case 1:
                    bytes[i] = static_cast<std::uint8_t>(100 + i / pixels % 3);
                    break;
                case 2:
                    bytes[i] = static_cast<std::uint8_t>(100 + between(0, 36));
                    break;
                default:
                    bytes[i] = (i + i / pixels) % 2 != 0 ? 10 : 250;
            }
        }
        return bytes;
    }

    // Diffuses `page` in calls of the given line counts with both diffusions and compares every
    // call's bytes (and so every error carried from call to call).
    void expectSamePage(const Bytes& page, std::uint32_t pixels, std::uint32_t outputLineBytes,
                        const std::vector<std::uint32_t>& calls, std::uint32_t firstLine) {
        std::size_t offset = 0;
        std::uint32_t line = firstLine;
        for (std::size_t call = 0; call < calls.size(); ++call) {
            const std::uint32_t lines = calls[call];
            Bytes fast(
                page.begin() + static_cast<std::ptrdiff_t>(offset),
                page.begin() + static_cast<std::ptrdiff_t>(offset + std::size_t{lines} * pixels));
            Bytes plain = fast;
            kFast.errorDiffusion(fast.data(), outputLineBytes, line, pixels, lines);
            kPlain.errorDiffusion(plain.data(), outputLineBytes, line, pixels, lines);
            ASSERT_EQ(fast, plain) << "call " << call << " of " << lines << " lines";
            offset += std::size_t{lines} * pixels;
            line += lines;
        }
        kFast.releaseAll();
        kPlain.releaseAll();
    }
};

TEST_F(DiffusionWavefrontTest, WidthsAroundTheChunksAndLineCountsAroundTheBandsGiveTheSameBytes) {
    // Chunks are 64 pixels, each line of a band of up to 8 two pixels further left; the kernels
    // take 16 and 32 pixels at a time.
    const std::uint32_t widths[] = {1,   2,   3,   7,   8,   9,   15,  16,  17,   31,  32,  33,
                                    47,  62,  63,  64,  65,  66,  78,  79,  80,   81,  127, 128,
                                    129, 130, 191, 192, 193, 255, 256, 257, 1000, 1023};
    const std::uint32_t lineCounts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 25, 50, 51};
    for (const Way& way : kWays) {
        use(way);
        for (const std::uint32_t pixels : widths) {
            for (const std::uint32_t lines : lineCounts) {
                const int kind = static_cast<int>((pixels + lines) % 4);
                SCOPED_TRACE(::testing::Message() << way.name << ", " << pixels << " pixels, "
                                                  << lines << " lines, image " << kind);
                const Bytes page = image(pixels, 2 * lines, kind);
                expectSamePage(page, pixels, (pixels + 7) / 8, {lines, lines}, 0);
            }
        }
    }
}

TEST_F(DiffusionWavefrontTest, PagesInCallsOfAnySizeGiveTheSameBytes) {
    // Pages read as the driver reads them, in calls of 50 lines or what the resampler makes of
    // them, at A4 widths large enough for the second thread, and random geometry.
    struct Page {
        std::uint32_t pixels;
        std::uint32_t lines;
    };
    const Page pages[] = {{2480, 230}, {4960, 120}, {1653, 160}, {9921, 60}};
    for (const Way& way : kWays) {
        use(way);
        for (const Page& page : pages) {
            SCOPED_TRACE(::testing::Message() << way.name << ", " << page.pixels << " pixels");
            std::vector<std::uint32_t> calls;
            for (std::uint32_t left = page.lines; left > 0;) {
                const std::uint32_t lines =
                    std::min(left, between(0, 3) == 0 ? between(1, 100) : 50);
                calls.push_back(lines);
                left -= lines;
            }
            expectSamePage(image(page.pixels, page.lines, 0), page.pixels, (page.pixels + 7) / 8,
                           calls, between(0, 3) == 0 ? between(0, 5000) : 0);
        }
        for (int round = 0; round < 12; ++round) {
            const std::uint32_t pixels = between(1, 3000);
            const std::uint32_t needed = (pixels + 7) / 8;
            // Mostly the full line, now and then padding or a line too short for its pixels.
            const std::uint32_t outputLineBytes =
                between(0, 4) == 0 ? between(1, needed + 3) : needed;
            std::vector<std::uint32_t> calls;
            std::uint32_t lines = 0;
            for (std::uint32_t call = between(1, 5); call > 0; --call) {
                calls.push_back(between(1, 70));
                lines += calls.back();
            }
            SCOPED_TRACE(::testing::Message() << way.name << ", round " << round << ", " << pixels
                                              << " pixels in " << outputLineBytes << " bytes");
            expectSamePage(image(pixels, lines, static_cast<int>(between(0, 3))), pixels,
                           outputLineBytes, calls, between(0, 100));
        }
    }
}

TEST_F(DiffusionWavefrontTest, AWorkAreaThatCannotBeHadLeavesTheLinesOrPacksThemRight) {
    // Every allocation of the diffusion fails in turn, the second thread's included: the block
    // stays as it was (the lines are not packed), or comes out as the plain diffusion packs it
    // (without the second thread, the calling one did the work). Then, released and with memory
    // again, a page comes out right.
    const std::uint32_t pixels = 700;
    const std::uint32_t lines = 24;
    const Bytes page = image(pixels, 2 * lines, 0);
    Bytes expected(page.begin(), page.begin() + lines * pixels);
    kPlain.errorDiffusion(expected.data(), pixels / 8, 0, pixels, lines);
    kPlain.releaseAll();
    for (const Way& way : kWays) {
        for (int successes = 0; successes < 16; ++successes) {
            use(way);
            SCOPED_TRACE(::testing::Message() << way.name << ", failing after " << successes);
            Bytes block(page.begin(), page.begin() + lines * pixels);
            kFast.failAllocationsAfter(successes);
            kFast.errorDiffusion(block.data(), pixels / 8, 0, pixels, lines);
            kFast.failAllocationsAfter(-1);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), page.begin()) || block == expected);
            use(way);
            expectSamePage(page, pixels, pixels / 8, {lines, lines}, 0);
        }
    }
}

// ---- The helper thread.

TEST(HelperThreadTest, BothPartsRunWhenTheCallerWaitsForTheHelper) {
    HelperThread helper;
    ASSERT_TRUE(helper.start());
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> onCaller{0};
        std::atomic<int> onHelper{0};
        std::thread::id helperThread;
        helper.share(
            [&](bool helperPart) {
                if (helperPart) {
                    helperThread = std::this_thread::get_id();
                    ++onHelper;
                } else {
                    ++onCaller;
                }
            },
            true);
        ASSERT_EQ(onCaller.load(), 1) << "round " << round;
        ASSERT_EQ(onHelper.load(), 1) << "round " << round;
        EXPECT_NE(helperThread, std::this_thread::get_id());
    }
    helper.stop();
    EXPECT_FALSE(helper.running());
}

TEST(HelperThreadTest, ALateHelperNeverTouchesWorkThatIsOver) {
    // Without waiting, the caller may finish before the helper comes; the work then ran once,
    // on the caller, and the helper never runs it afterwards.
    HelperThread helper;
    ASSERT_TRUE(helper.start());
    std::atomic<int> lateRuns{0};
    for (int round = 0; round < 2000; ++round) {
        std::atomic<bool> over{false};
        std::atomic<int> runs{0};
        helper.share(
            [&](bool) {
                if (over.load()) {
                    ++lateRuns;
                }
                ++runs;
            },
            false);
        over.store(true);
        EXPECT_GE(runs.load(), 1);
        EXPECT_LE(runs.load(), 2);
    }
    helper.stop();
    EXPECT_EQ(lateRuns.load(), 0);
}

TEST(HelperThreadTest, WithoutAThreadTheCallerDoesAllTheWork) {
    HelperThread helper;
    int onCaller = 0;
    int onHelper = 0;
    helper.share([&](bool helperPart) { ++(helperPart ? onHelper : onCaller); }, true);
    EXPECT_EQ(onCaller, 1);
    EXPECT_EQ(onHelper, 0);
}

}  // namespace
}  // namespace lumascan::conversion::testing
