#include "gui/pages/settings_pages.h"

#include "gui/controls/skin_window.h"
#include "gui/pages/button_page.h"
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
    // A page that has not been built yet is a blank child window: the main window's own
    // background shows through it.
    pages.macro = Place(std::make_unique<SkinWindow>(parent));
    pages.advanced = Place(std::make_unique<SkinWindow>(parent));
    pages.support = Place(std::make_unique<CSupportDlg>(parent));
    return pages;
}

}  // namespace velmar
