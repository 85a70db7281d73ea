#include "threaded_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace taletab {
namespace {

using namespace std::chrono_literals;

// Block i is filled with the byte 'a' + i % 26 and is 1000 + i bytes long, so
// that a block written from a buffer already refilled shows.
std::string blockBytes(int i) { return std::string(1000 + i, static_cast<char>('a' + i % 26)); }

// Hands the sink `count` blocks through one buffer, as the page writer does,
// and goes on after a failure, as a careless caller would. False if the sink
// reported any.
bool handBlocks(PageSink& sink, int count) {
    PageBuffer buffer(new char[kPageBufferSize]);
    bool taken = true;
    for (int i = 0; i < count; ++i) {
        const std::string bytes = blockBytes(i);
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
        taken = sink(buffer, bytes.size()) && taken;
        if (!buffer) return false;  // the writer must always get a buffer back
    }
    return taken;
}

// A block writer that records what it is given and from which thread, and
// fails the given block alone (counted from 0; -1: none), as a disk that
// was full for a moment would.
struct Recorder {
    std::vector<std::string> blocks;
    std::vector<std::thread::id> threads;
    std::chrono::milliseconds delay{0};
    int failing = -1;

    ThreadedSink::BlockWriter writer() {
        return [this](std::string_view block) {
            std::this_thread::sleep_for(delay);
            threads.push_back(std::this_thread::get_id());
            if (static_cast<int>(threads.size()) - 1 == failing) return false;
            blocks.emplace_back(block);
            return true;
        };
    }
};

TEST(ThreadedSinkTest, EveryBlockIsWrittenWholeAndInOrder) {
    // Fewer blocks than the queue holds, and many more, written fast and slowly
    // (a slow writer makes the caller wait for free buffers; with a fast one
    // the caller writes most blocks itself, before the thread gets to them).
    for (const int count : {2, 3, 5, 200}) {
        for (const auto delay : {0ms, 1ms}) {
            Recorder recorder;
            recorder.delay = delay;
            ThreadedSink threaded(recorder.writer());
            PageSink sink = threaded.pageSink();
            ASSERT_TRUE(handBlocks(sink, count));
            ASSERT_TRUE(threaded.finish());
            ASSERT_EQ(recorder.blocks.size(), static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(recorder.blocks[i], blockBytes(i)) << "block " << i << " of " << count;
            }
            EXPECT_NE(recorder.threads.back(), std::this_thread::get_id()) << count << " blocks";
        }
    }
}

TEST(ThreadedSinkTest, APageOfOneBlockIsWrittenWithoutAThread) {
    Recorder recorder;
    ThreadedSink threaded(recorder.writer());
    PageSink sink = threaded.pageSink();
    PageBuffer buffer(new char[kPageBufferSize]);
    char* const original = buffer.get();
    std::memcpy(buffer.get(), "page", 4);
    ASSERT_TRUE(sink(buffer, 4));
    EXPECT_EQ(buffer.get(), original);  // the writer keeps its buffer
    ASSERT_TRUE(threaded.finish());
    EXPECT_EQ(recorder.blocks, std::vector<std::string>{"page"});
    EXPECT_EQ(recorder.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST(ThreadedSinkTest, TheFirstFailedWriteStopsTheWriting) {
    // The first block fails on the caller's thread, the others on the writing
    // thread; the last block's failure is known only once the writing is done.
    // Where no thread runs, every block is written on the caller's thread, and
    // a failure must stick there too.
    const struct {
        int blocks;
        int failing;
    } cases[] = {{50, 0}, {50, 1}, {50, 2}, {50, 7}, {3, 0}, {3, 2}};
    for (const auto writing : {ThreadedSink::Writing::kOnThread, ThreadedSink::Writing::kOnCaller}) {
        for (const auto& c : cases) {
            for (const auto delay : {0ms, 1ms}) {
                const int failing = c.failing;
                Recorder recorder;
                recorder.failing = failing;
                recorder.delay = delay;
                ThreadedSink threaded(recorder.writer(), writing);
                PageSink sink = threaded.pageSink();
                handBlocks(sink, c.blocks);
                EXPECT_FALSE(threaded.finish()) << "failing block " << failing;
                EXPECT_EQ(recorder.blocks.size(), static_cast<std::size_t>(failing));
                // Nothing is tried after the failed write.
                EXPECT_EQ(recorder.threads.size(), static_cast<std::size_t>(failing) + 1)
                    << "failing block " << failing;
            }
        }
    }
}

TEST(ThreadedSinkTest, WritingOnTheCallerUsesNoThread) {
    Recorder recorder;
    ThreadedSink threaded(recorder.writer(), ThreadedSink::Writing::kOnCaller);
    PageSink sink = threaded.pageSink();
    ASSERT_TRUE(handBlocks(sink, 20));
    ASSERT_TRUE(threaded.finish());
    ASSERT_EQ(recorder.blocks.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(recorder.blocks[i], blockBytes(i));
    for (const auto id : recorder.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

#ifndef _WIN32
// A signal's handler must run on the caller's thread alone: the run holds
// signals there while it puts the page in place.
TEST(ThreadedSinkTest, TheWritingThreadTakesNoSignal) {
    std::vector<std::pair<std::thread::id, bool>> seen;  // thread, whether SIGINT and SIGTERM were blocked
    ThreadedSink threaded([&seen](std::string_view) {
        std::this_thread::sleep_for(1ms);
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        seen.emplace_back(std::this_thread::get_id(), sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM));
        return true;
    });
    PageSink sink = threaded.pageSink();
    ASSERT_TRUE(handBlocks(sink, 20));
    ASSERT_TRUE(threaded.finish());
    int onThread = 0;
    for (const auto& [id, blocked] : seen) {
        const bool caller = id == std::this_thread::get_id();
        EXPECT_NE(blocked, caller);
        onThread += !caller;
    }
    EXPECT_GT(onThread, 0);
}
#endif

// Holds the writing thread in a write until the caller opens it, and tells
// the caller when the thread is in it. The held thread does not sleep but
// yields until it is let go, so that opening wakes no thread that could run
// before the caller's next step.
class Gate {
public:
    void enterAndWait() {
        entered_ = true;
        while (!open_) std::this_thread::yield();
    }
    void waitUntilEntered() const {
        while (!entered_) std::this_thread::yield();
    }
    void open() { open_ = true; }

private:
    std::atomic<bool> entered_{false};
    std::atomic<bool> open_{false};
};

// Opens the gate when it goes, just before the sink declared before it goes:
// the held write ends only as the caller leaves.
struct OpenOnLeaving {
    Gate& gate;
    ~OpenOnLeaving() { gate.open(); }
};

TEST(ThreadedSinkTest, LeavingWithoutFinishingWaitsForTheWriteInProgressAndDropsWhatIsQueued) {
    // Five blocks: the first written on the caller's thread, the second held
    // in its write on the sink's thread, three queued behind it. Leaving lets
    // the held write end and waits for it: once the sink is gone nothing is
    // being written, and what was written is whole and in order. The queued
    // blocks are dropped, but in the moment between the gate opening and the
    // sink starting to leave the thread may still take them (in 6 of 20,000
    // runs on an idle machine): so the leaving is tried five times, and a
    // sink that writes every queued block as it leaves writes all five each
    // time.
    const std::thread::id caller = std::this_thread::get_id();
    bool dropped = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Gate gate;
        std::vector<std::string> blocks;
        std::atomic<bool> writing{false};
        {
            ThreadedSink threaded([&](std::string_view block) {
                writing = true;
                if (std::this_thread::get_id() != caller && blocks.size() == 1) gate.enterAndWait();
                blocks.emplace_back(block);
                writing = false;
                return true;
            });
            const OpenOnLeaving openOnLeaving{gate};
            PageSink sink = threaded.pageSink();
            ASSERT_TRUE(handBlocks(sink, 5));
            gate.waitUntilEntered();
        }
        EXPECT_FALSE(writing);
        ASSERT_GE(blocks.size(), 2u);
        for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], blockBytes(static_cast<int>(i))) << i;
        dropped = dropped || blocks.size() < 5;
    }
    EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace taletab
