#pragma once
// The lighting panel of the advanced page: four lighting modes, each with up to five options
// chosen from skinned menus. It edits swRGB and nrRGB of the current profile. Its buttons are
// children of the page; the page draws its texts, runs its show and store steps and passes it
// the buttons' commands and the menus' choices (message 1143).
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "gui/controls/png_btn.h"
#include "model/lighting.h"
#include "model/profile.h"

class QPainter;

namespace velmar {

// The caption of a value of a type (LightingValueCaption); empty for 0 and for values the type
// does not offer. The types, their values and the effect parameter's type are model/lighting.h's.
QString LightingOptionCaption(int type, uint32_t value);

class CLightingPanel {
  public:
    static constexpr int kModes = kLightingModes;
    static constexpr int kOptions = kLightingOptions;

    // page owns the buttons and is the menus' owner; storeToProfile runs the page's store.
    CLightingPanel(QWidget* page, std::function<void()> storeToProfile);

    // Makes the four mode buttons and the nine option buttons, without captions.
    void Create(const QImage* background);

    // Shows the profile's lighting. A value the option's type does not offer shows as an empty
    // option, and storing leaves that field as it is until the user picks a value. Lighting
    // that no mode shows selects no mode, so that storing leaves the lighting alone.
    void Show(const ProfileData& profile);
    // Writes the selected mode and its options; nothing without a selected mode.
    void Store(ProfileData& profile) const;

    // A click of one of the panel's buttons; false when the sender is none of them.
    bool OnCommand(QWidget* sender);
    // A choice from an option menu (message 1143).
    void OnMenuChoice(uintptr_t wParam, intptr_t lParam);

    // The plus images (drawn with the page's images) and the texts (drawn in the font and
    // colour the painter holds).
    void PaintImages(QPainter& painter, const QImage& plus) const;
    void PaintTexts(QPainter& painter) const;

    // Mode k and option n count from 1.
    CPngBtn& ModeButton(int k) { return modes_[static_cast<size_t>(k - 1)]; }
    CPngBtn& OptionButton(int n) { return options_[static_cast<size_t>(n - 1)].button; }
    uint32_t OptionValue(int n) const { return options_[static_cast<size_t>(n - 1)].value; }
    // The menu type option n offers now; 0 for none.
    int OptionType(int n) const;
    // The selected mode and the options' values, as the lighting rules take them.
    LightingOptions Options() const;
    // The selected mode, 1 to 4, or 0.
    int SelectedMode() const;
    const QString& LabelA() const { return labelA_; }
    const QString& LabelB() const { return labelB_; }
    // Opens option n's menu under it, as a click on it does. False when it offers none.
    bool OpenOptionMenu(int n);

    // Where the labels of options 6 and 9 stand.
    static QRect LabelARect() { return QRect(768, 261, 100, 18); }
    static QRect LabelBRect() { return QRect(768, 401, 100, 18); }

  private:
    struct Option {
        CPngBtn button;
        uint32_t value = 0;
        // Shown from a profile value the type does not offer: storing keeps the profile's.
        bool keepStored = false;
    };
    Option& Opt(int n) { return options_[static_cast<size_t>(n - 1)]; }
    const Option& Opt(int n) const { return options_[static_cast<size_t>(n - 1)]; }
    void SetOption(int n, int type, uint32_t value);
    void CheckOnlyMode(int k);  // 0 unchecks all
    void SelectMode(int k);
    void SetModeDefaults(int k);
    void SetEffectDefaults(int effectOption, uint32_t effect);
    void SetLabel(QString& label, const QRect& rect, const QString& text);

    QWidget* page_;
    std::function<void()> storeToProfile_;
    std::array<CPngBtn, kModes> modes_;
    std::array<Option, kOptions> options_;
    QString labelA_, labelB_;
};

}  // namespace velmar
