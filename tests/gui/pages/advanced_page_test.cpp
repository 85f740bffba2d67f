// The advanced page: the rows of the DPI stages for each sensor, the rules of the stage checks
// and of the X/Y split, what the rows show, and how thumbs, swatches and the lighting reach the
// current profile.
#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <iterator>
#include <span>

#include "config/options.h"
#include "config/sensors.h"
#include "gui/controls/skin_image.h"
#include "gui/dialogs/menu_library.h"
#include "gui/pages/advanced_page.h"
#include "gui/support/gui_test_support.h"
#include "model/profile.h"
#include "platform/ini_file.h"
#include "platform/utf.h"
#include "support/test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

constexpr int kAllSensors[] = {0x5050, 0x3050, 0x9800, 0x3212, 0x3320, 0x3330, 0x3360, 0x3610};

class AdvancedPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TextTable.tc_msg28 = u"One stage stays on";
        TextTable.tc_msg19 = u"X and Y apart";
        ASSERT_TRUE(LoadMenuLibrary());
    }
    void TearDown() override {
        CloseMenu();
        page_.reset();
        pFile = nullptr;
        ResetSensorTable();
        TextTable = {};
    }
    // The sensor table from cfg.ini text (the built-in records where it says nothing), with
    // sensor selected, and a page laid out for it showing a new profile.
    void Configure(int sensor, const std::string& ini = {}) {
        platform::IniFile file;
        file.Parse(ini);
        AppOptions.Sensor = sensor;
        ASSERT_TRUE(LoadSensorConfigs(file));
        profile_ = ProfileData{};
        ASSERT_TRUE(NewProfile(&profile_));
        pFile = &profile_;
        page_ = std::make_unique<CAdvDlg>();
        page_->resize(912, 500);
        page_->show();
        page_->ShowProfile(pFile);
    }
    std::span<const int32_t> List() const { return GetSensorDpiList(AppOptions.Sensor); }
    // The x of a thumb's centre inside its slider.
    static int ThumbCentre(CPngHSliderEx& thumb) { return thumb.x() + thumb.width() / 2; }
    void ClickBar(int row, int stopX) {
        CPngHSliderBarEx& slider = page_->Slider(row);
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(stopX, 18));
        test::ProcessEvents();
    }
    void Click(QWidget& w) {
        QTest::mouseClick(&w, Qt::LeftButton);
        test::ProcessEvents();
    }

    test::SkinFixture skin_;
    test::MessageBoxRecorder boxes_;
    ProfileData profile_{};
    std::unique_ptr<CAdvDlg> page_;
};

TEST(DpiLayout, StopsOfEverySensorRunFrom10To330) {
    for (int sensor : kAllSensors) {
        const auto layout = DpiBarLayoutFor(sensor);
        ASSERT_TRUE(layout) << std::hex << sensor;
        EXPECT_EQ(static_cast<size_t>(layout->stops), GetSensorDpiList(sensor).size());
        EXPECT_EQ(DpiStopX(0, layout->stops), 10);
        EXPECT_EQ(DpiStopX(layout->stops - 1, layout->stops), 330);
    }
    const int sixteen[] = {10,  31,  53,  74,  95,  117, 138, 159,
                           181, 202, 223, 245, 266, 287, 309, 330};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(DpiStopX(k, 16), sixteen[k]) << k;
    EXPECT_FALSE(DpiBarLayoutFor(0x9999));
    EXPECT_EQ(DpiBarLayoutFor(0x3212)->barImage, QStringLiteral("bar16.png"));
}

