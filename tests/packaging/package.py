"""What the packaging tests share: the .deb that tools/package.sh built, and the names it installs."""

import glob
import os
import subprocess

APP_ID = "com.zentrova.Zentrova"
MENU_ENTRY = f"/usr/share/applications/{APP_ID}.desktop"
AUTOSTART_ENTRY = f"/etc/xdg/autostart/{APP_ID}.desktop"
METAINFO = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
MANUAL_PAGE = "/usr/share/man/man1/zentrova.1.gz"
TMPFILES = "/usr/lib/tmpfiles.d/zentrova.conf"
SPOOL_TOP = "/var/spool/zentrova2"


def package_path():
    """The one zentrova_*.deb in ZENTROVA_PACKAGE_DIR (the package_build test makes it)."""
    folder = os.environ.get("ZENTROVA_PACKAGE_DIR", "")
    found = glob.glob(os.path.join(folder, "zentrova_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one zentrova_*.deb in ZENTROVA_PACKAGE_DIR={folder!r}, found {found}")
    return found[0]


def desktop_entry(path):
    """The [Desktop Entry] group of a desktop file as a dict."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


def run(*command, **kwargs):
    """Runs a command, returns its CompletedProcess with text output (standard error apart)."""
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)
