/*
 * Drives the lighting controls placed on a page it does not own: mode radio buttons and option
 * buttons that open value menus, with painted texts that also name them for screen readers. A mode
 * click checks that mode, clears every option and fills the mode's defaults. An option click opens
 * a menu whose choice returns through OnMenuChoice; choosing an effect in option 5 or 8 also
 * resets the parameter after it and that parameter's label. Both paths then call storeToProfile_.
 * Show and Store convert between a ProfileData and the LightingOptions built from the controls;
 * modes and options count from 1.
 */
#include "gui/pages/lighting_panel.h"

#include <QPainter>

#include "config/options.h"
#include "gui/controls/accessible_controls.h"
#include "gui/controls/skin_text.h"
#include "gui/dialogs/menu_library.h"
#include "text/text_table.h"

namespace velmar {

namespace {

// The menu value that comes back with a choice: the option's identifier and its type.
constexpr int kOptionIds[CLightingPanel::kOptions] = {0x11, 0x21, 0x31, 0x32, 0x33,
                                                      0x34, 0x41, 0x43, 0x44};
// Passed to OpenMenu as the option menus' layout value.
constexpr int kLayoutLighting = 96;

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Room left free between a text and the control after it.
constexpr int kTextGap = 6;

QRect Edges(int left, int top, int right, int bottom) {
    return EdgeRect{left, top, right, bottom}.ToQRect();
}

}  // namespace

// Used for both the menu items and the button captions, so a chosen item reads the same on its
// button.
QString LightingOptionCaption(int type, uint32_t value) {
    return Text(LightingValueCaption(type, value));
}

// page_ parents the controls and is repainted by SetLabel; storeToProfile_ runs after each mode
// click and each menu choice.
CLightingPanel::CLightingPanel(QWidget* page, std::function<void()> storeToProfile)
    : page_(page), storeToProfile_(std::move(storeToProfile)) {}

void CLightingPanel::Create(const QImage* background) {
    const bool tips = AppOptions.BtnTips != 0;
    // The buttons are given only a position, with an empty size.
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
    for (Option& o : options_)
        o.button.SetCaptionEndRoom(kComboArrowRoom);

    // For screen readers: the modes are radio buttons named by the texts beside them; an option
    // opens a menu, is named by the text above it and shows its value in its caption.
    const QRect modeLabels[kModes] = {Edges(598, 74, 658, 92), Edges(598, 144, 658, 162),
                                      Edges(598, 224, 658, 242), Edges(598, 364, 658, 382)};
    // The first and fourth modes share one text.
    const std::u16string* modeTexts[kModes] = {&TextTable.tc_adv_str8, &TextTable.tc_adv_str9,
                                               &TextTable.tc_adv_str10, &TextTable.tc_adv_str8};
    for (int k = 1; k <= kModes; ++k) {
        SetAccessibleRole(ModeButton(k), QAccessible::RadioButton);
        const std::u16string* text = modeTexts[k - 1];
        AddPaintedText(
            page_, modeLabels[k - 1], [text] { return Text(*text); }, &ModeButton(k));
    }
    // Null: the effect parameter's label, which follows the effect; while it shows none, the
    // parameter is named after the effect it belongs to.
    const struct {
        const std::u16string* text;
        QRect rect;
    } optionLabels[kOptions] = {
        {&TextTable.tc_adv_str7, Edges(658, 53, 838, 71)},
        {&TextTable.tc_adv_str19, Edges(658, 123, 838, 141)},
        {&TextTable.tc_adv_str14, Edges(658, 203, 758, 221)},
        {&TextTable.tc_adv_str15, Edges(768, 203, 868, 221)},
        {&TextTable.tc_adv_str13, Edges(658, 261, 758, 279)},
        {nullptr, LabelARect()},
        {&TextTable.tc_adv_str12, Edges(658, 343, 758, 361)},
        {&TextTable.tc_adv_str13, Edges(658, 401, 758, 419)},
        {nullptr, LabelBRect()},
    };
    for (int n = 1; n <= kOptions; ++n) {
        SetAccessibleRole(OptionButton(n), QAccessible::ButtonMenu);
        const std::u16string* text = optionLabels[n - 1].text;
        // Only options 6 and 9 have no fixed text; a tells them apart. Their name is labelA_ or
        // labelB_, or while that is empty the label of the effect now in option 5 or 8, or
        // tc_adv_str13 when that effect has none.
        const bool a = n == 6;
        AddPaintedText(
            page_, optionLabels[n - 1].rect,
            [this, text, a] {
                if (text) return Text(*text);
                const QString& shown = a ? labelA_ : labelB_;
                if (!shown.isEmpty()) return shown;
                const auto label = EffectParameterLabel(Opt(a ? 5 : 8).value);
                return Text(label ? TextTable.*label : TextTable.tc_adv_str13);
            },
            &OptionButton(n));
    }
    // Captured once here, so these two accessible texts keep the text the table held at creation,
    // while PaintTexts reads it anew.
    const QString normalLight = Text(TextTable.tc_adv_str11);
    for (const QRect& rect : {Edges(558, 282, 648, 309), Edges(558, 422, 648, 449)})
        AddPaintedText(page_, rect, [normalLight] { return normalLight; });
}

// Type is asked of a snapshot of the current mode and values.
int CLightingPanel::OptionType(int n) const {
    return Options().Type(n);
}

LightingOptions CLightingPanel::Options() const {
    LightingOptions o;
    o.mode = SelectedMode();
    for (int n = 1; n <= kOptions; ++n) {
        // Indices 1 to kOptions are filled; index 0 is not touched here.
        o.value[n] = Opt(n).value;
        o.keepStored[n] = Opt(n).keepStored;
    }
    return o;
}

int CLightingPanel::SelectedMode() const {
    for (int k = 1; k <= kModes; ++k)
        if (modes_[static_cast<size_t>(k - 1)].GetCheck()) return k;
    // 0 when no mode is checked.
    return 0;
}

void CLightingPanel::SetOption(int n, int type, uint32_t value) {
    Option& o = Opt(n);
    o.value = value;
    // Any new value clears keepStored; only Show sets it again from the profile.
    o.keepStored = false;
    o.button.SetText(LightingOptionCaption(type, value), 0);
}

void CLightingPanel::CheckOnlyMode(int k) {
    for (int i = 1; i <= kModes; ++i)
        ModeButton(i).SetCheck(i == k);
}

void CLightingPanel::SelectMode(int k) {
    // Every option is reset to type 0 and value 0 first, so options outside the mode's row stay at
    // 0 after SetModeDefaults.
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
    // Only options listed in the mode's row get defaults; a mode without a row keeps them all at
    // 0.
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
    // An effect without a parameter label changes nothing: the parameter keeps its value and
    // label.
    if (!label) return;
    // The parameter is the option right after the effect, 6 after 5 or 9 after 8.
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
        // Each item's code is its index shifted up 8 bits with the value in the low byte.
        SetMenuItem(items[count], kMenuExTopLevel, static_cast<uint32_t>(count) << 8 | value,
                    LightingOptionCaption(type, value).toStdU16String());
        ++count;
    }
    const CPngBtn& button = OptionButton(n);
    const QPoint at = button.mapToGlobal(QPoint(0, button.height()));
    // The menu's value packs the option's identifier above its type. Example: option 7 (identifier
    // 0x41) of type 2 gives 0x4102; the menu opens at the button's bottom-left corner in global
    // coordinates.
    OpenMenu(page_, kLayoutLighting, &at, kOptionIds[n - 1] << 8 | type, items, count);
    return true;
}

