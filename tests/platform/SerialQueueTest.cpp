/*
 * Drives a serial queue from the test thread and checks task order, blocking calls, shutdown and
 * timers. An empty sync serves as a barrier: once it returns true, the tasks queued before it have
 * ended. Most timer tests step a ManualClock, so which deadlines are due follows from exact
 * numbers, while the firing itself happens on the queue's thread and is polled for with
 * eventually.
 */
#include "platform/core/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace pemblo;
using namespace std::chrono_literals;

namespace {

// Waits (briefly, in real time) until `predicate` holds.
template <class P>
bool eventually(P predicate, std::chrono::milliseconds limit = 2000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look after the limit, so a condition that came true during the final sleep still
    // counts.
    return predicate();
}

}  // namespace

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread) {
    SerialQueue queue(QStringLiteral("com.quorvex.test"));
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::thread::id queueThread;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(queue.async([&, i] {
            // A previous value other than 0 means another task is between its increment and its
            // decrement.
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            queueThread = std::this_thread::get_id();
            EXPECT_TRUE(queue.isCurrent());
            running.fetch_sub(1);
        }));
    }
    // Waits for the 200 tasks queued above; only then may order and queueThread, which have no
    // lock, be read here.
    ASSERT_TRUE(queue.sync([] {}));
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(queueThread, std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), QStringLiteral("com.quorvex.test"));
}

TEST(SerialQueue, SyncFromTheQueueRunsInline) {
    SerialQueue queue(QStringLiteral("q"));
    bool inner = false;
    // Queued behind the task that waits for it, the inner call could never return; it has to run
    // on the spot.
    ASSERT_TRUE(queue.sync([&] { EXPECT_TRUE(queue.sync([&] { inner = true; })); }));
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, ShutdownDrainsOrDropsQueuedWork) {
    for (const auto mode : {SerialQueue::Shutdown::drain, SerialQueue::Shutdown::drop}) {
        SerialQueue queue(QStringLiteral("q"));
        std::atomic<int> ran{0};
        std::atomic<bool> release{false};
        std::atomic<bool> firstStarted{false};
        ASSERT_TRUE(queue.async([&] {
            firstStarted = true;
            while (!release) std::this_thread::sleep_for(1ms);
            ++ran;
        }));
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.async([&] { ++ran; }));
        // Without this wait a drop could discard the first task as well, and ran would end at 0
        // instead of 1.
        ASSERT_TRUE(eventually([&] { return firstStarted.load(); }));
        // shutdown blocks this thread until the running task ends, so the release has to come from
        // another one. The delay lets shutdown begin while the ten short tasks are still queued.
        std::thread releaser([&] {
            std::this_thread::sleep_for(20ms);
            release = true;
        });
        queue.shutdown(mode);  // waits for the thread
        releaser.join();
        // Draining runs the blocked task and the ten behind it, 1 + 10 = 11. Dropping still lets
        // the task already under way finish, hence 1.
        EXPECT_EQ(ran.load(), mode == SerialQueue::Shutdown::drain ? 11 : 1);
        EXPECT_TRUE(queue.isShutDown());
        EXPECT_FALSE(queue.async([&] { ++ran; }));
        EXPECT_FALSE(queue.sync([&] { ++ran; }));
        queue.shutdown(mode);  // idempotent
        EXPECT_EQ(ran.load(), mode == SerialQueue::Shutdown::drain ? 11 : 1);
    }
}

TEST(SerialQueue, SyncReturnsWhenItsTaskIsDropped) {
    SerialQueue queue(QStringLiteral("q"));
    std::atomic<bool> release{false};
    ASSERT_TRUE(queue.async([&] {
        while (!release) std::this_thread::sleep_for(1ms);
    }));
    std::atomic<int> syncResult{-1};
    std::thread waiter([&] { syncResult = queue.sync([] {}) ? 1 : 0; });
    // Gives the waiter time to queue its task behind the blocked one; the second pause lets the
    // drop begin before the block is lifted.
    std::this_thread::sleep_for(20ms);
    std::thread stopper([&] { queue.shutdown(SerialQueue::Shutdown::drop); });
    std::this_thread::sleep_for(20ms);
    release = true;
    stopper.join();
    waiter.join();
    EXPECT_EQ(syncResult.load(), 0);
}

TEST(SerialQueue, DestroyedFromItsOwnTaskDoesNotHang) {
    auto* queue = new SerialQueue(QStringLiteral("q"));
    std::atomic<bool> done{false};
    queue->async([&] {
        delete queue;
        // Reached only if the destructor, running on the queue's own thread, returns instead of
        // waiting for that thread to end.
        done = true;
    });
    EXPECT_TRUE(eventually([&] { return done.load(); }));
}

