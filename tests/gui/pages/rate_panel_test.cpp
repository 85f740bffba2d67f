// The report rate and pointer panel of the button page: the sensor's rates, showing and storing
// a profile, every pointer speed, and the write-through of each change.
#include <QMouseEvent>

#include "gui/pages/page_fixture.h"
#include "support/test_support.h"

namespace velmar {
namespace {

using test::ButtonPageTest;

// Sends a left press and then a release straight to the bar at x, halfway down. The press carries
// the left button and the release carries none, as a real click does. Both are handled before this
// returns, but the reports the bar posts still need Settle.
void ClickBar(CPngHSliderBar& bar, int x) {
    const QPoint at(x, bar.height() / 2);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, bar.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&bar, &e);
    }
}

// Copies the thumb's table into a vector so gtest can compare it with a braced list and print any
// difference.
std::vector<int> Values(const CPngHSliderBar& bar) {
    const auto t = bar.Thumb().ValueTable();
    return {t.begin(), t.end()};
}
std::vector<int> Positions(const CPngHSliderBar& bar) {
    const auto t = bar.Thumb().PositionTable();
    return {t.begin(), t.end()};
}

// With four rates the stops lie 83 apart, from 11 to 260. Clicking each stop shows its text and
// writes the rate straight into the profile, so the last click leaves 0x1000.
TEST_F(ButtonPageTest, TheReportRateSliderOffersTheSensorsRates) {
    CKeyDlg& page = Page();
    CPngHSliderBar& rate = page.Panel().RateSlider();
    EXPECT_EQ(Values(rate), (std::vector<int>{0x125, 0x250, 0x500, 0x1000}));
    EXPECT_EQ(Positions(rate), (std::vector<int>{11, 94, 177, 260}));
    const std::pair<int, const char*> stops[] = {
        {11, "125 Hz"}, {94, "250 Hz"}, {177, "500 Hz"}, {260, "1000 Hz"}};
    for (auto [x, text] : stops) {
        ClickBar(rate, x);
        Settle();
        EXPECT_EQ(page.Panel().ValueText(RatePanel::kRateId), text);
        EXPECT_EQ(pFile->ReportRate, rate.CurrentValue());  // written through at once
    }
    EXPECT_EQ(pFile->ReportRate, 0x1000);

    struct Case {
        std::array<int32_t, 4> rates;
        std::vector<int> values, positions;
    };
    // The stops always start at 11. Three rates step 125 (11, 136, 261); two rates sit at the two
    // ends.
    const Case cases[] = {
        {{0x125, 0x250, 0x500, 0}, {0x125, 0x250, 0x500}, {11, 136, 261}},
        {{0x125, 0x250, 0, 0x1000}, {0x125, 0x250}, {11, 260}},  // counting stops at a zero
    };
    for (const Case& c : cases) {
        // Overwrites the sensor's four rates; LayoutForSensor then rebuilds the slider from them
        // and resets to the first rate.
        std::copy(c.rates.begin(), c.rates.end(), pSensorCfg->Rates);
        page.LayoutForSensor();
        Settle();
        EXPECT_EQ(Values(rate), c.values);
        EXPECT_EQ(Positions(rate), c.positions);
        EXPECT_EQ(rate.Thumb().Maximum(), static_cast<int>(c.values.size()));
        EXPECT_EQ(rate.CurrentValue(), 0x125);  // the set-up starts at the first rate
        EXPECT_EQ(page.Panel().ValueText(RatePanel::kRateId), "125 Hz");
    }
}

// Counting up to the first zero, these lists give one rate and then none. Each raises the box
// once, and the layout stops before the profile reset and before the slider is rebuilt.
TEST_F(ButtonPageTest, AnUnusableRateListStopsTheLayoutBeforeTheProfileIsReset) {
    CKeyDlg& page = Page();
    test::MessageBoxRecorder boxes;
    // Non-default key and mode values, so a profile reset would show.
    pFile->Key[0][2].dwFunID = 0x01000017;
    pFile->KeyMode = 1;
    const std::vector<int> before = Values(page.Panel().RateSlider());
    for (std::array<int32_t, 4> rates :
         {std::array<int32_t, 4>{0x125, 0, 0x500, 0x1000}, std::array<int32_t, 4>{0, 0, 0, 0}}) {
        std::copy(rates.begin(), rates.end(), pSensorCfg->Rates);
        page.LayoutForSensor();
    }
    EXPECT_EQ(boxes.boxes(), (std::vector<test::RecordedBox>{{"Rate Num is wrong!", "Velmar"},
                                                             {"Rate Num is wrong!", "Velmar"}}));
    EXPECT_EQ(pFile->Key[0][2].dwFunID, 0x01000017u);
    EXPECT_EQ(pFile->KeyMode, 1);
    EXPECT_EQ(Values(page.Panel().RateSlider()), before);
}

