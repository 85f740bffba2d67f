#include "gui/pages/lighting_panel.h"

#include <QPainter>

#include "config/options.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// The menu value that comes back with a choice: the option's identifier and its type.
constexpr int kOptionIds[CLightingPanel::kOptions] = {0x11, 0x21, 0x31, 0x32, 0x33,
                                                      0x34, 0x41, 0x43, 0x44};
constexpr int kLayoutLighting = 96;

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

QRect Edges(int left, int top, int right, int bottom) {
    return EdgeRect{left, top, right, bottom}.ToQRect();
}

}  // namespace

QString LightingOptionCaption(int type, uint32_t value) {
    return Text(LightingValueCaption(type, value));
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
    return Options().Type(n);
}

LightingOptions CLightingPanel::Options() const {
    LightingOptions o;
    o.mode = SelectedMode();
    for (int n = 1; n <= kOptions; ++n) {
        o.value[n] = Opt(n).value;
        o.keepStored[n] = Opt(n).keepStored;
    }
    return o;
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
    const LightingOptions defaults = LightingModeDefaults(k);
    if (const LightingRow* row = FindLightingRow(k))
        for (const LightingRowOption& option : row->options)
            SetOption(option.option, defaults.Type(option.option), defaults.value[option.option]);
    // The label of the effect parameter follows the effect's default.
    if (k == 3 || k == 4) {
        const bool a = k == 3;
        SetLabel(a ? labelA_ : labelB_, a ? LabelARect() : LabelBRect(),
                 Text(TextTable.*EffectParameterLabel(defaults.value[a ? 5 : 8])));
    }
}

void CLightingPanel::SetEffectDefaults(int effectOption, uint32_t effect) {
    const auto label = EffectParameterLabel(effect);
    if (!label) return;
    SetOption(effectOption + 1, EffectParameterType(effect), EffectParameterDefault(effect));
    if (effectOption == 5)
        SetLabel(labelA_, LabelARect(), Text(TextTable.*label));
    else
        SetLabel(labelB_, LabelBRect(), Text(TextTable.*label));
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
    const LightingOptions shown = LightingOfProfile(profile);
    for (int n = 1; n <= kOptions; ++n) {
        // Option 4 keeps its value and caption unless the profile's mode shows it.
        if (n == 4 && shown.mode != 3) continue;
        SetOption(n, shown.Type(n), shown.value[n]);
        Opt(n).keepStored = shown.keepStored[n];
    }
    CheckOnlyMode(shown.mode);
}

void CLightingPanel::Store(ProfileData& profile) const {
    StoreLighting(Options(), profile);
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
