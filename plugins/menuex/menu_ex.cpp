// The skinned popup menus: a top level and one level of submenus, drawn from the caller's item
// bitmaps (stretched across the item, the ends kept) with three text colours. One controller
// runs the open menu; both of its popup windows hand their mouse and key events to it.
//
// Each popup has its parent window: the top level the owner's, the submenu the top level. So
// the window system knows which window a popup belongs to and places it relative to that (on
// Wayland the only way a popup can be placed, and a submenu must be the child of the popup it
// opens from). Where the window system tells where windows are (X11), a popup that would stick
// out of the screen is moved back onto it; on Wayland the compositor does that itself.
#include "abi/menu_ex.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "abi/message_event.h"

namespace {

QColor FromColorRef(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString CaptionOf(const MenuExItem& item) {
    size_t n = 0;
    while (n < 39 && item.caption[n] != 0)
        ++n;
    return QString::fromUtf16(item.caption, static_cast<qsizetype>(n));
}

// Whether this program may know and choose where its windows stand on the screen (not so on
// Wayland, where a popup is placed relative to its parent and only the compositor knows more).
bool ScreenPositionsKnown() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Menus open often and show the same few bitmaps: each file is decoded once and kept while it
// stays the same file with the same size and time (a skin replaced on disk is read again).
QImage ReadKept(const QString& file) {
    struct Kept {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        QImage image;
    };
    static QHash<QString, Kept> kept;
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
        kept.remove(file);
        return {};
    }
    const auto found = kept.constFind(file);
    if (found != kept.constEnd() && found->device == st.st_dev && found->inode == st.st_ino &&
        found->size == st.st_size && found->modified.tv_sec == st.st_mtim.tv_sec &&
        found->modified.tv_nsec == st.st_mtim.tv_nsec)
        return found->image;
    if (kept.size() >= 32) kept.clear();  // never more than a skin's few bitmaps
    QImage image(file);
    kept.insert(file, Kept{st.st_dev, st.st_ino, st.st_size, st.st_mtim, image});
    return image;
}

QImage LoadImage(const char16_t* path) {
    if (!path || !*path) return {};
    return ReadKept(QString::fromUtf16(path));
}

// The bitmap painted at twice the size ("name@2x.bmp" beside "name.bmp"), for screens of a
// higher pixel density: read only while some screen has one, used only when it is exactly twice
// the size of the bitmap.
QImage LoadDoubleSize(const char16_t* path, const QImage& one) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (one.isNull() || std::none_of(screens.begin(), screens.end(),
                                     [](const QScreen* s) { return s->devicePixelRatio() > 1; }))
        return {};
    const QString file = QString::fromUtf16(path);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QImage twice =
        ReadKept(dot <= slash ? file + QLatin1String("@2x")
                              : file.left(dot) + QLatin1String("@2x") + file.mid(dot));
    return twice.size() == one.size() * 2 ? twice : QImage();
}

struct Entry {
    QString caption;
    uint32_t command;
    std::vector<Entry> children;
};

struct Style {
    int itemHeight = 20;
    int minWidth = 100;
    QColor text[3];   // normal, hover, pressed
    QImage image[8];  // top level: normal, hover, pressed, spare; then the same for submenus
    QImage twice[8];  // the same at twice the size, where there are such
    QColor frame;
    QFont font;
};

class Controller;

class Popup : public QWidget {
  public:
    Popup(Controller* controller, const Style& style, const std::vector<Entry>* entries, bool sub,
          QWidget* parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
          controller_(controller),
          style_(style),
          entries_(entries),
          sub_(sub) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMouseTracking(true);
        QFontMetrics fm(style_.font);
        int width = style_.minWidth;
        for (const Entry& e : *entries_)
            width = std::max(width, fm.horizontalAdvance(e.caption) + 44);
        resize(width + 2, static_cast<int>(entries_->size()) * style_.itemHeight + 2);
    }