TEST_F(ButtonPageTest, WithoutTheSensorsRatesTheStoredRateStays) {
    test::MessageBoxRecorder boxes;
    // Set before Page(), so the first layout already fails with one rate and raises the single
    // recorded box.
    pSensorCfg->Rates[1] = 0;  // the page never gets a rate list
    CKeyDlg& page = Page();
    pFile->ReportRate = 0x500;
    // A click on the slider that never got its rates is not written through, and the following
    // store leaves the stored rate alone.
    ClickBar(page.Panel().RateSlider(), 200);
    Settle();
    page.StoreToProfile(pFile);
    EXPECT_EQ(pFile->ReportRate, 0x500);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Rate Num is wrong!"});
}

TEST_F(ButtonPageTest, ANewProfileShowsThePointerDefaults) {
    CKeyDlg& page = Page();
    RatePanel& panel = page.Panel();
    EXPECT_EQ(panel.ValueText(RatePanel::kScrollId), "3");
    EXPECT_EQ(panel.ValueText(RatePanel::kDoubleClickId), "550");
    EXPECT_EQ(panel.ValueText(RatePanel::kSpeedId), "10");
    EXPECT_EQ(panel.ValueText(RatePanel::kRateId), "1000 Hz");
    EXPECT_TRUE(panel.PrecisionCheck().GetCheck());
    EXPECT_FALSE(panel.OneScreenCheck().GetCheck());
}

// A wheel value of -1 means one screen at a time. It checks that box and clears precision, while
// the slider falls back to 3. Storing keeps -1 as long as the box stays checked.
TEST_F(ButtonPageTest, OneScreenAtATimeShowsThreeLinesAndStoresMinusOne) {
    CKeyDlg& page = Page();
    RatePanel& panel = page.Panel();
    pFile->WinMouse.WheelLines = -1;
    pFile->WinMouse.EnhancePrecision = 0;
    page.ShowProfile(nullptr);
    Settle();
    EXPECT_EQ(panel.ScrollSlider().CurrentValue(), 3);
    EXPECT_EQ(panel.ValueText(RatePanel::kScrollId), "3");  // the slider's value, not -1
    EXPECT_TRUE(panel.OneScreenCheck().GetCheck());
    EXPECT_FALSE(panel.PrecisionCheck().GetCheck());
    page.StoreToProfile(pFile);
    EXPECT_EQ(pFile->WinMouse.WheelLines, -1);

    // Toggles the check and stores at once; unchecking writes the slider's 3.
    page.onCommand(&panel.OneScreenCheck());  // unchecked and stored at once
    EXPECT_EQ(pFile->WinMouse.WheelLines, 3);
    page.onCommand(&panel.PrecisionCheck());
    EXPECT_EQ(pFile->WinMouse.EnhancePrecision, 1);

    // Showing a wheel value the slider lacks snaps it to the first stop, and the page writes that
    // 1 back into the profile.
    pFile->WinMouse.WheelLines = 25;  // beyond the slider: its first stop
    page.ShowProfile(nullptr);
    Settle();
    EXPECT_EQ(panel.ValueText(RatePanel::kScrollId), "1");
    EXPECT_EQ(pFile->WinMouse.WheelLines, 1);
}

// Eleven stops hold 1 and then every even value up to 20, and each value survives a show followed
// by a store.
TEST_F(ButtonPageTest, EveryPointerSpeedAndDoubleClickTimeRoundTrips) {
    CKeyDlg& page = Page();
    CPngHSliderBar& speed = page.Panel().SpeedSlider();
    EXPECT_EQ(speed.Thumb().Maximum(), 11);
    for (int v : {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}) {
        pFile->WinMouse.PointerSpeed = v;
        page.ShowProfile(nullptr);
        Settle();
        EXPECT_EQ(page.Panel().ValueText(RatePanel::kSpeedId), QString::number(v));
        page.StoreToProfile(pFile);
        EXPECT_EQ(pFile->WinMouse.PointerSpeed, v);
    }
    // Stop k lies at 14 + 24k, so stop 4 is at x 110, which is the fifth value, 8.
    ClickBar(speed, 14 + 4 * 24);
    Settle();
    EXPECT_EQ(pFile->WinMouse.PointerSpeed, 8);
    ClickBar(speed, 14 + 10 * 24);  // the eleventh stop
    Settle();
    EXPECT_EQ(pFile->WinMouse.PointerSpeed, 20);

    // Ten times from 200 to 830, 70 apart; showing each leaves the profile's value unchanged.
    for (int v = 200; v <= 830; v += 70) {
        pFile->WinMouse.DoubleClickTime = v;
        page.ShowProfile(nullptr);
        Settle();
        EXPECT_EQ(page.Panel().ValueText(RatePanel::kDoubleClickId), QString::number(v));
        EXPECT_EQ(pFile->WinMouse.DoubleClickTime, v);
    }
    // A time the slider lacks: it keeps its stop, and the next store writes its value.
    pFile->WinMouse.DoubleClickTime = 555;
    page.ShowProfile(nullptr);
    Settle();
    page.StoreToProfile(pFile);
    // The slider still holds the stop from the last shown time, 830, so the store replaces 555
    // with it.
    EXPECT_EQ(pFile->WinMouse.DoubleClickTime, 830);
}

}  // namespace
}  // namespace velmar
