// The lighting panel: the modes and their defaults, the option menus and their choices, and how
// a profile's lighting is shown and stored, including values the options do not offer.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <cstring>

#include "gui/controls/skin_window.h"
#include "gui/dialogs/menu_library.h"
#include "gui/pages/lighting_panel.h"
#include "gui/support/gui_test_support.h"
#include "text/text_table.h"

namespace velmar {
namespace {

// A page holding the panel, as the advanced page does: its commands and menu choices go to the
// panel, and the panel's store writes into profile.
class PanelHost : public SkinWindow {
  public:
    PanelHost() : panel(this, [this] { Store(); }) {
        background_ = LoadSkinImage(QStringLiteral("bk_nr.png"));
        resize(912, 500);
        panel.Create(&background_);
    }
    void Store() {
        ++stores;
        panel.Store(profile);
    }
    void onCommand(QWidget* sender) override { panel.OnCommand(sender); }
    intptr_t onMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        if (msg == kMsgMenuChoice) panel.OnMenuChoice(wParam, lParam);
        return 0;
    }

    CLightingPanel panel;
    ProfileData profile{};
    int stores = 0;

  protected:
    void PaintOver(QPainter& p) override {
        panel.PaintImages(p, plus_);
        p.setPen(Qt::white);
        panel.PaintTexts(p);
    }
    QImage plus_ = LoadSkinImage(QStringLiteral("plus.png"));
};

struct Lighting {
    int swMode, p1, p2, nrMode, nrParameter;
    bool operator==(const Lighting&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Lighting& l) {
    return os << "sw " << l.swMode << "/" << l.p1 << "/" << l.p2 << " nr " << l.nrMode << "/"
              << l.nrParameter;
}

Lighting Of(const ProfileData& p) {
    return {p.swRGB.Mode, p.swRGB.Parameter1, p.swRGB.Parameter2, p.nrRGB.Mode, p.nrRGB.Parameter};
}
void Set(ProfileData& p, const Lighting& l) {
    p.swRGB.Mode = static_cast<uint8_t>(l.swMode);
    p.swRGB.Parameter1 = static_cast<uint8_t>(l.p1);
    p.swRGB.Parameter2 = static_cast<uint8_t>(l.p2);
    p.nrRGB.Mode = static_cast<uint16_t>(l.nrMode);
    p.nrRGB.Parameter = static_cast<uint8_t>(l.nrParameter);
}

class LightingPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadMenuLibrary());
        TextTable.tc_adv_str7 = u"Brightness";
        TextTable.tc_adv_str16 = u"Breathing";
        TextTable.tc_adv_str17 = u"Steady";
        TextTable.tc_adv_str18 = u"Neon";
        TextTable.tc_adv_str19 = u"Cycle";
        host_ = std::make_unique<PanelHost>();
        host_->show();
    }
    void TearDown() override {
        CloseMenu();
        host_.reset();
        TextTable = {};
    }
    CLightingPanel& Panel() { return host_->panel; }
    void ClickMode(int k) { QTest::mouseClick(&Panel().ModeButton(k), Qt::LeftButton); }
    // Opens option n's menu with a click and chooses item i of it, as the user does.
    void Choose(int n, int item) {
        QTest::mouseClick(&Panel().OptionButton(n), Qt::LeftButton);
        QWidget* menu = OpenMenuPopup(0);
        ASSERT_NE(menu, nullptr) << "option " << n << " opened no menu";
        const QPoint local(20, 1 + item * 20 + 10);
        const QPoint global = menu->mapToGlobal(local);
        for (QEvent::Type type :
             {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(
                type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &e);
        }
        test::ProcessEvents();
    }
    QString Caption(int n) { return Panel().OptionButton(n).Caption(); }

    test::SkinFixture skin_;
    std::unique_ptr<PanelHost> host_;
};