    int ItemAt(const QPoint& globalPos) const {
        const QPoint p = mapFromGlobal(globalPos);
        if (!rect().adjusted(1, 1, -1, -1).contains(p)) return -1;
        const int i = (p.y() - 1) / style_.itemHeight;
        return i < static_cast<int>(entries_->size()) ? i : -1;
    }
    QRect ItemRect(int i) const {
        return QRect(1, 1 + i * style_.itemHeight, width() - 2, style_.itemHeight);
    }
    int hovered = -1;
    bool pressed = false;
    const std::vector<Entry>& Entries() const { return *entries_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        const int base = sub_ ? 4 : 0;
        for (int i = 0; i < static_cast<int>(entries_->size()); ++i) {
            const QRect r = ItemRect(i);
            const int state = i != hovered ? 0 : pressed ? 2 : 1;
            DrawStretched(p, style_.image[base + state], style_.twice[base + state], r, state);
            const Entry& e = (*entries_)[i];
            p.setFont(style_.font);
            p.setPen(style_.text[state]);
            p.drawText(
                r.adjusted(14, 0, -24, 0), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(style_.font).elidedText(e.caption, Qt::ElideRight, r.width() - 38));
            if (!e.children.empty()) {
                const QPointF c(r.right() - 11, r.center().y() + 0.5);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(QPen(style_.text[state], 1.5, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(c + QPointF(-2, -4), c + QPointF(2, 0));
                p.drawLine(c + QPointF(2, 0), c + QPointF(-2, 4));
                p.setRenderHint(QPainter::Antialiasing, false);
            }
        }
        p.setPen(style_.frame);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void DrawStretched(QPainter& p, const QImage& image, const QImage& twice, const QRect& r,
                       int state) {
        if (image.isNull()) {
            p.fillRect(r, state ? QColor(40, 46, 58) : QColor(26, 29, 37));
            return;
        }
        // Ends kept at their width, the middle stretched: the bitmaps may carry edge marks.
        const int edge = std::min(6, image.width() / 3);
        const int ih = image.height();
        // On a denser screen the same parts of the bitmap at twice the size.
        const bool dense = !twice.isNull() && devicePixelRatio() > 1;
        const QImage& from = dense ? twice : image;
        const int k = dense ? 2 : 1;
        p.drawImage(QRect(r.left(), r.top(), edge, r.height()), from,
                    QRect(0, 0, edge * k, ih * k));
        p.drawImage(QRect(r.left() + edge, r.top(), r.width() - 2 * edge, r.height()), from,
                    QRect(edge * k, 0, (image.width() - 2 * edge) * k, ih * k));
        p.drawImage(QRect(r.right() - edge + 1, r.top(), edge, r.height()), from,
                    QRect((image.width() - edge) * k, 0, edge * k, ih * k));
    }

    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    Controller* controller_;
    const Style& style_;
    const std::vector<Entry>* entries_;
    bool sub_;
};

class Controller {
  public:
    Controller(QObject* owner, intptr_t userValue, Style style, std::vector<Entry> entries)
        : owner_(owner),
          userValue_(userValue),
          style_(std::move(style)),
          entries_(std::move(entries)) {}
    ~Controller() { Close(); }

    // The top level opens at topLeft (global coordinates), as the child of the owner's window.
    bool Open(const QPoint& topLeft) {
        if (entries_.empty()) return false;
        root_ = new Popup(this, style_, &entries_, false, OwnerWidget());
        root_->move(ScreenPositionsKnown() ? KeepOnScreen(topLeft, root_->size()) : topLeft);
        root_->show();
        return true;
    }

    // The owner when it is a widget; a popup without a parent has no place on Wayland.
    QWidget* OwnerWidget() const { return qobject_cast<QWidget*>(owner_.data()); }

    void Close() {
        closing_ = true;
        CloseSub();
        if (root_) {
            root_->hide();
            root_->deleteLater();
        }
        root_ = nullptr;
    }

    void Move(const QPoint& g) {
        armed_ = true;
        if (sub_) {
            const int j = sub_->ItemAt(g);
            if (j >= 0 || !root_ || root_->ItemAt(g) < 0) {
                SetHover(sub_, j);
                return;
            }
        }
        if (!root_) return;
        const int i = root_->ItemAt(g);
        SetHover(root_, i);
        if (i >= 0 && i != subOf_) {
            CloseSub();
            if (!entries_[i].children.empty()) OpenSub(i);
        }
    }

    void Press(const QPoint& g) {
        armed_ = true;
        Popup* popup = PopupAt(g);
        if (!popup) {
            DestroyMenuEx();
            return;
        }
        popup->pressed = true;
        Move(g);
        popup->update();
    }

    void Release(const QPoint& g) {
        if (!armed_) return;  // the release of the press that opened the menu
        Popup* popup = PopupAt(g);
        if (root_) root_->pressed = false;
        if (sub_) sub_->pressed = false;
        if (!popup) return;
        const int i = popup->ItemAt(g);
        if (i < 0) return;
        const Entry& e = popup->Entries()[i];
        if (!e.children.empty()) {
            if (subOf_ != i) {
                CloseSub();
                OpenSub(i);
            }
            return;
        }
        Choose(e.command);
    }

    void Key(int key) {
        Popup* popup = sub_ ? sub_.data() : root_.data();
        if (!popup) return;
        const int n = static_cast<int>(popup->Entries().size());
        switch (key) {
            case Qt::Key_Escape:
                if (sub_) {
                    CloseSub();
                } else {
                    DestroyMenuEx();
                }
                return;
            case Qt::Key_Left:
                if (sub_) CloseSub();
                return;
            case Qt::Key_Down:
                SetHover(popup, (popup->hovered + 1) % n);
                return;
            case Qt::Key_Up:
                // From no item at all, Up starts at the last one.
                SetHover(popup, popup->hovered < 0 ? n - 1 : (popup->hovered + n - 1) % n);
                return;
            case Qt::Key_Home:
                SetHover(popup, 0);
                return;
            case Qt::Key_End:
                SetHover(popup, n - 1);
                return;
            case Qt::Key_Right:
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                const int i = popup->hovered;
                if (i < 0) return;
                const Entry& e = popup->Entries()[i];
                if (!e.children.empty()) {
                    OpenSub(i);
                    SetHover(sub_, 0);
                } else if (key != Qt::Key_Right) {
                    Choose(e.command);
                }
                return;
            }
            default:
                return;
        }
    }

    void PopupClosed(Popup* popup) {
        if (closing_) return;
        if (popup == sub_) {
            sub_ = nullptr;
            subOf_ = -1;
            popup->deleteLater();
        } else if (popup == root_) {
            DestroyMenuEx();  // closed from outside: the whole menu goes
        }
    }

    Popup* Root() const { return root_; }
    Popup* Sub() const { return sub_; }

  private:
    Popup* PopupAt(const QPoint& g) const {
        if (sub_ && sub_->ItemAt(g) >= 0) return sub_;
        if (root_ && root_->ItemAt(g) >= 0) return root_;
        if (sub_ && sub_->geometry().contains(g)) return sub_;
        if (root_ && root_->geometry().contains(g)) return root_;
        return nullptr;
    }

    void SetHover(Popup* popup, int i) {
        if (popup && popup->hovered != i) {
            popup->hovered = i;
            popup->update();
        }
    }

    void OpenSub(int i) {
        closing_ = true;
        CloseSub();
        closing_ = false;
        subOf_ = i;
        sub_ = new Popup(this, style_, &entries_[i].children, true, root_);
        const QRect item = root_->ItemRect(i);
        QPoint at = root_->mapToGlobal(QPoint(root_->width() - 2, item.top() - 1));
        if (ScreenPositionsKnown()) {
            const QRect screen = ScreenRect(at);
            if (at.x() + sub_->width() > screen.right())
                at.setX(root_->x() - sub_->width() + 2);  // no room on the right: open to the left
            at = KeepOnScreen(at, sub_->size());
        }
        sub_->move(at);
        sub_->show();
    }

    void CloseSub() {
        const bool wasClosing = closing_;
        closing_ = true;
        if (sub_) {
            sub_->hide();
            sub_->deleteLater();
        }
        sub_ = nullptr;
        subOf_ = -1;
        closing_ = wasClosing;
    }

    void Choose(uint32_t command);

    static QRect ScreenRect(const QPoint& at) {
        QScreen* screen = QGuiApplication::screenAt(at);
        if (!screen) screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    }

    static QPoint KeepOnScreen(QPoint at, const QSize& size) {
        const QRect s = ScreenRect(at);
        at.setX(std::max(s.left(), std::min(at.x(), s.right() - size.width() + 1)));
        at.setY(std::max(s.top(), std::min(at.y(), s.bottom() - size.height() + 1)));
        return at;
    }

    QPointer<QObject> owner_;
    intptr_t userValue_;
    Style style_;
    std::vector<Entry> entries_;
    QPointer<Popup> root_;
    QPointer<Popup> sub_;
    int subOf_ = -1;
    bool armed_ = false;
    bool closing_ = false;
};

Controller* g_menu = nullptr;

void Controller::Choose(uint32_t command) {
    QPointer<QObject> owner = owner_;
    const intptr_t value = userValue_;
    DestroyMenuEx();  // closed before the owner hears of the choice
    if (owner)
        QCoreApplication::postEvent(
            owner, new velmar::MessageEvent(velmar::kMsgMenuChoice, command, value));
}

void Popup::mouseMoveEvent(QMouseEvent* e) {
    controller_->Move(e->globalPosition().toPoint());
}
void Popup::mousePressEvent(QMouseEvent* e) {
    controller_->Press(e->globalPosition().toPoint());
}
void Popup::mouseReleaseEvent(QMouseEvent* e) {
    controller_->Release(e->globalPosition().toPoint());
}
void Popup::keyPressEvent(QKeyEvent* e) {
    controller_->Key(e->key());
}
void Popup::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    controller_->PopupClosed(this);
}

// ---- what screen readers see: the popup as a menu, its entries as menu items ----

// An entry of a popup. It has no object of its own; the popup's interface owns it.
class AccessibleMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    AccessibleMenuItem(Popup* popup, int index) : popup_(popup), index_(index) {}