void CLightingPanel::OnMenuChoice(uintptr_t wParam, intptr_t lParam) {
    CloseMenu();
    // Example: wParam 0x0203 with lParam 0x4102 gives index 2, value byte 3, identifier 0x41 and
    // type 2, so option 7 gets values[2] of type 2.
    const size_t index = (wParam >> 8) & 0xFF;
    const uint32_t valueByte = wParam & 0xFF;
    const int id = static_cast<int>((lParam >> 8) & 0xFF);
    const int type = static_cast<int>(lParam & 0xFF);
    for (int n = 1; n <= kOptions; ++n) {
        if (kOptionIds[n - 1] != id) continue;
        const std::span<const uint32_t> values = LightingOptionValues(type);
        // An index past the value list sets 0. The option takes the full value from the list,
        // while the effect reset below uses only the low byte.
        SetOption(n, type, index < values.size() ? values[index] : 0);
        if (n == 5 || n == 8) SetEffectDefaults(n, valueByte);
    }
    // Stored even when no option had the identifier.
    storeToProfile_();
}

void CLightingPanel::Show(const ProfileData& profile) {
    const LightingOptions shown = LightingOfProfile(profile);
    for (int n = 1; n <= kOptions; ++n) {
        // Option 4 keeps its value and caption unless the profile's mode shows it.
        if (n == 4 && shown.mode != 3) continue;
        SetOption(n, shown.Type(n), shown.value[n]);
        // Set after SetOption, which clears it.
        Opt(n).keepStored = shown.keepStored[n];
    }
    CheckOnlyMode(shown.mode);
}

