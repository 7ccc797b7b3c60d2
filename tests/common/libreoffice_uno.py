#!/usr/bin/python3
"""Drives LibreOffice through UNO, for the tests and the fixture scripts alike.

start_office(profile) starts a headless office listening on a pipe of this process and
returns it with its component context (None when it never answered); stop_office(proc,
desktop) ends it; pv(name, value) makes a PropertyValue; save_encrypted(src, dst,
password, profile) saves src as an .xls file encrypted with the password.

    /usr/bin/python3 tests/common/libreoffice_uno.py encrypt SRC DST PASSWORD PROFILE_DIR
"""
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def start_office(profile):
    pipe = "tarselx%d" % os.getpid()
    proc = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                             "--invisible", "--accept=pipe,name=%s;urp;" % pipe],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for i in range(600):
        try:
            return proc, resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            time.sleep(0.1)
    return proc, None


def stop_office(proc, desktop, timeout=60):
    """Ends the office start_office started: it never outlives the script."""
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        proc.wait(timeout=timeout)
    except Exception:
        proc.kill()


def pv(n, v):
    p = PropertyValue()
    p.Name = n
    p.Value = v
    return p


def save_encrypted(src, dst, password, profile):
    proc, ctx = start_office(profile)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0,
                                       (pv("Hidden", True),))
    doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(dst)),
                   (pv("FilterName", "MS Excel 97"), pv("Password", password)))
    doc.close(True)
    stop_office(proc, desktop)


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] != "encrypt":
        sys.exit(__doc__)
    save_encrypted(*sys.argv[2:6])
