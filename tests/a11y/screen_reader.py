#!/usr/bin/python3
"""What a screen reader finds of the running program, through the real
accessibility bus (at-spi2, the GTK 2 bridge), as pyatspi lists it.

usage: screen_reader.py CUE_DIR
Waits for the program's main window, checks every control's role, name and
state, then touches CUE_DIR/window; waits for the message box the program
then shows, checks it is read with its text, and touches CUE_DIR/box.
Prints a line per check that failed and ends non-zero if one did.
"""
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvinet_test import check, finish, message, wait_until  # noqa: E402

cue = sys.argv[1]


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "korvinet":
            return app
    return None


def wait_for(predicate, timeout=20):
    return wait_until(predicate, timeout, 0.2)


def nodes():
    app = application()
    return [n for n, _ in walk(app)] if app else []


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def find(role, name=None):
    for n in nodes():
        if n.getRoleName() == role and (name is None or n.name == name):
            return n
    return None


frame = wait_for(lambda: find("frame"))
check(frame is not None, "the main window is on the accessibility bus")
if frame:
    check(frame.name.startswith("Korvinet | "), f"the window is named by its caption: {frame.name!r}")
    expected = [
        ("push button", "Активировать репозитории ОС", {"enabled", "sensitive", "focusable"}),
        ("push button", "Проверить и установить обновления ОС", set()),
        ("radio button", "Stable - обновить пакеты", {"enabled"}),
        ("radio button", "Frozen - зафиксировать пакеты:", {"enabled", "checked"}),
        ("combo box", "Frozen - зафиксировать пакеты:", {"enabled"}),
        ("image", "Активация репозиториев", set()),
        ("label", "Поддерево основных репозиториев:", set()),
        ("label", "Версия ОС: 1.8.3", set()),
        ("label", "Оперативное обновление: 1.8.3.2", set()),
        ("panel", "Поддерево основных репозиториев:", set()),
        ("separator", None, set()),
    ]
    for role, name, must in expected:
        node = find(role, name)
        if check(node is not None, f"a {role} named {name!r}"):
            missing = must - states(node)
            check(not missing, f"{role} {name!r} lacks {missing}")
    update = find("push button", "Проверить и установить обновления ОС")
    if update:
        check(not {"enabled", "sensitive"} & states(update),
              f"the disabled update button is announced as unavailable: {states(update)}")
    combo = find("combo box")
    if combo:
        labels = [t.name for r in combo.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        check(labels == ["Frozen - зафиксировать пакеты:"], f"the list is labelled by its radio button: {labels}")
    unnamed = [(n.getRoleName(), d) for n, d in walk(application())
               if n.getRoleName() in ("push button", "radio button", "combo box", "image", "label")
               and not n.name]
    check(not unnamed, f"every control has a name: {unnamed}")
open(os.path.join(cue, "window"), "w").close()

box = wait_for(lambda: find("alert"))
check(box is not None, "the message box is an alert on the bus")
if box:
    text = message("activated-and-refreshed", subtree="stable")
    said = [n.name for n, _ in walk(box) if n.getRoleName() == "label"]
    check(text in said or box.description == text, f"the box is read with its text: {said}, {box.description!r}")
open(os.path.join(cue, "box"), "w").close()
finish("screen reader")
