#!/usr/bin/python3
# Runs an installed browser and finds its windows through its accessibility interface (AT-SPI): the
# browser and the helper service it starts from its folder must come up; then it
# opens the settings page from the main menu (pointer and keys through xdotool), checks that the
# default-browser section offers "设为默认", clicks it, and asks the desktop for the default browser.
# Run by install-check.sh.
import os
import subprocess
import sys
import time

import pyatspi

DEADLINE = int(os.environ.get("KV_DEADLINE", "120"))  # seconds for each wait; the machine may be loaded


def log(text):
    print(text, flush=True)


def wait_for(what, probe):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    raise SystemExit("FAIL: no " + what)


def nodes(root, depth=0):
    if root is None or depth > 40:
        return
    yield root
    try:
        children = list(root)
    except Exception:
        return
    for child in children:
        yield from nodes(child, depth + 1)


def find(root, role, name=None, description=None, showing=True):
    for n in nodes(root):
        try:
            if n.getRoleName() != role:
                continue
            if name is not None and n.name != name:
                continue
            if description is not None and n.description != description:
                continue
            if showing and not n.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return n
        except Exception:
            continue
    return None


def click(node):
    # A real pointer click at the middle of the control, as the user makes it.
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    subprocess.run(["xdotool", "click", "1"], check=True)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name.lower() == "korvanta" and app.childCount:
            return app
    return None


MENU_BUTTON = "自定义及控制"


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", KORVANTA_LOG_STDOUT="1")
    logfile = open(os.path.join(os.environ["HOME"], "korvanta.log"), "w")
    browser = subprocess.Popen(sys.argv[1:], env=env, stdout=logfile, stderr=subprocess.STDOUT)
    try:
        app = wait_for("browser window", application)
        wait_for("main menu button", lambda: find(app, "push button", description=MENU_BUTTON))
        log("the installed browser runs")
        # The helper service it starts from its own folder, with its plugins from plugins/ there.
        wait_for("helper service", lambda: any(a is not None and a.name == "KorvantaHelperService"
                                               for a in pyatspi.Registry.getDesktop(0)))
        log("the installed helper service runs")
        # The settings page through the main menu: its popup is not on the accessibility bus, so
        # "设置" is chosen with the keys, counted from the menu's end (退出, 帮助, 更多工具, 截屏和录屏,
        # 清除缓存, 设置).
        window = wait_for("browser window id", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "新标签页"], capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], check=True)
        click(wait_for("main menu button", lambda: find(app, "push button", description=MENU_BUTTON)))
        time.sleep(1)  # the popup maps asynchronously and has no accessible object to wait on
        subprocess.run(["xdotool", "key", "--delay", "100"] + ["Up"] * 6 + ["Return"], check=True)
        button = wait_for("button 设为默认", lambda: find(app, "push button", name="设为默认"))
        wait_for("enabled button 设为默认", lambda: button.getState().contains(pyatspi.STATE_ENABLED))
        log("settings: the default-browser section offers 设为默认")
        click(button)
        answer = wait_for("default browser", lambda: subprocess.run(
            ["xdg-settings", "get", "default-web-browser"], capture_output=True, text=True).stdout.strip()
            == "korvanta.desktop" and "korvanta.desktop")
        log("xdg-settings get default-web-browser: " + answer)
        log("PASS")
    finally:
        browser.terminate()
        try:
            browser.wait(60)
        except subprocess.TimeoutExpired:
            browser.kill()
        logfile.close()


if __name__ == "__main__":
    main()