void CLightingPanel::Store(ProfileData& profile) const {
    StoreLighting(Options(), profile);
}

void CLightingPanel::PaintImages(QPainter& p, const QImage& plus) const {
    if (plus.isNull()) return;
    // Both plus images go to fixed points, and nothing is drawn when the image is null.
    DrawSkinImage(p, QPoint(612, 261), plus);
    DrawSkinImage(p, QPoint(612, 401), plus);
}

void CLightingPanel::PaintTexts(QPainter& p) const {
    // A mode's name stands between its button and its first option, on two lines where one is
    // too narrow. An option's name stands over it and grows to the right up to the next option
    // (or the panel's frame), and upwards onto a second line.
    const int frameEnd = (page_ ? page_->width() : 944) - 10 - kTextGap;
    const int nextOption = 768 - kTextGap;
    // The parameter labels are widened so their right edge is frameEnd - 1, and draw nothing while
    // labelA_ or labelB_ is empty.
    const struct {
        QString text;
        QRect rect;
        bool modeName;
    } texts[] = {
        {Text(TextTable.tc_adv_str8), Edges(593, 74, 656, 92), true},
        {Text(TextTable.tc_adv_str7), Edges(658, 53, frameEnd, 71), false},
        {Text(TextTable.tc_adv_str9), Edges(593, 144, 656, 162), true},
        {Text(TextTable.tc_adv_str19), Edges(658, 123, frameEnd, 141), false},
        {Text(TextTable.tc_adv_str10), Edges(593, 224, 656, 242), true},
        {Text(TextTable.tc_adv_str14), Edges(658, 203, nextOption, 221), false},
        {Text(TextTable.tc_adv_str15), Edges(768, 203, frameEnd, 221), false},
        {Text(TextTable.tc_adv_str13), Edges(658, 261, nextOption, 279), false},
        {labelA_, LabelARect().adjusted(0, 0, frameEnd - LabelARect().right() - 1, 0), false},
        {Text(TextTable.tc_adv_str8), Edges(593, 364, 656, 382), true},
        {Text(TextTable.tc_adv_str12), Edges(658, 343, frameEnd, 361), false},
        {Text(TextTable.tc_adv_str13), Edges(658, 401, nextOption, 419), false},
        {labelB_, LabelBRect().adjusted(0, 0, frameEnd - LabelBRect().right() - 1, 0), false},
    };
    // Mode names align top-left, option names bottom-left so a second line grows upwards; each may
    // take two lines.
    for (const auto& t : texts)
        DrawFittedText(p, t.rect, t.text,
                       t.modeName ? Qt::AlignLeft : Qt::AlignLeft | Qt::AlignBottom, 2, 2);
    // The base light's name, right of the left panel's frame and left of its option.
    const QString normalLight = Text(TextTable.tc_adv_str11);
    // Right-aligned to end kTextGap before the options at x 658.
    DrawFittedText(p, Edges(540, 282, 658 - kTextGap, 309), normalLight, Qt::AlignRight, 2, 2);
    DrawFittedText(p, Edges(540, 422, 658 - kTextGap, 449), normalLight, Qt::AlignRight, 2, 2);
}

}  // namespace velmar
