#!/usr/bin/python3
"""Reads the running velmar through AT-SPI, as a screen reader does, and checks what it finds.

For each page (chosen through the accessible action of its tab) and for the dialogs that can be
opened from there, every visible operable control must have a name, a proper role, the focusable
state and, for sliders, a value in range. A failing control is printed with its path (role:name
from the application down). Some actions are carried out end to end and their effect checked.

    a11y_tree.py --pid PID
"""

import argparse
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib

OPERABLE = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM,
    pyatspi.ROLE_RADIO_MENU_ITEM,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_ENTRY,
    getattr(pyatspi, "ROLE_PUSH_BUTTON_MENU", pyatspi.ROLE_PUSH_BUTTON),
}
# Roles that say nothing about what a control is.
NO_ROLE = {pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID,
           pyatspi.ROLE_REDUNDANT_OBJECT}

failures = []
totals = {"operable": 0, "named": 0}
# Each control once, by its path (a main window control is checked on every page).
seen, seen_named = set(), set()


def fail(message):
    failures.append(message)
    print("a11y: FAIL: " + message, flush=True)


def wait_for(what, limit, step=0.05):
    """Calls what() until it gives a true value (returned) or limit seconds have passed (None)."""
    end = time.monotonic() + limit
    while True:
        try:
            value = what()
        except Exception:  # the tree changes under the reader while windows come and go
            value = None
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


def fresh(acc):
    """Drops what the AT-SPI client cached of acc, so the next read asks the program."""
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def states(acc):
    return fresh(acc).getState()


def showing(acc):
    s = states(acc)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def children(acc):
    try:
        return [c for c in fresh(acc) if c is not None]
    except Exception:
        return []


def label(acc):
    try:
        return "%s:%s" % (acc.getRoleName(), acc.name)
    except Exception:
        return "?"


def walk(acc, path=()):
    """Every node under acc with its path, depth first."""
    path = path + (label(acc),)
    yield acc, path
    for child in children(acc):
        yield from walk(child, path)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def windows(app):
    return [w for w in children(app) if showing(w)]


def window_named(app, name):
    for w in windows(app):
        if w.name == name:
            return w
    return None


def find(root, role, name=None, visible_only=True):
    for acc, _ in walk(root):
        try:
            if acc.getRole() != role or (name is not None and acc.name != name):
                continue
            if visible_only and not showing(acc):
                continue
            return acc
        except Exception:
            continue
    return None


def do_action(acc, *names):
    """Carries out the first of the named actions that acc offers."""
    action = acc.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for name in names:
        for i, have in enumerate(offered):
            if have.lower() == name.lower():
                action.doAction(i)
                return True
    fail("%s offers none of %s (it offers %s)" % (label(acc), names, offered))
    return False


def check_window(window, title):
    """Checks every visible operable control of window; prints the counts."""
    operable = named = 0
    for acc, path in walk(window):
        try:
            role = acc.getRole()
            if not showing(acc):
                continue
            where = " / ".join(path)
            if role in NO_ROLE:
                # A control that shows itself as a filler or panel but can be operated.
                try:
                    acts = acc.queryAction()
                    if acts.nActions and any(acts.getName(i).lower() in ("press", "toggle")
                                             for i in range(acts.nActions)):
                        operable += 1
                        fail("%s: an operable control without a role" % where)
                except NotImplementedError:
                    pass
                continue
            editable_text = role == pyatspi.ROLE_TEXT and states(acc).contains(
                pyatspi.STATE_EDITABLE)
            if role not in OPERABLE and not editable_text:
                continue
            operable += 1
            seen.add(where)
            if acc.name.strip():
                named += 1
                seen_named.add(where)
            else:
                box = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                fail("%s at (%d, %d) %dx%d in its window: no name"
                     % (where, box.x, box.y, box.width, box.height))
            if not states(acc).contains(pyatspi.STATE_FOCUSABLE):
                fail("%s: not focusable" % where)
            if role == pyatspi.ROLE_SLIDER:
                try:
                    value = acc.queryValue()
                    low, high, now = value.minimumValue, value.maximumValue, value.currentValue
                    if not (low <= now <= high) or low >= high:
                        fail("%s: value %s outside %s ... %s" % (where, now, low, high))
                except NotImplementedError:
                    fail("%s: a slider without a value" % where)
        except Exception as error:  # a node that went away while it was read
            print("a11y: note: %s while reading %s" % (error, " / ".join(path)))
    totals["operable"] += operable
    totals["named"] += named
    print("a11y: %-24s %3d operable controls, %3d named" % (title, operable, named), flush=True)


def texts(window):
    return [acc.name for acc, _ in walk(window)
            if acc.getRole() in (pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL) and showing(acc)]


class PopupWatcher:
    """Popup menus are no children of the application: a screen reader learns of them from the
    event that they show. This keeps the popup menus that showed since it was made."""

    def __init__(self):
        self.popups = []
        self.listener = Atspi.EventListener.new(self._event)
        self.listener.register("object:state-changed:showing")

    def _event(self, event):
        try:
            if event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_POPUP_MENU:
                self.popups.append(event.source)
        except Exception:
            pass

    def wait(self, limit):
        context = GLib.MainContext.default()
        end = time.monotonic() + limit
        while not self.popups and time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.02)
        self.listener.deregister("object:state-changed:showing")
        return self.popups[-1] if self.popups else None


