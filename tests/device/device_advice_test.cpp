// What the user is told when the mouse is out of reach: the node, the reason, the remedy, in
// the language of the loaded text table.
#include "device/device_advice.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/utf.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// SetUp and TearDown both call ResetTextTable, so the German table loaded in
// TheLoadedLanguageIsUsed cannot reach the English expectations of the other test.
class DeviceAdviceTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTextTable(); }
    void TearDown() override { ResetTextTable(); }
    // The advice text holds parts that vary by machine, such as the owner of the node, so most
    // checks look for pieces rather than the whole string.
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(DeviceAdviceTest, EachReasonGetsItsRemedy) {
    test::TempDir dir;
    dir.Write("hidraw3", "");
    const std::string node = (dir.path() / "hidraw3").string();
    // The mode is forced here because the EACCES advice reports the node's mode, and the test
    // expects "mode 0600".
    ASSERT_EQ(::chmod(node.c_str(), 0600), 0);

    // The permission advice names the node, its owner and its mode, and then gives the udev rule
    // and group remedy.
    const std::string denied = OpenFailureAdvice({EACCES, node});
    EXPECT_TRUE(Has(denied, "The mouse is at " + node + ", but this user may not open it ("))
        << denied;
    EXPECT_TRUE(Has(denied, "Permission denied; it belongs to ")) << denied;
    EXPECT_TRUE(Has(denied, ", mode 0600).\nTo fix it, install the udev rule")) << denied;
    EXPECT_TRUE(Has(denied, "give you access to " + node + " through its group.")) << denied;

    // The busy advice has no machine-dependent part, so it is compared whole.
    const std::string busy = OpenFailureAdvice({EBUSY, node});
    EXPECT_EQ(busy, "The mouse is at " + node +
                        ", but it cannot be opened: Device or resource busy. Another program "
                        "holds it; close that program.");
    // With an empty path the advice says "its device node" where the path would be, and an error
    // with no known remedy ends after the reason.
    EXPECT_EQ(OpenFailureAdvice({EIO, ""}),
              "The mouse is at its device node, but it cannot be opened: Input/output error.");
    EXPECT_TRUE(Has(WatchFailureAdvice(ENOSYS), "(the device library cannot tell)"));
}

TEST_F(DeviceAdviceTest, TheLoadedLanguageIsUsed) {
    // The German table is loaded from the test binary directory, and the same calls must then
    // return German text, including the second remedy after the line break.
    LoadTextTable(platform::ToUtf16((test::BinDir() / "text.de.xml").string()));
    const std::string denied = OpenFailureAdvice({EACCES, "/dev/hidraw9"});
    EXPECT_TRUE(Has(denied, "Die Maus ist unter /dev/hidraw9, doch dieser Benutzer")) << denied;
    EXPECT_TRUE(Has(denied, "\nOder den Administrator bitten")) << denied;
    EXPECT_TRUE(Has(WatchFailureAdvice(ENOSYS), "die Gerätebibliothek kann es nicht sagen"));
}

}  // namespace
}  // namespace velmar