// Every sensor of the shipped table, and stage counts and pitches of its own.
TEST_F(AdvancedPageTest, RowsFollowStageCountPitchAndSensor) {
    std::string shipped;
    {
        std::ifstream in(test::BinDir() / "cfg.ini", std::ios::binary);
        shipped.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(shipped.empty());
    struct Case {
        int sensor;
        std::string ini;
    };
    std::vector<Case> cases;
    for (int sensor : kAllSensors)
        cases.push_back({sensor, shipped});
    cases.push_back({0x3360, "[SENSOR_3360]\nDM=4\nDPIH=50\n"});
    cases.push_back({0x9800, "[SENSOR_9800]\nDM=1\nDPIH=40\n"});
    cases.push_back({0x3610, "[SENSOR_3610]\nDM=5\nDPIH=70\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sensor << std::dec << " " << c.ini.size());
        Configure(c.sensor, c.ini);
        const int stages = UsableStageCount(*pSensorCfg), pitch = pSensorCfg->DpiRowPitch;
        const int n = static_cast<int>(List().size());
        for (int k = 0; k < CAdvDlg::kRows; ++k) {
            const int top = 69 + k * pitch;
            const bool shown = k < stages;
            EXPECT_EQ(page_->Slider(k).geometry(), QRect(110, top, 344, 36)) << k;
            EXPECT_EQ(page_->StageCheck(k).geometry(), QRect(45, top + 9, 17, 17)) << k;
            EXPECT_EQ(page_->Swatch(k).geometry(), QRect(77, top + 9, 18, 18)) << k;
            EXPECT_EQ(page_->Slider(k).isVisible(), shown) << k;
            EXPECT_EQ(page_->StageCheck(k).isVisible(), shown) << k;
            EXPECT_EQ(page_->Swatch(k).isVisible(), shown) << k;
            EXPECT_EQ(page_->StageCheck(k).GetCheck(), shown) << k;
            EXPECT_EQ(page_->Slider(k).Identifier(), 131 + k);
            EXPECT_EQ(page_->Slider(k).Thumb1().Maximum(), n);
        }
        const int bottom = 69 + (stages - 1) * pitch + 36;
        EXPECT_EQ(page_->XYCheck().geometry(), QRect(200, bottom + 15, 17, 17));
        EXPECT_EQ(page_->XYCheck().isVisible(), c.sensor == 0x9800 || c.sensor == 0x3360);
        // Each DPI value of the sensor sits at its stop.
        CPngHSliderEx& thumb = page_->Slider(0).Thumb1();
        for (int k = 0; k < n; ++k) {
            thumb.SetValue(List()[static_cast<size_t>(k)], false);
            EXPECT_EQ(ThumbCentre(thumb), DpiStopX(k, n)) << "stop " << k;
        }
    }
}

TEST_F(AdvancedPageTest, TheBuiltInPitchPutsSixRowsAndTheSplitCheckWhereExpected) {
    Configure(0x3360);
    int tops[6];
    for (int k = 0; k < 6; ++k)
        tops[k] = page_->Slider(k).y();
    EXPECT_EQ(std::vector<int>(tops, tops + 6), (std::vector<int>{69, 131, 193, 255, 317, 379}));
    EXPECT_EQ(page_->XYCheck().pos(), QPoint(200, 430));
    // The 3050's stops: 500 at 10, 750 at 42, 1000 at 74, ... 4000 at 330.
    Configure(0x3050);
    CPngHSliderEx& thumb = page_->Slider(0).Thumb2();
    const std::pair<int, int> stops[] = {{500, 10}, {750, 42}, {1000, 74}, {4000, 330}};
    for (const auto& [dpi, x] : stops) {
        thumb.SetValue(dpi, false);
        EXPECT_EQ(ThumbCentre(thumb), x) << dpi;
    }
}

TEST_F(AdvancedPageTest, HiddenStagesAreStoredDisabled) {
    Configure(0x3360, "[SENSOR_3360]\nDM=4\n");
    profile_.DPI[4].bDisable = 0;
    profile_.DPI[5].bDisable = 0;
    page_->ShowProfile(pFile);
    page_->StoreToProfile(pFile);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(profile_.DPI[k].bDisable, k >= 4 ? 1 : 0) << k;
}

TEST_F(AdvancedPageTest, StageChecksKeepOneStageOn) {
    Configure(0x3360);
    for (int k = 0; k < 5; ++k)
        profile_.DPI[k].bDisable = 1;
    page_->ShowProfile(pFile);
    {
        // The last enabled stage cannot be switched off.
        test::MessageDialogAnswerer answers({IDOK});
        Click(page_->StageCheck(5));
        EXPECT_EQ(answers.Messages(), (std::vector<std::string>{"One stage stays on"}));
        EXPECT_TRUE(page_->StageCheck(5).GetCheck());
        EXPECT_EQ(profile_.DPI[5].bDisable, 0);
    }
    // A disabled stage switches on, and then the other may go off; each click is stored.
    test::MessageDialogAnswerer none;
    Click(page_->StageCheck(2));
    EXPECT_TRUE(page_->StageCheck(2).GetCheck());
    EXPECT_EQ(profile_.DPI[2].bDisable, 0);
    Click(page_->StageCheck(5));
    EXPECT_FALSE(page_->StageCheck(5).GetCheck());
    EXPECT_EQ(profile_.DPI[5].bDisable, 1);
    EXPECT_TRUE(none.Messages().empty());
}

TEST_F(AdvancedPageTest, SplitCheckSeparatesXAndY) {
    Configure(0x3360);
    const auto& list = List();
    profile_.DPI[1].Y = 777;  // not a value of the list: kept while X and Y go together
    page_->ShowProfile(pFile);
    EXPECT_FALSE(page_->XYCheck().GetCheck());
    EXPECT_EQ(page_->RowTexts(1), QStringList{QStringLiteral("1600")});

    Click(page_->XYCheck());
    EXPECT_EQ(profile_.XYSeparate, 1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_TRUE(page_->Slider(k).Separate()) << k;
        EXPECT_EQ(profile_.DPI[k].Y, profile_.DPI[k].X) << k;
    }
    // Apart, the lower half of the bar moves the Y thumb alone.
    QTest::mouseClick(&page_->Slider(1), Qt::LeftButton, Qt::NoModifier,
                      QPoint(DpiStopX(20, 21), 30));
    test::ProcessEvents();
    EXPECT_EQ(profile_.DPI[1].X, 1600);
    EXPECT_EQ(profile_.DPI[1].Y, list.back());
    EXPECT_EQ(page_->RowTexts(1),
              (QStringList{QStringLiteral("X = 1600"), QStringLiteral("Y = 24000")}));

    // Together again: each row's Y thumb takes its X; Y in the profile is left as it was.
    Click(page_->XYCheck());
    EXPECT_EQ(profile_.XYSeparate, 0);
    EXPECT_EQ(page_->Slider(1).Thumb2().CurrentValue(), 1600);
    EXPECT_EQ(profile_.DPI[1].Y, list.back());
    ClickBar(1, DpiStopX(3, 21));
    EXPECT_EQ(profile_.DPI[1].X, list[3]);
    EXPECT_EQ(profile_.DPI[1].Y, list.back());

    // A stored split shows each row's own Y.
    profile_.XYSeparate = 1;
    profile_.DPI[2].Y = 800;
    page_->ShowProfile(pFile);
    EXPECT_TRUE(page_->XYCheck().GetCheck());
    EXPECT_EQ(page_->Slider(2).Thumb2().CurrentValue(), 800);
    EXPECT_EQ(page_->Slider(2).Thumb1().CurrentValue(), profile_.DPI[2].X);
}

TEST_F(AdvancedPageTest, SensorsWithoutTheSplitIgnoreItsCheck) {
    Configure(0x3050);
    EXPECT_FALSE(page_->XYCheck().isVisible());
    page_->onCommand(&page_->XYCheck());
    EXPECT_FALSE(page_->XYCheck().GetCheck());
    EXPECT_EQ(profile_.XYSeparate, 0);
    EXPECT_FALSE(page_->Slider(0).Separate());
}

TEST_F(AdvancedPageTest, RowsShowAliasesOfTheirValues) {
    // Aliases for the 3050's first three values; a 0 shows the value itself.
    Configure(0x3050, "[SENSOR_3050]\nDPIALIAS=400,600,800,0,0,0,0,0,0,0,0\n");
    const std::pair<int, const char*> rows[] = {{500, "400"}, {1000, "800"}, {1250, "1250"}};
    for (int k = 0; k < 3; ++k)
        profile_.DPI[k].X = rows[k].first;
    page_->ShowProfile(pFile);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(page_->RowTexts(k), QStringList{QString::fromLatin1(rows[k].second)}) << k;
    // The profile keeps the DPI values, not the aliases.
    page_->StoreToProfile(pFile);
    EXPECT_EQ(profile_.DPI[0].X, 500);
    EXPECT_EQ(profile_.DPI[1].X, 1000);

    // Apart, X and Y each show their alias.
    std::string aliases = "[SENSOR_3360]\nDPIALIAS=450,850";
    for (int k = 2; k < 21; ++k)
        aliases += ",0";
    Configure(0x3360, aliases + "\n");
    profile_.XYSeparate = 1;
    profile_.DPI[0].X = 500;
    profile_.DPI[0].Y = 800;
    page_->ShowProfile(pFile);
    EXPECT_EQ(page_->RowTexts(0),
              (QStringList{QStringLiteral("X = 450"), QStringLiteral("Y = 850")}));
}

// Frames open under their titles; each shown row's number beside its slider, or X above and
// Y below while X and Y are apart; nothing beside hidden rows.
TEST_F(AdvancedPageTest, FramesAndRowTextsArePaintedInTheirPlaces) {
    Configure(0x3360, "[SENSOR_3360]\nDM=4\n");
    const QImage background = LoadSkinImage(QStringLiteral("bk_nr.png"));
    auto inked = [&](const QImage& image, const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixel(x, y) != background.pixel(x, y)) return true;
        return false;
    };
    const QRgb frame = qRgb(0x34, 0x36, 0x3E);
    QImage shot = page_->grab().toImage();
    for (const QPoint at : {QPoint(10, 300), QPoint(300, 480), QPoint(530, 300), QPoint(200, 35),
                            QPoint(538, 300), QPoint(700, 35), QPoint(902, 300)})
        EXPECT_EQ(shot.pixel(at), frame) << at.x() << "," << at.y();
    for (const QPoint at : {QPoint(31, 35), QPoint(559, 35)})  // under the titles
        EXPECT_NE(shot.pixel(at), frame) << at.x();

    const DpiRowGeometry& g = page_->Geometry();
    // Above and below a joined row's number nothing is drawn (up to the frame at 530).
    auto above = [&](int row) { return QRect(462, g.Top(row), 68, 8); };
    auto below = [&](int row) { return QRect(462, g.Top(row) + 28, 68, 8); };
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(inked(shot, g.ValueText(k))) << k;
        EXPECT_FALSE(inked(shot, above(k))) << k;
        EXPECT_FALSE(inked(shot, below(k))) << k;
    }
    for (int k = 4; k < 6; ++k)
        EXPECT_FALSE(inked(shot, QRect(462, g.Top(k), 68, 36))) << k;

    Click(page_->XYCheck());
    shot = page_->grab().toImage();
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(inked(shot, above(k))) << k;
        EXPECT_TRUE(inked(shot, below(k))) << k;
    }
    // The widest texts stay inside the left panel.
    for (int k = 0; k < 4; ++k) {
        page_->Slider(k).Thumb1().SetValue(24000, false);
        page_->Slider(k).Thumb2().SetValue(24000, false);
    }
    shot = page_->grab().toImage();
    EXPECT_FALSE(inked(shot, QRect(531, 69, 6, 4 * 62)));
}

