/*
 * Builds the main window's settings pages and routes the window's calls to whichever pages exist.
 * CreateSettingsPages always builds the key page; with later it only reads mac.dct through a
 * shared MacroFile and marks the macro, advanced and support pages to be built one at a time by
 * Build, in NextToBuild's order. Until a page is built its calls fall back: macro saves go through
 * the MacroFile, and advanced-page calls go to CAdvDlg::CheckSensorLayout or DumpConfig. Close
 * saves the list when the macro page was never built, then drops all pages and pointers.
 */
#include "gui/pages/settings_pages.h"

#include "gui/controls/skin_window.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/button_page.h"
#include "gui/pages/macro_page.h"
#include "gui/pages/support_page.h"
#include "model/macro.h"

namespace velmar {

namespace {

// Where every page sits inside the main window.
const QRect kPageRect(38, 92, 912, 500);

// Every page gets the same rectangle and starts hidden; the typed pointer converts to a QWidget
// owner.
template <typename Page>
std::unique_ptr<QWidget> Place(std::unique_ptr<Page> page) {
    page->setGeometry(kPageRect);
    page->hide();
    return page;
}

}  // namespace

SettingsPages::SettingsPages() = default;
SettingsPages::SettingsPages(SettingsPages&&) noexcept = default;
SettingsPages& SettingsPages::operator=(SettingsPages&&) noexcept = default;
SettingsPages::~SettingsPages() = default;

SettingsPages CreateSettingsPages(QWidget* parent, bool later) {
    SettingsPages pages;
    pages.parent = parent;
    auto key = std::make_unique<CKeyDlg>(parent);
    pages.keyEditor = key.get();
    pages.keyAssignments = key.get();
    pages.key = Place(std::move(key));
    // Made in both branches, but Load runs only in the deferred one; a macro page built at once
    // gets no file and reads mac.dct itself.
    pages.macroFile = std::make_unique<MacroFile>();
    if (later) {
        pages.macroFile->Load();
        pages.macroLater = pages.advancedLater = pages.supportLater = true;
        CAdvDlg::CheckSensorLayout();
        return pages;
    }
    auto macro = std::make_unique<CMacroDlg>(parent);
    pages.macroEditor = macro.get();
    pages.macro = Place(std::move(macro));
    auto advanced = std::make_unique<CAdvDlg>(parent);
    pages.advancedEditor = advanced.get();
    pages.advanced = Place(std::move(advanced));
    pages.support = Place(std::make_unique<CSupportDlg>(parent));
    return pages;
}

bool SettingsPages::IsBuilt(SettingsPage page) const {
    switch (page) {
        case SettingsPage::Macro:
            return !macroLater;
        case SettingsPage::Advanced:
            return !advancedLater;
        case SettingsPage::Support:
            return !supportLater;
        default:
            return true;
    }
}

std::optional<SettingsPage> SettingsPages::NextToBuild() const {
    // In the order of their tabs.
    if (advancedLater) return SettingsPage::Advanced;
    if (macroLater) return SettingsPage::Macro;
    if (supportLater) return SettingsPage::Support;
    return std::nullopt;
}

bool SettingsPages::Build(SettingsPage page) {
    // Already-built pages, the key page included, return false and are not rebuilt.
    if (IsBuilt(page)) return false;
    if (page == SettingsPage::Macro) {
        macroLater = false;
        // The page works on the list that Load read through the shared file, so mac.dct is not
        // read twice.
        auto made = std::make_unique<CMacroDlg>(parent, macroFile.get());
        made->SetKeyPage(keyAssignments);
        // An editor pointer already set is kept; only an empty one takes the new page.
        if (!macroEditor) macroEditor = made.get();
        macro = Place(std::move(made));
    } else if (page == SettingsPage::Advanced) {
        advancedLater = false;
        auto made = std::make_unique<CAdvDlg>(parent, true);
        if (pFile) made->Show(*pFile);
        if (!advancedEditor) advancedEditor = made.get();
        advanced = Place(std::move(made));
    } else {
        supportLater = false;
        support = Place(std::make_unique<CSupportDlg>(parent));
    }
    return true;
}

bool SettingsPages::SaveMacroList() {
    if (macroEditor) return macroEditor->SaveMacroList();
    // Without a page, the file is written only while the macro page is still deferred; after Close
    // this returns false.
    return macroLater && macroFile->Save();
}

void SettingsPages::OnMacrosSaved(std::function<void(bool saved, int error)> report) {
    // Registered on both the page and the file, since either may do the next save.
    if (macroEditor) macroEditor->OnSaved(report);
    if (macroFile) macroFile->OnSaved(std::move(report));
}

void SettingsPages::Close() {
    if (macroLater) {
        // The report is cleared before the last save, so no one is told of it; the list is emptied
        // only after it is written.
        macroFile->OnSaved(nullptr);
        macroFile->Save();
        MacroList.clear();
    }
    key.reset();
    macro.reset();
    advanced.reset();
    support.reset();
    keyEditor = advancedEditor = nullptr;
    keyAssignments = nullptr;
    macroEditor = nullptr;
}

void SettingsPages::LayoutForSensor() {
    if (keyEditor) keyEditor->LayoutForSensor();
    // Without an advanced page, the sensor layout is still checked while that page is deferred.
    if (advancedEditor)
        advancedEditor->LayoutForSensor();
    else if (advancedLater)
        CAdvDlg::CheckSensorLayout();
}

void SettingsPages::ShowProfile(ProfileData* profile) {
    if (!profile) return;
    if (keyEditor) keyEditor->ShowProfile(profile);
    if (advancedEditor)
        advancedEditor->ShowProfile(profile);
    else if (advancedLater)
        DumpConfig(*profile);
}

void SettingsPages::LayOutAndShow(ProfileData* profile) {
    if (keyEditor) {
        keyEditor->LayoutForSensor();
        keyEditor->ShowProfile(profile);
    }
    if (advancedEditor) {
        advancedEditor->LayoutForSensor();
        advancedEditor->ShowProfile(profile);
    } else if (advancedLater) {
        CAdvDlg::CheckSensorLayout();
        if (profile) DumpConfig(*profile);
    }
}

void SettingsPages::StoreToProfile(ProfileData* profile) {
    if (!profile) return;
    if (keyEditor) keyEditor->StoreToProfile(profile);
    if (advancedEditor)
        advancedEditor->StoreToProfile(profile);
    else if (advancedLater)
        DumpConfig(*profile);
}

// Only built pages write their controls; deferred ones have no fallback here.
void SettingsPages::WriteControls(ProfileData& profile) const {
    if (keyEditor) keyEditor->WriteControls(profile);
    if (advancedEditor) advancedEditor->WriteControls(profile);
}

}  // namespace velmar
