# What a screen reader finds of karven-sim over AT-SPI: channel 13 a toggle with its level,
# (Qt 6.4's bridge gives a checkable button the push button role, pressed and checked while on),
# announced when a click flips it, a labelled channel described by its label, the clock buttons toggles, the command box an editable text.
# Run by screen_reader.sh with Debian's Python, where pyatspi lives.
import subprocess
import sys

import pyatspi
from gi.repository import GLib

failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def by_name(app, name):
    return next((n for n in walk(app) if n.name == name), None)


def states(node):
    return node.getState()


app = find_app(sys.argv[1])
check("the application is on the accessibility bus", app is not None)
if app is None:
    sys.exit(1)
window = app[0] if app.childCount else None
check("its window is named by its caption C=01110000",
      window is not None and window.name == "C=01110000")

# Channel 40 is labelled in the setups file that screen_reader.sh left for the program.
labelled = by_name(app, "Channel 40")
check("a labelled channel keeps its name", labelled is not None)
if labelled is not None:
    check("Channel 40's description is its label",
          labelled.description == "DUT power, rail 2")

channel = by_name(app, "Channel 13")
check("Channel 13 is in the tree", channel is not None)
if channel is not None:
    check("Channel 13 is a button", channel.getRole() == pyatspi.ROLE_PUSH_BUTTON)
    check("Channel 13 reads level 1", channel.description == "level 1")
    check("Channel 13 is pressed and checked at level 1",
          states(channel).contains(pyatspi.STATE_CHECKED)
          and states(channel).contains(pyatspi.STATE_PRESSED))
    extents = channel.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check("Channel 13 is 20 x 20 pixels", (extents.width, extents.height) == (20, 20))

    # A click on the indicator, as the operator gives it, is announced as a state change.
    announced = []

    def on_change(event):
        if event.source is not None and event.source.name == "Channel 13":
            announced.append(event.type)

    pyatspi.Registry.registerEventListener(on_change, "object:state-changed")
    x = extents.x + extents.width // 2
    y = extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=False)
    GLib.timeout_add(3000, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    check("the click is announced as a state change of Channel 13", len(announced) > 0)
    check("Channel 13 reads level 0 after the click", channel.description == "level 0")
    check("Channel 13 is neither pressed nor checked at level 0",
          not states(channel).contains(pyatspi.STATE_CHECKED)
          and not states(channel).contains(pyatspi.STATE_PRESSED))

clock = by_name(app, "Clock line A")
check("Clock line A is a button", clock is not None and clock.getRole() == pyatspi.ROLE_PUSH_BUTTON)
if clock is not None:
    check("Clock line A is up (its line high): not pressed",
          not states(clock).contains(pyatspi.STATE_PRESSED))

command = by_name(app, "Command")
check("Command is an editable text",
      command is not None and states(command).contains(pyatspi.STATE_EDITABLE))
if command is not None:
    check("Command has the focus", states(command).contains(pyatspi.STATE_FOCUSED))

sys.exit(1 if failures else 0)
