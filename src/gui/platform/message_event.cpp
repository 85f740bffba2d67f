#include "gui/platform/message_event.h"

namespace velmar {

intptr_t SendMessage(QObject* window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    auto* target = dynamic_cast<MessageTarget*>(window);
    return target ? target->onMessage(msg, wParam, lParam) : 0;
}

bool DispatchMessageEvent(MessageTarget& target, QEvent* event) {
    if (event->type() != MessageEvent::kType) return false;
    auto* m = static_cast<MessageEvent*>(event);
    target.onMessage(m->msg, m->wParam, m->lParam);
    return true;
}

}  // namespace velmar
