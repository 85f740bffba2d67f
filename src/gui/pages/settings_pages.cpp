#include "gui/pages/settings_pages.h"

#include "gui/controls/skin_window.h"
#include "gui/pages/advanced_page.h"
#include "gui/pages/button_page.h"
#include "gui/pages/macro_page.h"
#include "gui/pages/support_page.h"

namespace velmar {

namespace {

// Where every page sits inside the main window.
const QRect kPageRect(38, 92, 912, 500);

template <typename Page>
std::unique_ptr<QWidget> Place(std::unique_ptr<Page> page) {
    page->setGeometry(kPageRect);
    page->hide();
    return page;
}

}  // namespace

SettingsPages CreateSettingsPages(QWidget* parent) {
    SettingsPages pages;
    auto key = std::make_unique<CKeyDlg>(parent);
    pages.keyEditor = key.get();
    pages.keyAssignments = key.get();
    pages.key = Place(std::move(key));
    auto macro = std::make_unique<CMacroDlg>(parent);
    pages.macroEditor = macro.get();
    pages.macro = Place(std::move(macro));
    auto advanced = std::make_unique<CAdvDlg>(parent);
    pages.advancedEditor = advanced.get();
    pages.advanced = Place(std::move(advanced));
    pages.support = Place(std::make_unique<CSupportDlg>(parent));
    return pages;
}

}  // namespace velmar