TEST_F(AdvancedPageTest, MovedThumbsAndChosenColoursReachTheCurrentProfile) {
    Configure(0x3360);
    ClickBar(2, DpiStopX(12, 21));
    EXPECT_EQ(profile_.DPI[2].X, List()[12]);
    EXPECT_EQ(page_->RowTexts(2), QStringList{QString::number(List()[12])});

    test::ColourChooserAnswerer chooser({QColor(0x12, 0x34, 0x56), QColor()});
    Click(page_->Swatch(0));
    EXPECT_EQ(profile_.DPI[0].Color, 0x563412u);
    Click(page_->Swatch(0));  // cancelled
    EXPECT_EQ(profile_.DPI[0].Color, 0x563412u);
    ASSERT_EQ(chooser.Opened().size(), 2u);
    EXPECT_EQ(chooser.Opened()[0], QColor(255, 0, 0));  // the profile's colour of stage 1

    Click(page_->Lighting().ModeButton(1));
    EXPECT_EQ(profile_.nrRGB.Mode, 8);
    EXPECT_EQ(profile_.nrRGB.Parameter, 9);
}

TEST_F(AdvancedPageTest, ValuesOutsideTheListLeaveTheThumb) {
    Configure(0x3360);
    const int before = page_->Slider(3).Thumb1().CurrentValue();
    profile_.DPI[3].X = 1234;
    page_->ShowProfile(pFile);
    EXPECT_EQ(page_->Slider(3).Thumb1().CurrentValue(), before);
    page_->StoreToProfile(pFile);
    EXPECT_EQ(profile_.DPI[3].X, before);
}

TEST_F(AdvancedPageTest, UnknownSensorKeepsTheLayout) {
    Configure(0x3610, "[SENSOR_3610]\nDM=3\n");
    const QRect check = page_->XYCheck().geometry();
    AppOptions.Sensor = 0x9999;
    page_->LayoutForSensor();
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, "Sensor invalid");
    EXPECT_EQ(page_->XYCheck().geometry(), check);
    EXPECT_TRUE(page_->Slider(2).isVisible());
    EXPECT_FALSE(page_->Slider(3).isVisible());
    EXPECT_EQ(page_->Slider(0).Thumb1().Maximum(), 14);
}

}  // namespace
}  // namespace velmar
