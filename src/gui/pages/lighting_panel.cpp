#include "gui/pages/lighting_panel.h"

#include <QPainter>

#include "config/options.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "text/text_table.h"

namespace velmar {

namespace {

constexpr uint32_t kOneToFive[] = {1, 2, 3, 4, 5};
constexpr uint32_t kOneToTen[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr uint32_t kOneToFifteen[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Breathing, steady, neon: the second lighting mode's values in the order the menu offers them.
constexpr uint32_t kEffects[] = {2, 8, 4};

// The menu value that comes back with a choice: the option's identifier and its type.
constexpr int kOptionIds[CLightingPanel::kOptions] = {0x11, 0x21, 0x31, 0x32, 0x33,
                                                      0x34, 0x41, 0x43, 0x44};
// The fixed type of each option; 0 where the effect before it decides (options 6 and 9).
constexpr int kOptionTypes[CLightingPanel::kOptions] = {1, 2, 6, 5, 7, 0, 4, 7, 0};
constexpr int kLayoutLighting = 96;

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Half-second steps: 0.5 S, 1.0 S, ...
QString Seconds(uint32_t halves) {
    return QStringLiteral("%1.%2 S").arg(halves / 2).arg(halves % 2 ? 5 : 0);
}

QRect Edges(int left, int top, int right, int bottom) {
    return EdgeRect{left, top, right, bottom}.ToQRect();
}

}  // namespace

std::span<const uint32_t> LightingOptionValues(int type) {
    switch (type) {
        case 1:
        case 4:
        case 5:
        case 6:
            return kOneToTen;
        case 2:
            return kOneToFive;
        case 3:
            return kOneToFifteen;
        case 7:
            return kEffects;
        default:
            return {};
    }
}

QString LightingOptionCaption(int type, uint32_t value) {
    bool offered = false;
    for (uint32_t v : LightingOptionValues(type))
        offered = offered || v == value;
    if (!offered) return {};
    static const char* const kBrightness[] = {"5%",  "15%", "25%", "35%", "45%",
                                              "55%", "65%", "75%", "85%", "100%"};
    switch (type) {
        case 1:
            return QString::fromLatin1(kBrightness[value - 1]);
        case 2:
            return QStringLiteral("%1 S").arg(value + 3);
        case 3:
        case 4:
            return Seconds(value);
        case 5:
            return QString::number(value);
        case 6:
            return QStringLiteral("%1 Hz").arg(value);
        case 7:
            return Text(value == 2   ? TextTable.tc_adv_str16
                        : value == 8 ? TextTable.tc_adv_str17
                                     : TextTable.tc_adv_str18);
        default:
            return {};
    }
}

int EffectParameterType(uint32_t effect) {
    switch (effect) {
        case 2:
            return 2;
        case 4:
            return 3;
        case 8:
            return 1;
        default:
            return 0;
    }
}

CLightingPanel::CLightingPanel(QWidget* page, std::function<void()> storeToProfile)
    : page_(page), storeToProfile_(std::move(storeToProfile)) {}

void CLightingPanel::Create(const QImage* background) {
    const bool tips = AppOptions.BtnTips != 0;
    static constexpr QPoint kModeAt[kModes] = {{570, 74}, {570, 144}, {570, 224}, {570, 364}};
    for (int k = 1; k <= kModes; ++k)
        CreateSkinButton(ModeButton(k), page_, background, "radio_nr.png", "radio_ov.png",
                         "radio_dn.png", true, false, tips, nullptr, nullptr,
                         QRect(kModeAt[k - 1], QSize()));
    // Options stand 70 or 180 pixels right of their mode button's right edge, on its row or 58
    // pixels below.
    static constexpr QPoint kOptionAt[kOptions] = {{658, 74},  {658, 144}, {658, 224},
                                                   {768, 224}, {658, 282}, {768, 282},
                                                   {658, 364}, {658, 422}, {768, 422}};
    for (int n = 1; n <= kOptions; ++n)
        CreateSkinButton(OptionButton(n), page_, background, "combo_nr.png", "combo_ov.png",
                         "combo_dn.png", false, false, tips, nullptr, nullptr,
                         QRect(kOptionAt[n - 1], QSize()));
}

int CLightingPanel::OptionType(int n) const {
    if (n == 6) return EffectParameterType(Opt(5).value);
    if (n == 9) return EffectParameterType(Opt(8).value);
    return n >= 1 && n <= kOptions ? kOptionTypes[n - 1] : 0;
}

int CLightingPanel::SelectedMode() const {
    for (int k = 1; k <= kModes; ++k)
        if (modes_[static_cast<size_t>(k - 1)].GetCheck()) return k;
    return 0;
}

void CLightingPanel::SetOption(int n, int type, uint32_t value) {
    Option& o = Opt(n);
    o.value = value;
    o.keepStored = false;
    o.button.SetText(LightingOptionCaption(type, value), 0);
}

void CLightingPanel::ShowOption(int n, int type, uint32_t profileValue) {
    // The value where it stands in the type's list; one the list lacks shows empty.
    uint32_t shown = 0;
    for (uint32_t v : LightingOptionValues(type))
        if (v == profileValue) shown = v;
    SetOption(n, type, shown);
    Opt(n).keepStored = shown == 0;
}

void CLightingPanel::CheckOnlyMode(int k) {
    for (int i = 1; i <= kModes; ++i)
        ModeButton(i).SetCheck(i == k);
}

void CLightingPanel::SelectMode(int k) {
    for (int n = 1; n <= kOptions; ++n)
        SetOption(n, 0, 0);
    CheckOnlyMode(k);
}

void CLightingPanel::SetLabel(QString& label, const QRect& rect, const QString& text) {
    label = text;
    page_->update(rect);
}

void CLightingPanel::SetModeDefaults(int k) {
    switch (k) {
        case 1:
            SetOption(1, 1, 9);
            break;
        case 2:
            SetOption(2, 2, 1);
            break;
        case 3:
            SetOption(3, 6, 1);
            SetOption(4, 5, 3);
            SetOption(5, 7, 2);
            SetOption(6, 2, 1);
            SetLabel(labelA_, LabelARect(), Text(TextTable.tc_adv_str19));
            break;
        case 4:
            SetOption(7, 4, 2);
            SetOption(8, 7, 2);
            SetOption(9, 2, 1);
            SetLabel(labelB_, LabelBRect(), Text(TextTable.tc_adv_str19));
            break;
        default:
            break;
    }
}

void CLightingPanel::SetEffectDefaults(int effectOption, uint32_t effect) {
    const int parameter = effectOption + 1;
    QString& label = effectOption == 5 ? labelA_ : labelB_;
    const QRect rect = effectOption == 5 ? LabelARect() : LabelBRect();
    switch (effect) {
        case 2:
            SetOption(parameter, 2, 1);
            SetLabel(label, rect, Text(TextTable.tc_adv_str19));
            break;
        case 4:
            SetOption(parameter, 3, 4);
            SetLabel(label, rect, Text(TextTable.tc_adv_str19));
            break;
        case 8:
            SetOption(parameter, 1, 9);
            SetLabel(label, rect, Text(TextTable.tc_adv_str7));
            break;
        default:
            break;
    }
}

bool CLightingPanel::OnCommand(QWidget* sender) {
    for (int k = 1; k <= kModes; ++k)
        if (sender == &ModeButton(k)) {
            SelectMode(k);
            SetModeDefaults(k);
            storeToProfile_();
            return true;
        }
    for (int n = 1; n <= kOptions; ++n)
        if (sender == &OptionButton(n)) {
            OpenOptionMenu(n);
            return true;
        }
    return false;
}

bool CLightingPanel::OpenOptionMenu(int n) {
    const int type = OptionType(n);
    const std::span<const uint32_t> values = LightingOptionValues(type);
    if (values.empty()) return false;
    MenuExItem items[16] = {};
    int count = 0;
    for (uint32_t value : values) {
        SetMenuItem(items[count], kMenuExTopLevel, static_cast<uint32_t>(count) << 8 | value,
                    LightingOptionCaption(type, value).toStdU16String());
        ++count;
    }
    const CPngBtn& button = OptionButton(n);
    const QPoint at = button.mapToGlobal(QPoint(0, button.height()));
    OpenMenu(page_, kLayoutLighting, &at, kOptionIds[n - 1] << 8 | type, items, count);
    return true;
}

void CLightingPanel::OnMenuChoice(uintptr_t wParam, intptr_t lParam) {
    CloseMenu();
    const size_t index = (wParam >> 8) & 0xFF;
    const uint32_t valueByte = wParam & 0xFF;
    const int id = static_cast<int>((lParam >> 8) & 0xFF);
    const int type = static_cast<int>(lParam & 0xFF);
    for (int n = 1; n <= kOptions; ++n) {
        if (kOptionIds[n - 1] != id) continue;
        const std::span<const uint32_t> values = LightingOptionValues(type);
        SetOption(n, type, index < values.size() ? values[index] : 0);
        if (n == 5 || n == 8) SetEffectDefaults(n, valueByte);
    }
    storeToProfile_();
}

void CLightingPanel::Show(const ProfileData& profile) {
    for (int n = 1; n <= kOptions; ++n)
        if (n != 4) SetOption(n, 0, 0);
    const uint32_t effect = profile.nrRGB.Mode;
    switch (profile.swRGB.Mode) {
        case 2:
            if (effect == 8) {
                CheckOnlyMode(1);
                ShowOption(1, 1, profile.nrRGB.Parameter);
            } else if (effect == 2) {
                CheckOnlyMode(2);
                ShowOption(2, 2, profile.nrRGB.Parameter);
            } else {
                CheckOnlyMode(0);
            }
            break;
        case 4:
            CheckOnlyMode(3);
            ShowOption(3, 6, profile.swRGB.Parameter1);
            ShowOption(4, 5, profile.swRGB.Parameter2);
            ShowOption(5, 7, effect);
            ShowOption(6, EffectParameterType(effect), profile.nrRGB.Parameter);
            break;
        case 8:
            CheckOnlyMode(4);
            ShowOption(7, 4, profile.swRGB.Parameter1);
            ShowOption(8, 7, effect);
            ShowOption(9, EffectParameterType(effect), profile.nrRGB.Parameter);
            break;
        default:
            CheckOnlyMode(0);
            break;
    }
}

void CLightingPanel::Store(ProfileData& profile) const {
    auto put = [this](int n, auto& field) {
        if (!Opt(n).keepStored)
            field = static_cast<std::remove_reference_t<decltype(field)>>(Opt(n).value);
    };
    switch (SelectedMode()) {
        case 1:
            profile.nrRGB.Mode = 8;
            put(1, profile.nrRGB.Parameter);
            profile.swRGB.Mode = 2;
            profile.swRGB.Parameter1 = 0;
            profile.swRGB.Parameter2 = 0;
            break;
        case 2:
            profile.nrRGB.Mode = 2;
            put(2, profile.nrRGB.Parameter);
            profile.swRGB.Mode = 2;
            profile.swRGB.Parameter1 = 0;
            profile.swRGB.Parameter2 = 0;
            break;
        case 3:
            profile.swRGB.Mode = 4;
            put(3, profile.swRGB.Parameter1);
            put(4, profile.swRGB.Parameter2);
            put(5, profile.nrRGB.Mode);
            put(6, profile.nrRGB.Parameter);
            break;
        case 4:
            profile.swRGB.Mode = 8;
            put(7, profile.swRGB.Parameter1);
            profile.swRGB.Parameter2 = 0;
            put(8, profile.nrRGB.Mode);
            put(9, profile.nrRGB.Parameter);
            break;
        default:
            return;
    }
    profile.nrRGB.Fixed = 2;
}

void CLightingPanel::PaintImages(QPainter& p, const QImage& plus) const {
    if (plus.isNull()) return;
    p.drawImage(QPoint(612, 261), plus);
    p.drawImage(QPoint(612, 401), plus);
}

void CLightingPanel::PaintTexts(QPainter& p) const {
    const struct {
        QString text;
        QRect rect;
    } left[] = {
        {Text(TextTable.tc_adv_str8), Edges(598, 74, 658, 92)},
        {Text(TextTable.tc_adv_str7), Edges(658, 53, 838, 71)},
        {Text(TextTable.tc_adv_str9), Edges(598, 144, 658, 162)},
        {Text(TextTable.tc_adv_str19), Edges(658, 123, 838, 141)},
        {Text(TextTable.tc_adv_str10), Edges(598, 224, 658, 242)},
        {Text(TextTable.tc_adv_str14), Edges(658, 203, 758, 221)},
        {Text(TextTable.tc_adv_str15), Edges(768, 203, 868, 221)},
        {Text(TextTable.tc_adv_str13), Edges(658, 261, 758, 279)},
        {labelA_, LabelARect()},
        {Text(TextTable.tc_adv_str8), Edges(598, 364, 658, 382)},
        {Text(TextTable.tc_adv_str12), Edges(658, 343, 758, 361)},
        {Text(TextTable.tc_adv_str13), Edges(658, 401, 758, 419)},
        {labelB_, LabelBRect()},
    };
    for (const auto& t : left)
        DrawSingleLine(p, t.rect, t.text);
    const QString normalLight = Text(TextTable.tc_adv_str11);
    DrawSingleLine(p, Edges(558, 282, 648, 309), normalLight, Qt::AlignRight);
    DrawSingleLine(p, Edges(558, 422, 648, 449), normalLight, Qt::AlignRight);
}

}  // namespace velmar