TEST(SerialQueueTimer, FiresOnCadenceOfAManualClock) {
    ManualClock clock(1'000);
    SerialQueue queue(QStringLiteral("timer"), clock);
    std::mutex m;
    std::vector<std::int64_t> fired;
    const std::int64_t interval = 33'333'333;  // 1/30 s
    auto timer = queue.scheduleTimer(1'000 + interval, interval, 1'000'000, [&] {
        std::lock_guard lock(m);
        fired.push_back(clock.nowNanos());
    });
    const auto count = [&] {
        std::lock_guard lock(m);
        return fired.size();
    };
    queue.sync([] {});
    EXPECT_EQ(count(), 0u);  // not due yet

    clock.advance(interval);
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    clock.advance(interval / 2);
    queue.sync([] {});
    EXPECT_EQ(count(), 1u);  // half an interval later: nothing
    // The two steps, 16'666'666 and 16'666'667, add up to exactly one interval, which puts the
    // clock on the second deadline, 1'000 + 2 * interval.
    clock.advance(interval / 2 + 1);
    ASSERT_TRUE(eventually([&] { return count() == 2; }));

    // Five intervals missed at once fire once, and the cadence stays on the original grid.
    clock.advance(5 * interval);
    // The clock is now at start + 7 intervals, so deadlines 3 to 7 share this one firing.
    ASSERT_TRUE(eventually([&] { return count() == 3; }));
    queue.sync([] {});
    EXPECT_EQ(count(), 3u);
    const std::int64_t lastFire = [&] {
        std::lock_guard lock(m);
        return fired.back();
    }();
    // Next deadline: start + 8 intervals.
    clock.set(1'000 + 8 * interval - 1);
    queue.sync([] {});
    EXPECT_EQ(count(), 3u);
    clock.set(1'000 + 8 * interval);
    ASSERT_TRUE(eventually([&] { return count() == 4; }));
    EXPECT_GT(lastFire, 0);

    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    clock.advance(10 * interval);
    queue.sync([] {});
    EXPECT_EQ(count(), 4u);
}

TEST(SerialQueueTimer, TimerHandlersInterleaveWithTasksAndStopAtShutdown) {
    ManualClock clock(0);
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("timer"), clock);
    std::vector<std::string> log;
    // The log needs no lock: tasks and handler append on the queue, and the size check below runs
    // there too, through sync.
    auto timer = queue->scheduleTimer(10, 10, 0, [&] { log.push_back("tick"); });
    queue->async([&] { log.push_back("task1"); });
    queue->sync([] {});
    clock.advance(10);
    ASSERT_TRUE(eventually([&] {
        bool seen = false;
        queue->sync([&] { seen = log.size() == 2; });
        return seen;
    }));
    queue->async([&] { log.push_back("task2"); });
    queue->shutdown();
    // Ten further deadlines, 20 to 110, pass here; the exact log below shows that none of them
    // fired.
    clock.advance(100);
    EXPECT_TRUE(timer->isCancelled());
    const std::vector<std::string> expected{"task1", "tick", "task2"};
    EXPECT_EQ(log, expected);
    // A timer scheduled after shutdown never fires.
    auto late = queue->scheduleTimer(0, 10, 0, [&] { log.push_back("late"); });
    EXPECT_TRUE(late->isCancelled());
}

TEST(SerialQueueTimer, RealClockCadence) {
    SerialQueue queue(QStringLiteral("real"));
    std::atomic<int> ticks{0};
    const std::int64_t interval = 5'000'000;  // 5 ms
    // Taken before scheduling: firing k is not due before start + k * interval, so 52 ms allow at
    // most 10 ticks, which is the bound checked at the end.
    const std::int64_t start = HostClock::now();
    auto timer = queue.scheduleTimer(start + interval, interval, 1'000'000, [&] { ++ticks; });
    // It repeats on the host clock ...
    ASSERT_TRUE(eventually([&] { return ticks.load() >= 10; }, 30s));
    timer->cancel();
    queue.sync([] {});  // a firing under way has ended
    const int seen = ticks.load();
    // ... and never more often than its deadlines came, however late the thread ran: firings it
    // missed are coalesced, not made up in a burst.
    EXPECT_LE(seen, (HostClock::now() - start) / interval);
}

TEST(SerialQueueTimer, IdleOnlyOnceEveryDueFiringHasRun) {
    ManualClock clock(0);
    SerialQueue queue(QStringLiteral("idle"), clock);
    std::atomic<int> ticks{0};
    auto timer = queue.scheduleTimer(10, 10, 0, [&] {
        std::this_thread::sleep_for(5ms);
        ++ticks;
    });
    ASSERT_TRUE(eventually([&] { return queue.isIdle(); }));
    EXPECT_EQ(ticks.load(), 0);
    clock.advance(10);
    // isIdle has to be asked first: if it says true, the firing is over and ticks reads 1. The
    // other way round, a firing could finish between the two reads and fail the check.
    EXPECT_FALSE(queue.isIdle() && ticks.load() == 0);  // due, so not idle before it ran
    ASSERT_TRUE(eventually([&] { return queue.isIdle(); }));
    EXPECT_EQ(ticks.load(), 1);
    queue.async([] { std::this_thread::sleep_for(5ms); });
    EXPECT_FALSE(queue.isIdle());
    ASSERT_TRUE(eventually([&] { return queue.isIdle(); }));
}
