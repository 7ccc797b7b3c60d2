#!/usr/bin/python3
"""Starts LibreOffice (headless) for the tests, fixture scripts, benches and tools, one way
everywhere; tests/common/libreoffice.h is the same for the C++ tests.

Every start gets a profile folder of its own, so that starts can run in parallel: a copy of
the prepared profile the folder TARSELX_OFFICE_PROFILE names when there is one (the test
suite's set-up makes it with `prepare`), so that no start is an office's very first on the
machine, which is slower and where a start was seen to fail. A conversion succeeds only when
every output file exists (soffice exits with 0 having written nothing when it cannot
convert); a fast failure is tried once more with a fresh profile; a failure says how each
attempt ended, after how long, and what soffice printed. On a timeout the whole process
group is killed, soffice.bin with the launcher.

    /usr/bin/python3 tests/common/libreoffice.py convert FILTER OUTDIR SOURCE...
    /usr/bin/python3 tests/common/libreoffice.py prepare PROFILE_DIR
"""
import contextlib
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# A conversion that fails sooner than this (seconds) is taken for a start that went wrong.
FAST_FAILURE = 20


class OfficeFailure(RuntimeError):
    pass


@contextlib.contextmanager
def fresh_profile():
    """A profile folder of one start, removed afterwards."""
    folder = tempfile.mkdtemp(prefix="tarselx-office-")
    try:
        prepared = os.environ.get("TARSELX_OFFICE_PROFILE", "")
        if prepared and os.path.isdir(prepared):
            shutil.copytree(prepared, folder, dirs_exist_ok=True, symlinks=True)
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def profile_argument(folder):
    """-env:UserInstallation wants a URL: the path's characters escaped as a URL needs."""
    return "-env:UserInstallation=" + pathlib.Path(folder).resolve().as_uri()


def start(arguments, folder, **popen):
    """Starts soffice with the profile `folder` as the leader of a process group of its own;
    a SIGTERM to this script then ends it through SystemExit, so that the office it started
    is stopped on the way out."""
    if threading.current_thread() is threading.main_thread() and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    # An office killed on its timeout leaves its temporary files: they go with the profile.
    temporary = os.path.join(folder, "tmp")
    os.makedirs(temporary, exist_ok=True)
    return subprocess.Popen(["soffice", profile_argument(folder), "--headless", "--norestore"] + arguments,
                            start_new_session=True, env=dict(os.environ, TMPDIR=temporary), **popen)


def end_group(proc):
    """Kills what is left of the process group `proc` leads (soffice.bin too) and reaps it."""
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()


def run(proc, timeout):
    """Waits for `proc` at most `timeout` seconds: its exit code (None when it timed out and
    its group was killed), stdout and stderr."""
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        end_group(proc)
        out, err = proc.communicate()
        return None, out, err
    finally:
        end_group(proc)


def report(arguments, returncode, elapsed, out, err):
    if returncode is None:
        ended = "timed out, its process group killed"
    elif returncode < 0:
        ended = "ended by signal %d" % -returncode
    else:
        ended = "exit code %d" % returncode
    return "soffice %s: %s after %.1f s\nstdout: %s\nstderr: %s" % (
        " ".join(arguments), ended, elapsed, (out or b"").decode(errors="replace").strip(),
        (err or b"").decode(errors="replace").strip())


def output_of(source, outdir, filt):
    """The file soffice --convert-to `filt` writes for `source` into `outdir`."""
    return os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + "." + filt.split(":")[0])


def convert(sources, outdir, filt, timeout=600):
    """Converts `sources` into `outdir` with one office start; `filt` as for --convert-to
    ("xlsx", "pdf", "xls:MS Excel 97"). Returns the outputs in the order of the sources;
    raises OfficeFailure with everything soffice said when one is missing."""
    os.makedirs(outdir, exist_ok=True)
    outputs = [output_of(s, outdir, filt) for s in sources]
    arguments = ["--convert-to", filt, "--outdir", outdir] + list(sources)
    failures = []
    for attempt in (1, 2):
        with fresh_profile() as folder:
            began = time.monotonic()
            returncode, out, err = run(start(arguments, folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE),
                                       timeout)
            elapsed = time.monotonic() - began
        missing = [o for o in outputs if not os.path.isfile(o)]
        if returncode == 0 and not missing:
            if failures:
                print("LibreOffice succeeded on a second attempt; the first:\n" + failures[0], file=sys.stderr)
            return outputs
        failures.append("attempt %d: %s%s" % (attempt, report(arguments, returncode, elapsed, out, err),
                                               "\nwrote no " + ", ".join(missing) if missing else ""))
        if returncode is None or elapsed >= FAST_FAILURE:
            break
    raise OfficeFailure("\n".join(failures))


def prepare(target):
    """Makes the profile every later start copies: one conversion with a new profile, which
    is then moved to `target` whole (a profile half made is never seen there)."""
    parent = os.path.dirname(os.path.abspath(target))
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix="office-profile-", dir=parent)
    try:
        source = os.path.join(work, "first.csv")
        with open(source, "w", encoding="utf-8") as f:
            f.write("1,2\n3,=A1+B1\n")
        os.environ.pop("TARSELX_OFFICE_PROFILE", None)
        folder = os.path.join(work, "profile")
        arguments = ["--convert-to", "xlsx", "--outdir", work, source]
        for attempt in (1, 2):
            shutil.rmtree(folder, ignore_errors=True)
            began = time.monotonic()
            returncode, out, err = run(start(arguments, folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE), 300)
            if returncode == 0 and os.path.isfile(os.path.join(work, "first.xlsx")):
                break
            if attempt == 2:
                raise OfficeFailure(report(arguments, returncode, time.monotonic() - began, out, err))
        shutil.rmtree(target, ignore_errors=True)
        shutil.rmtree(os.path.join(folder, "tmp"), ignore_errors=True)
        os.rename(folder, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "convert":
        try:
            convert(sys.argv[4:], sys.argv[3], sys.argv[2])
        except OfficeFailure as e:
            sys.exit(str(e))
    elif len(sys.argv) == 3 and sys.argv[1] == "prepare":
        prepare(sys.argv[2])
    else:
        sys.exit(__doc__)