TEST(LightingOptionTypes, ValuesAndCaptions) {
    TextTable.tc_adv_str16 = u"B";
    TextTable.tc_adv_str17 = u"S";
    TextTable.tc_adv_str18 = u"N";
    struct Case {
        int type;
        uint32_t value;
        const char* caption;
    } const cases[] = {
        {1, 1, "5%"},     {1, 9, "85%"}, {1, 10, "100%"}, {1, 11, ""},      {1, 0, ""},
        {2, 1, "4 S"},    {2, 5, "8 S"}, {2, 6, ""},      {3, 1, "0.5 S"},  {3, 4, "2.0 S"},
        {3, 15, "7.5 S"}, {3, 16, ""},   {4, 3, "1.5 S"}, {4, 10, "5.0 S"}, {4, 11, ""},
        {5, 1, "1"},      {5, 10, "10"}, {6, 1, "1 Hz"},  {6, 10, "10 Hz"}, {7, 2, "B"},
        {7, 8, "S"},      {7, 4, "N"},   {7, 1, ""},      {7, 3, ""},       {8, 1, ""},
        {0, 1, ""},       {1, 255, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightingOptionCaption(c.type, c.value), QString::fromLatin1(c.caption))
            << "type " << c.type << " value " << c.value;
    EXPECT_EQ(LightingOptionValues(7).size(), 3u);
    EXPECT_EQ(LightingOptionValues(3).size(), 15u);
    EXPECT_TRUE(LightingOptionValues(0).empty());
    EXPECT_TRUE(LightingOptionValues(8).empty());
    TextTable = {};
}

TEST_F(LightingPanelTest, EachModeButtonStoresItsDefaults) {
    struct Case {
        int mode;
        Lighting stored;
        std::vector<std::pair<int, const char*>> captions;  // the options that show a value
        const char* labelA;
        const char* labelB;
    } const cases[] = {
        {1, {2, 0, 0, 8, 9}, {{1, "85%"}}, "", ""},
        {2, {2, 0, 0, 2, 1}, {{2, "4 S"}}, "", ""},
        {3, {4, 1, 3, 2, 1}, {{3, "1 Hz"}, {4, "3"}, {5, "Breathing"}, {6, "4 S"}}, "Cycle", ""},
        {4, {8, 2, 0, 2, 1}, {{7, "1.0 S"}, {8, "Breathing"}, {9, "4 S"}}, "Cycle", "Cycle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Set(host_->profile, {9, 9, 9, 9, 9});
        host_->profile.nrRGB.Fixed = 0;
        ClickMode(c.mode);
        EXPECT_EQ(Of(host_->profile), c.stored);
        EXPECT_EQ(host_->profile.nrRGB.Fixed, 2);
        EXPECT_EQ(Panel().SelectedMode(), c.mode);
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(Panel().ModeButton(k).GetCheck(), k == c.mode);
        for (int n = 1; n <= 9; ++n) {
            QString expected;
            for (const auto& [option, caption] : c.captions)
                if (option == n) expected = QString::fromUtf8(caption);
            EXPECT_EQ(Caption(n), expected) << "option " << n;
            if (expected.isEmpty()) {
                EXPECT_EQ(Panel().OptionValue(n), 0u) << "option " << n;
            }
        }
        // Labels change only through modes 3 and 4; mode 4 follows mode 3 here.
        EXPECT_EQ(Panel().LabelA(), QString::fromUtf8(c.labelA));
        EXPECT_EQ(Panel().LabelB(), QString::fromUtf8(c.labelB));
    }
}

TEST_F(LightingPanelTest, EffectChoiceRetypesItsParameterThroughTheMenus) {
    for (const int effect : {5, 8}) {
        SCOPED_TRACE(testing::Message() << "effect option " << effect);
        const int parameter = effect + 1;
        ClickMode(effect == 5 ? 3 : 4);
        const QString& label = effect == 5 ? Panel().LabelA() : Panel().LabelB();

        Choose(effect, 1);  // the second item: steady (8)
        EXPECT_EQ(Panel().OptionValue(effect), 8u);
        EXPECT_EQ(Caption(effect), QStringLiteral("Steady"));
        EXPECT_EQ(Panel().OptionType(parameter), 1);
        EXPECT_EQ(Caption(parameter), QStringLiteral("85%"));
        EXPECT_EQ(label, QStringLiteral("Brightness"));
        EXPECT_EQ(host_->profile.nrRGB.Mode, 8);
        EXPECT_EQ(host_->profile.nrRGB.Parameter, 9);

        Choose(effect, 2);  // neon (4): a time option at 2.0 S
        EXPECT_EQ(Caption(parameter), QStringLiteral("2.0 S"));
        EXPECT_EQ(label, QStringLiteral("Cycle"));
        EXPECT_EQ(host_->profile.nrRGB.Mode, 4);
        EXPECT_EQ(host_->profile.nrRGB.Parameter, 4);

        Choose(parameter, 14);  // the last of 15 half seconds
        EXPECT_EQ(OpenMenuPopup(0), nullptr);
        EXPECT_EQ(Caption(parameter), QStringLiteral("7.5 S"));
        EXPECT_EQ(host_->profile.nrRGB.Parameter, 15);
    }
    // The parameter menu of a neon effect has all fifteen steps.
    QTest::mouseClick(&Panel().OptionButton(9), Qt::LeftButton);
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    EXPECT_EQ(OpenMenuPopup(0)->height(), 15 * 20 + 2);
    // A menu opens under its button's bottom-left corner.
    QTest::mouseClick(&Panel().OptionButton(8), Qt::LeftButton);
    ASSERT_NE(OpenMenuPopup(0), nullptr);
    EXPECT_EQ(OpenMenuPopup(0)->pos(),
              Panel().OptionButton(8).mapToGlobal(QPoint(0, Panel().OptionButton(8).height())));
}

TEST_F(LightingPanelTest, ChoicesOutsideAListAndOptionsWithoutAType) {
    ClickMode(3);
    const int stores = host_->stores;
    // An index beyond the type's list gives the value 0 and no caption; it is the user's pick
    // and is stored.
    PostMessage(host_.get(), kMsgMenuChoice, 7 << 8 | 9, 0x31 << 8 | 6);
    PostMessage(host_.get(), kMsgMenuChoice, 3 << 8 | 4, 0x33 << 8 | 7);
    test::ProcessEvents();
    EXPECT_EQ(Panel().OptionValue(3), 8u);
    EXPECT_EQ(Caption(5), QString());
    EXPECT_EQ(Panel().OptionValue(5), 0u);
    EXPECT_EQ(host_->profile.nrRGB.Mode, 0);
    // Option 6 has no type while option 5 holds no effect: a click does nothing at all.
    QTest::mouseClick(&Panel().OptionButton(6), Qt::LeftButton);
    EXPECT_EQ(OpenMenuPopup(0), nullptr);
    EXPECT_EQ(host_->stores, stores + 2);
    // An unknown identifier changes nothing, but the store still runs.
    const Lighting before = Of(host_->profile);
    PostMessage(host_.get(), kMsgMenuChoice, 0 << 8 | 1, 0x55 << 8 | 1);
    test::ProcessEvents();
    EXPECT_EQ(host_->stores, stores + 3);
    EXPECT_EQ(Of(host_->profile), before);
}

TEST_F(LightingPanelTest, ShowingAProfileSelectsItsModeAndOptions) {
    struct Case {
        Lighting shown;
        int mode;
        std::vector<std::pair<int, const char*>> captions;
    } const cases[] = {
        {{2, 0, 0, 8, 3}, 1, {{1, "25%"}}},
        {{2, 0, 0, 2, 5}, 2, {{2, "8 S"}}},
        {{4, 10, 7, 4, 15}, 3, {{3, "10 Hz"}, {4, "7"}, {5, "Neon"}, {6, "7.5 S"}}},
        {{4, 2, 1, 8, 10}, 3, {{3, "2 Hz"}, {4, "1"}, {5, "Steady"}, {6, "100%"}}},
        {{8, 3, 0, 8, 10}, 4, {{7, "1.5 S"}, {8, "Steady"}, {9, "100%"}}},
        {{8, 10, 0, 2, 5}, 4, {{7, "5.0 S"}, {8, "Breathing"}, {9, "8 S"}}},
    };
    ClickMode(3);  // label A now reads "Cycle"; showing leaves it so
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shown);
        Set(host_->profile, c.shown);
        Panel().Show(host_->profile);
        EXPECT_EQ(Panel().SelectedMode(), c.mode);
        for (const auto& [option, caption] : c.captions)
            EXPECT_EQ(Caption(option), QString::fromUtf8(caption)) << "option " << option;
        EXPECT_EQ(Panel().LabelA(), QStringLiteral("Cycle"));
        // What is shown is stored back unchanged.
        ProfileData stored{};
        Set(stored, {99, 99, 99, 99, 99});
        Panel().Store(stored);
        Lighting expected = c.shown;
        if (c.mode == 4) expected.p2 = 0;
        EXPECT_EQ(Of(stored), expected);
        EXPECT_EQ(stored.nrRGB.Fixed, 2);
    }
}

