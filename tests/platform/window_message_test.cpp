/*
 * Tests the window message registry. RegisterWindow returns a handle whose receiver PostMessage
 * calls, while an unregistered handle or 0 makes PostMessage return false. A MessageRecorder
 * collects posts from several threads, including reposts from inside another receiver.
 */
#include "platform/window_message.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmar::platform {
namespace {

TEST(WindowMessage, PostReachesOnlyRegisteredWindows) {
    PostedMessage seen;
    WindowHandle w = RegisterWindow([&](uint32_t m, WPARAM wp, LPARAM lp) { seen = {m, wp, lp}; });
    EXPECT_NE(w, 0u);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(PostMessage(w, 2027, 0x05053180, -1));
    // The receiver has already run when PostMessage returns true.
    EXPECT_EQ(seen, (PostedMessage{2027, 0x05053180, -1}));
    UnregisterWindow(w);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessage(w, 1067, 20, 0));
    EXPECT_EQ(seen.message, 2027u);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(PostMessage(0, 1, 2, 3));
}

TEST(WindowMessage, RecorderTakesPostsFromManyThreadsAndMayRepost) {
    MessageRecorder recorder;
    // A receiver that posts on: the registry is not locked while a receiver runs.
    WindowHandle relay = RegisterWindow(
        [&](uint32_t m, WPARAM wp, LPARAM lp) { PostMessage(recorder.handle(), m, wp, lp); });
    std::vector<std::thread> threads;
    // Two threads post straight to the recorder and two through the relay, 4 × 50 = 200 in all,
    // and every post must arrive.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                PostMessage(t % 2 ? relay : recorder.handle(), 2048, WPARAM(i), t);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(recorder.WaitFor(200, 1000).size(), 200u);
    UnregisterWindow(relay);
}

}  // namespace
}  // namespace velmar::platform