    // A hidden popup's entries may be gone already (its controller goes first, the popup
    // itself at the next turn of the event loop): only a visible popup is asked about them.
    bool isValid() const override {
        return popup_ && popup_->isVisible() && index_ < static_cast<int>(popup_->Entries().size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return popup_ ? popup_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return popup_ ? QAccessible::queryAccessibleInterface(popup_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? Entry_().caption : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect item = popup_->ItemRect(index_);
        return QRect(popup_->mapToGlobal(item.topLeft()), item.size());
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.focused = s.selected = s.hotTracked = popup_->hovered == index_;
        s.hasPopup = !Entry_().children.empty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // What Enter on the entry does: a submenu opens, a command is chosen. After the request has
    // returned, as a choice closes the menu and so this item.
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid()) return;
        QMetaObject::invokeMethod(
            popup_.data(),
            [popup = popup_, index = index_] {
                if (!popup || !popup->isVisible()) return;
                popup->hovered = index;
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(popup.data(), &enter);
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    const Entry& Entry_() const { return popup_->Entries()[static_cast<size_t>(index_)]; }

    QPointer<Popup> popup_;
    int index_;
};

class AccessiblePopup : public QAccessibleWidget {
  public:
    explicit AccessiblePopup(Popup* popup) : QAccessibleWidget(popup, QAccessible::PopupMenu) {}
    ~AccessiblePopup() override {
        for (AccessibleMenuItem* item : items_)
            if (item) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(item));
    }

    int childCount() const override {
        const auto* popup = static_cast<Popup*>(widget());
        return popup->isVisible() ? static_cast<int>(popup->Entries().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (items_.size() < static_cast<size_t>(childCount())) items_.resize(childCount(), nullptr);
        AccessibleMenuItem*& item = items_[static_cast<size_t>(index)];
        if (!item) {
            item = new AccessibleMenuItem(static_cast<Popup*>(widget()), index);
            QAccessible::registerAccessibleInterface(item);
        }
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == child) return static_cast<int>(i);
        return -1;
    }

  private:
    mutable std::vector<AccessibleMenuItem*> items_;
};

QAccessibleInterface* MenuAccessibility(const QString&, QObject* object) {
    if (auto* popup = dynamic_cast<Popup*>(object)) return new AccessiblePopup(popup);
    return nullptr;
}

std::vector<Entry> BuildEntries(const MenuExItem* items, int count) {
    std::vector<Entry> top;
    std::vector<int> slotOf(static_cast<size_t>(count), -1);  // array index -> top-level slot
    for (int i = 0; i < count; ++i) {
        if (items[i].parent != kMenuExTopLevel) continue;
        slotOf[static_cast<size_t>(i)] = static_cast<int>(top.size());
        top.push_back({CaptionOf(items[i]), items[i].command, {}});
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t parent = items[i].parent;
        if (parent == kMenuExTopLevel) continue;
        // Only one level of submenus: a parent must be a top-level item of the array.
        if (parent >= static_cast<uint32_t>(count) || slotOf[parent] < 0) continue;
        top[static_cast<size_t>(slotOf[parent])].children.push_back(
            {CaptionOf(items[i]), items[i].command, {}});
    }
    return top;
}

}  // namespace

extern "C" {

int CreateMenuEx(void* owner, int itemHeight, int layout, const MenuExPoint* position,
                 uint32_t textNormal, uint32_t textHover, uint32_t textDown, const char16_t* image1,
                 const char16_t* image2, const char16_t* image3, const char16_t* image4,
                 const char16_t* image5, const char16_t* image6, const char16_t* image7,
                 const char16_t* image8, intptr_t userValue, const uint32_t* frameColour,
                 const MenuExItem* items, int count) {
    DestroyMenuEx();
    if (!qApp || !items || count <= 0) return 0;
    static const bool accessible = (QAccessible::installFactory(MenuAccessibility), true);
    (void)accessible;
    count = std::min(count, kMenuExMaxItems);

    Style style;
    style.itemHeight = std::clamp(itemHeight, 12, 64);
    style.minWidth = std::clamp(layout, 60, 600);  // the layout value is the menu's width
    style.text[0] = FromColorRef(textNormal);
    style.text[1] = FromColorRef(textHover);
    style.text[2] = FromColorRef(textDown);
    const char16_t* paths[8] = {image1, image2, image3, image4, image5, image6, image7, image8};
    for (int i = 0; i < 8; ++i) {
        style.image[i] = LoadImage(paths[i]);
        style.twice[i] = LoadDoubleSize(paths[i], style.image[i]);
    }
    style.frame = FromColorRef(frameColour ? *frameColour : 0x323232);
    style.font = QFont(QStringLiteral("MS Shell Dlg"));
    style.font.setPixelSize(std::max(9, style.itemHeight * 3 / 5));

    std::vector<Entry> entries = BuildEntries(items, count);
    auto* menu = new Controller(static_cast<QObject*>(owner), userValue, std::move(style),
                                std::move(entries));
    // Without a position the menu opens at the owner's top-left corner.
    QPoint at;
    if (position)
        at = QPoint(position->x, position->y);
    else if (QWidget* ownerWidget = menu->OwnerWidget())
        at = ownerWidget->mapToGlobal(QPoint(0, 0));
    if (!menu->Open(at)) {
        delete menu;
        return 0;
    }
    g_menu = menu;
    return 1;
}

void DestroyMenuEx() {
    Controller* menu = g_menu;
    g_menu = nullptr;
    delete menu;
}

int DllPreTranslateMessage(void*) {
    return 0;
}

// For the program's tests and screenshots: the open menu's popup windows (top level, submenu).
MENUEX_API QWidget* MenuExPopup(int level) {
    if (!g_menu) return nullptr;
    return level == 0 ? static_cast<QWidget*>(g_menu->Root())
                      : static_cast<QWidget*>(g_menu->Sub());
}

}  // extern "C"