// Values a profile may hold that no option offers: they show as empty options, nothing is read
// outside a list, and storing keeps them until the user picks a value.
TEST_F(LightingPanelTest, ValuesNoOptionOffersShowEmptyAndAreKept) {
    struct Case {
        Lighting shown;
        int mode;
        std::vector<int> empty;  // options that show nothing
    } const cases[] = {
        {{2, 0, 0, 8, 11}, 1, {1}},
        {{2, 0, 0, 8, 255}, 1, {1}},
        {{2, 0, 0, 2, 6}, 2, {2}},
        {{2, 0, 0, 2, 0}, 2, {2}},
        {{4, 0, 200, 6, 3}, 3, {3, 4, 5, 6}},
        {{4, 11, 3, 2, 9}, 3, {3, 6}},
        {{8, 11, 0, 8, 0}, 4, {7, 9}},
        {{8, 1, 0, 16, 1}, 4, {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shown);
        Set(host_->profile, c.shown);
        Panel().Show(host_->profile);
        EXPECT_EQ(Panel().SelectedMode(), c.mode);
        for (int n : c.empty) {
            EXPECT_EQ(Panel().OptionValue(n), 0u) << "option " << n;
            EXPECT_EQ(Caption(n), QString()) << "option " << n;
        }
        ProfileData stored{};
        Set(stored, c.shown);
        Panel().Store(stored);
        EXPECT_EQ(Of(stored), c.shown);
    }
    // Once the user picks a value, it is stored.
    Set(host_->profile, {2, 0, 0, 8, 11});
    Panel().Show(host_->profile);
    Choose(1, 3);
    EXPECT_EQ(host_->profile.nrRGB.Parameter, 4);
    EXPECT_EQ(Caption(1), QStringLiteral("35%"));
}

// Lighting that no mode shows (no effect, or an unknown second mode) selects no mode: a mode
// still selected from the profile shown before would otherwise be written over it.
TEST_F(LightingPanelTest, LightingNoModeShowsIsLeftAlone) {
    for (const Lighting shown : {Lighting{1, 4, 5, 2, 3}, Lighting{2, 0, 0, 4, 2},
                                 Lighting{0, 0, 0, 0, 0}, Lighting{16, 1, 1, 8, 1}}) {
        SCOPED_TRACE(testing::Message() << shown);
        ClickMode(3);
        Set(host_->profile, shown);
        host_->profile.nrRGB.Fixed = 7;
        Panel().Show(host_->profile);
        EXPECT_EQ(Panel().SelectedMode(), 0);
        for (int n : {1, 2, 3, 5, 6, 7, 8, 9})
            EXPECT_EQ(Caption(n), QString()) << "option " << n;
        Panel().Store(host_->profile);
        EXPECT_EQ(Of(host_->profile), shown);
        EXPECT_EQ(host_->profile.nrRGB.Fixed, 7);
        // Choosing a mode then takes over.
        ClickMode(2);
        EXPECT_EQ(Of(host_->profile), (Lighting{2, 0, 0, 2, 1}));
    }
}

TEST_F(LightingPanelTest, LabelsAndPlusImagesAreDrawn) {
    const QImage before = host_->grab().toImage();
    ClickMode(3);
    const QImage after = host_->grab().toImage();
    auto differs = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) return true;
        return false;
    };
    EXPECT_TRUE(differs(CLightingPanel::LabelARect())) << "label A is drawn once set";
    EXPECT_FALSE(differs(CLightingPanel::LabelBRect()));
    // The plus marks stand at (612, 261) and (612, 401) over the page's background.
    const QImage& background = host_->Background();
    for (const QPoint at : {QPoint(620, 269), QPoint(620, 409)})
        EXPECT_NE(after.pixel(at), background.pixel(at)) << at.y();
}

}  // namespace
}  // namespace velmar