def choose_function(app, main_window, button_name, entry, title):
    """Opens the function menu of a key button, chooses entry and checks the dialog it opens."""
    button = find(main_window, pyatspi.ROLE_PUSH_BUTTON, button_name)
    if not button:
        fail("no key button %r" % button_name)
        return
    watcher = PopupWatcher()
    do_action(button, "Press")
    menu = watcher.wait(10)
    if not menu:
        fail("the function menu of %s did not open through its action" % button_name)
        return
    check_window(menu, "function menu")
    item = find(menu, pyatspi.ROLE_MENU_ITEM, entry)
    if not item:
        fail("the function menu has no item %r" % entry)
        return
    do_action(item, "Press")
    dialog = wait_for(lambda: window_named(app, title), 10)
    if not dialog:
        fail("choosing %r did not open the %r dialog" % (entry, title))
        return
    check_window(dialog, "dialog " + entry)
    cancel = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
    if cancel and do_action(cancel, "Press"):
        if not wait_for(lambda: not window_named(app, title), 10):
            fail("Cancel through its action did not close the %r dialog" % title)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    args = parser.parse_args()

    app = wait_for(lambda: find_app(args.pid), 20, 0.2)
    if not app:
        fail("the program did not appear on the accessibility bus")
        return 1
    main_window = wait_for(lambda: window_named(app, "Velmar"), 20, 0.1)
    if not main_window:
        fail("no main window in the accessibility tree (windows: %s)"
             % [label(w) for w in children(app)])
        return 1

    # --- every page, through its tab's action --------------------------------------------------
    tabs = [acc for acc, _ in walk(main_window)
            if acc.getRole() == pyatspi.ROLE_PAGE_TAB and showing(acc)]
    if len(tabs) != 4:
        fail("the main window shows %d page tabs, not 4: %s" % (len(tabs), [label(t) for t in tabs]))
    for tab in tabs:
        name = tab.name
        do_action(tab, "Toggle", "Press")
        if not wait_for(lambda: states(tab).contains(pyatspi.STATE_CHECKED), 5):
            fail("the tab %s did not become checked through its action" % name)
        check_window(main_window, "page " + name)

    # --- a page's controls change through their actions ----------------------------------------
    dpi_tab = next((t for t in tabs if "DPI" in t.name), None)
    if dpi_tab:
        do_action(dpi_tab, "Toggle", "Press")
        slider = wait_for(lambda: find(main_window, pyatspi.ROLE_SLIDER), 5)
        if not slider:
            fail("the DPI page shows no slider after its tab's action")
        else:
            value = slider.queryValue()
            before = value.currentValue
            do_action(slider, "Increase", "Decrease")
            after = wait_for(lambda: fresh(slider).queryValue().currentValue != before
                             and fresh(slider).queryValue().currentValue, 5)
            if not after:
                fail("the slider %s stayed at %s after Increase" % (slider.name, before))
            else:
                print("a11y: Increase on %r: %s -> %s" % (slider.name, before, after), flush=True)
        check = find(main_window, pyatspi.ROLE_CHECK_BOX)
        if check:
            was = states(check).contains(pyatspi.STATE_CHECKED)
            do_action(check, "Toggle", "Press")
            if not wait_for(lambda: states(check).contains(pyatspi.STATE_CHECKED) != was, 5):
                fail("the check box %s did not change through Toggle" % check.name)
            do_action(check, "Toggle", "Press")  # and back
            wait_for(lambda: states(check).contains(pyatspi.STATE_CHECKED) == was, 5)

    # --- a question: the message dialog and its text -------------------------------------------
    restore = find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Restore")
    if not restore:
        fail("no Restore button")
    else:
        do_action(restore, "Press")
        dialog = wait_for(lambda: window_named(app, "Tips"), 10)
        if not dialog:
            fail("Restore's question did not open")
        else:
            question = "Restore the default settings of this profile?"
            if question not in texts(dialog) and dialog.description != question:
                fail("the question dialog does not expose its question (texts %s, description %r)"
                     % (texts(dialog), dialog.description))
            check_window(dialog, "question")
            cancel = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
            if cancel and do_action(cancel, "Press"):
                if not wait_for(lambda: not window_named(app, "Tips"), 10):
                    fail("Cancel through its action did not close the question")

    # --- the function menu of a key button, and the dialogs two of its entries open ----------
    buttons_tab = next((t for t in tabs if t.name == "Buttons"), None)
    if buttons_tab:
        do_action(buttons_tab, "Toggle", "Press")
        wait_for(lambda: states(buttons_tab).contains(pyatspi.STATE_CHECKED), 5)
        for entry, title in (("Fire key", "Fire key"), ("Key combination", "Tips")):
            choose_function(app, main_window, "Button 2", entry, title)

    print("a11y: %d of %d operable controls named (%d of %d different ones)"
          % (totals["named"], totals["operable"], len(seen_named), len(seen)))
    if failures:
        print("a11y: %d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
