#include "node_groups.h"

#include <gtest/gtest.h>

namespace velmar::lowerdev {
namespace {

using namespace std::chrono_literals;
using Clock = NodeGroups::Clock;

constexpr char kMouse[] = "usb 1-2";
const std::string kPointer = "/sys/devices/1-2:1.0/0003:258A:1007.0001/hidraw/hidraw0";
const std::string kKeyboard = "/sys/devices/1-2:1.1/0003:258A:1007.0002/hidraw/hidraw1";
const std::string kVendor = "/sys/devices/1-2:1.2/0003:258A:1007.0003/hidraw/hidraw2";

TEST(NodeGroups, APlugOfThreeNodesIsOneArrivalOnceTheyHaveSettled) {
    NodeGroups groups(300ms);
    const Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(groups.UntilDue(t0));
    groups.Added(kPointer, kMouse, t0);
    groups.Added(kKeyboard, kMouse, t0 + 100ms);
    EXPECT_EQ(groups.UntilDue(t0 + 100ms), Clock::duration(300ms));
    EXPECT_TRUE(groups.Due(t0 + 350ms).empty());  // the keyboard's node moved the settle time
    groups.Added(kVendor, kMouse, t0 + 350ms);
    EXPECT_TRUE(groups.Due(t0 + 600ms).empty());
    EXPECT_EQ(groups.Due(t0 + 650ms), std::vector<std::string>{kVendor});
    EXPECT_TRUE(groups.Due(t0 + 5s).empty());  // told once
    EXPECT_FALSE(groups.UntilDue(t0 + 5s));

    // The unplug: one removal, with the last node to go.
    EXPECT_FALSE(groups.Removed(kPointer));
    EXPECT_FALSE(groups.Removed(kVendor));
    EXPECT_EQ(groups.Removed(kKeyboard), kKeyboard);
}

TEST(NodeGroups, DevicesPresentAtTheStartAreToldOnlyWhenTheyGo) {
    NodeGroups groups(300ms);
    for (const std::string& node : {kPointer, kKeyboard, kVendor})
        groups.Present(node, kMouse);
    groups.Present("/sys/devices/3-1:1.0/0003:046D:C077.0004/hidraw/hidraw3", "usb 3-1");
    EXPECT_FALSE(groups.UntilDue(Clock::now()));
    EXPECT_TRUE(groups.Due(Clock::now() + 1s).empty());
    EXPECT_FALSE(groups.Removed(kVendor));
    EXPECT_FALSE(groups.Removed(kPointer));
    EXPECT_EQ(groups.Removed(kKeyboard), kKeyboard);
    // A node never seen to come is told as it goes.
    EXPECT_EQ(groups.Removed("/sys/x/hidraw/hidraw9"), "/sys/x/hidraw/hidraw9");
}

TEST(NodeGroups, TwoMiceAndAQuickReplugEachCount) {
    NodeGroups groups(300ms);
    const Clock::time_point t0 = Clock::now();
    groups.Added(kVendor, kMouse, t0);
    groups.Added("/sys/devices/1-3:1.2/0003:258A:1007.0005/hidraw/hidraw5", "usb 1-3", t0 + 10ms);
    EXPECT_EQ(groups.Due(t0 + 1s).size(), 2u);

    // Gone and back: a removal, then an arrival once the new nodes settled.
    EXPECT_EQ(groups.Removed(kVendor), kVendor);
    groups.Added(kVendor, kMouse, t0 + 2s);
    EXPECT_EQ(groups.Due(t0 + 3s), std::vector<std::string>{kVendor});

    // Plugged and pulled before it settled: nobody heard of it coming, nobody hears of it going.
    groups.Added(kPointer, "usb 1-4", t0 + 4s);
    EXPECT_FALSE(groups.Removed(kPointer));
    EXPECT_TRUE(groups.Due(t0 + 10s).empty());
}

}  // namespace
}  // namespace velmar::lowerdev
