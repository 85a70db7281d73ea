"""What the end-to-end tests share: the program under test, the texts it
prints, the example script and its page, and a folder to run it in.

Each test file is run as

    <concern>_test.py BINARY SOURCE_DIR [EMULATOR ...]

The expected console texts are written here in plain Japanese and encoded to
Shift-JIS (code page 932) with CR LF line ends, so they check the program's
escaped bytes from the outside.
"""
import atexit
import collections
import contextlib
import os
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

if sys.platform != "win32":
    import fcntl
    import pty
    import termios

BINARY = os.path.abspath(sys.argv[1])
SOURCE = Path(sys.argv[2])
EMULATOR = sys.argv[3:]
LINUX = sys.platform.startswith("linux") and not EMULATOR
WINE = bool(EMULATOR)
# Root can become another user, to whom permissions apply, and mount file systems.
ROOT = LINUX and os.geteuid() == 0
NOBODY = 65534
# A sanitized program reserves far more address space than any limit a test sets.
SANITIZED = os.environ.get("TALETAB_SANITIZED") in ("address", "thread")
# ThreadSanitizer holds a signal back until the call it arrives in returns, and
# a read from a FIFO that never ends does not return: signals go untested there.
SIGNALS_REACH_A_READ = not os.environ.get("TALETAB_SANITIZED") == "thread"

if ROOT:
    # Some runs are as another user, who may not reach the build folder: they run a copy anyone may run.
    _reachable = tempfile.mkdtemp(prefix="taletab-binary-")
    atexit.register(shutil.rmtree, _reachable, ignore_errors=True)
    os.chmod(_reachable, 0o755)
    BINARY = shutil.copy2(BINARY, _reachable)


def sjis(text):
    return text.replace("\n", "\r\n").encode("cp932")


def message(template, name):
    """A console message with a file name (as typed, or as bytes) in its slot."""
    before, after = template.split("%s")
    return sjis(before) + os.fsencode(name) + sjis(after)


def typed(name):
    """A Japanese file name as a user gives it here. On Linux names are bytes,
    and a Japanese user's are Shift-JIS; wine reads Linux names as UTF-8 and
    hands the Windows program Unicode, which it shows in Shift-JIS too."""
    return name.encode("cp932") if LINUX else name


BANNER = sjis(
    "\n\x1b[37;40m脚本データ → ＨＴＭＬ　変換ソフト　"
    "\x1b[33mぺるもあ ver 1.03\n"
    "\t\t\t\t\t\x1b[34mFree software under the MIT License.\n\n"
    "\x1b[37m"
)
USAGE = sjis(
    "\x1b[37;40m"
    "\tよいこのただしい利用法\n"
    "\t\tTaletab.exe [Filename1] [Filename2]\n\n"
    "\t\t\t[Filename1]…変換前のファイル名を指定\n"
    "\t\t\t\t※当然「ぺるもあ」互換ファイルである事！\n\n"
    "\t\t\t[Filename2]…変換後の書込み先のファイルを指定\n"
)
NO_FILE_NAME = sjis("\x1b[30;41mファイル名を指定してください。\n")
SCRIPT_MISSING = "\x1b[30;41m脚本ファイル”%s”が存在しません。\n"
NO_PAGE_NAME = sjis("\x1b[30;41m変換先のファイル名が指定されていません。\n")
DEFAULT_PAGE = "\x1b[37;40mしょうがないので”%s”上へ書込みます。\n"
PAGE_IS_SCRIPT = "\x1b[30;41m変換先のファイル”%s”は脚本ファイルそのものです。\n"
PAGE_NOT_CREATED = "\x1b[30;41m変換先のファイル”%s”を作成できません。\n"
PAGE_WRITE_FAILED = "\x1b[30;41m変換先のファイル”%s”への書込みに失敗しました。\n"
PAGE_NOT_HTML = "\x1b[30;41m変換先のファイル”%s”はＨＴＭＬファイルではないので上書きしません。\n"
SCRIPT_READ_FAILED = "\x1b[30;41m脚本ファイル”%s”の読込みに失敗しました。\n"
SCRIPT_IS_FOLDER = "\x1b[30;41m”%s”はフォルダーです。\n"
DONE = sjis("正常に完了しました。\n\n")
UNREADABLE = "\x1b[37;40m読めない文字が%s個ありました。\n"
PAGE_BUSY = "\x1b[37;40m変換先のファイル”%s”を他のプログラムが使っています。しばらく待ちます。\n"
# The line after a page's failure that says why, where the cause is one a user meets.
DISK_FULL = sjis("\x1b[30;41mディスクに空きがありません。\n")
NO_PERMISSION = sjis("\x1b[30;41m書込みが許可されていません。\n")
READ_ONLY = sjis("\x1b[30;41m読込み専用のディスクです。\n")
NAME_TOO_LONG = sjis("\x1b[30;41mファイル名が長すぎます。\n")
IN_USE = sjis("\x1b[30;41m他のプログラムが使用中です。\n")
DOUBTFUL = "\x1b[37;40m文字コードは%sと判断して読みましたが、違うかもしれません。\n"
DEFAULTED = NO_PAGE_NAME + message(DEFAULT_PAGE, "permoa.htm")

SCRIPT = (SOURCE / "examples" / "scene.txt").read_bytes()
# A page the author has edited since it was made: its bytes must survive every failure.
OLD_PAGE = b"<!DOCTYPE html>\r\n<html><body>the author's edited page</body></html>\r\n"
# Longer than the new page: none of its bytes may outlast a copy into it.
LONG_OLD_PAGE = OLD_PAGE + b"<!-- " + b"-" * 4000 + b" -->\r\n"
SCENE_PAGE = (SOURCE / "tests" / "data" / "scene.htm").read_bytes()


def page_titled(title):
    """The example script's page, as written under the given name (text or bytes)."""
    return SCENE_PAGE.replace(b"<title>scene.htm</title>", b"<title>" + os.fsencode(title) + b"</title>")


def as_nobody():
    """Runs the program as an ordinary user: permissions do not hold for root."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def leftovers(folder):
    """Temporary files of the program's below a folder."""
    return sorted(str(p) for p in Path(folder).rglob(".taletab-*"))


def has_loader(binary):
    """Whether a Linux program is linked dynamically: its loader makes system calls of its own before main."""
    with open(binary, "rb") as program:
        header = program.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return True
        offset, = struct.unpack_from("<Q", header, 0x20)
        size, count = struct.unpack_from("<HH", header, 0x36)
        program.seek(offset)
        table = program.read(size * count)
    return any(struct.unpack_from("<I", table, i * size)[0] == 3 for i in range(count))  # PT_INTERP


STATIC = LINUX and not has_loader(BINARY)


def needs_root(what):
    """Skips a test that only root can run, saying so and what it does as root."""
    return unittest.skipUnless(ROOT, f"needs root: {what}")


def limited_address_space(size):
    """To run before the program: leaves it `size` bytes of address space."""
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (size, size))


class ScriptFolder(unittest.TestCase):
    """A fresh temporary folder for each test, and the program run in it."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = Path(self.folder.name)
        self.addCleanup(self.folder.cleanup)

    def put(self, name, data=SCRIPT):
        (self.dir / name).write_bytes(data)

    def files(self):
        """Every file below the folder, with its bytes."""
        return {
            str(p.relative_to(self.dir)).replace(os.sep, "/"): p.read_bytes()
            for p in sorted(self.dir.rglob("*"))
            if p.is_file() and not p.is_symlink()
        }

    def run_taletab(self, *args, stdin=None, before=None, env=None):
        result = subprocess.run(
            EMULATOR + [BINARY, *args], cwd=self.dir, input=stdin, capture_output=True, timeout=60,
            preexec_fn=before, env=env,
        )
        self.assertEqual(result.stderr, b"", "nothing goes to standard error")
        return result.returncode, result.stdout

    def expect(self, args, status, stdout, files, stdin=None, before=None, env=None):
        got_status, got_stdout = self.run_taletab(*args, stdin=stdin, before=before, env=env)
        self.assertEqual(got_stdout, stdout)
        self.assertEqual(got_status, status)
        self.assertEqual(self.files(), files)

    def scratch_folder(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        os.chmod(folder.name, 0o1777)
        return folder.name

    # Folders, runs held midway and file systems of their own, for the replacing and fault tests

    def fresh_directory(self, owner=None):
        """Empties the test's directory and gives it to `owner` (a root run's), if given."""
        for name in os.listdir(self.dir):
            path = self.dir / name
            if path.is_dir() and not path.is_symlink():
                shutil.rmtree(path)
            else:
                path.unlink()
        if owner is not None:
            os.chown(self.dir, owner, owner)
        os.chmod(self.dir, 0o755)

    @contextlib.contextmanager
    def held_run(self, page, before=None, env=None):
        """Runs the program on a FIFO script that goes on until the block
        ends, and yields the process once its temporary file exists in the
        test's directory; the status and output are then in self.outcome."""
        fifo = self.dir / "script.fifo"
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
        writer = os.open(fifo, os.O_RDWR)  # held open: the program waits for the rest of the script
        process = None
        try:
            os.write(writer, SCRIPT)
            process = subprocess.Popen([BINARY, "script.fifo", page], cwd=self.dir, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, preexec_fn=before, env=env)
            for _ in range(1000):
                if leftovers(self.dir) or process.poll() is not None:
                    break
                time.sleep(0.01)
            self.assertNotEqual(leftovers(self.dir), [], "the temporary file was made")
            yield process
        finally:
            os.close(writer)
            if process:
                stdout, stderr = process.communicate(timeout=60)
                self.outcome = (process.returncode, stdout, stderr)
            os.remove(fifo)

    SECRET = b"root's own\n"

    def root_only_file(self):
        """A file only root may read or write, outside the test's directory, holding SECRET."""
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        secret = Path(directory.name) / "secret"
        secret.write_bytes(self.SECRET)
        os.chmod(secret, 0o600)
        return secret

    def mount_small(self, name, options):
        """Mounts a tmpfs below the test's directory, or skips the test."""
        mount_point = self.dir / name
        mount_point.mkdir()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", mount_point],
                          capture_output=True).returncode != 0:
            self.skipTest("mount is not permitted here")
        self.addCleanup(subprocess.run, ["umount", mount_point], check=True)
        return mount_point

    def end_by_signal(self, page, signal_number):
        """Runs the program on a FIFO script that never ends, sends the signal
        once the temporary file exists; returns the status and output."""
        fifo = self.dir / "script.fifo"
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)  # held open: the program waits for the rest of the script
        try:
            os.write(writer, SCRIPT)
            process = subprocess.Popen(
                EMULATOR + [BINARY, "script.fifo", page], cwd=self.dir, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
            for _ in range(1000):
                if leftovers(self.dir) or process.poll() is not None:
                    break
                time.sleep(0.01)
            self.assertNotEqual(leftovers(self.dir), [], "the temporary file was made")
            process.send_signal(signal_number)
            stdout, stderr = process.communicate(timeout=60)
        finally:
            os.close(writer)
            os.remove(fifo)
        self.assertEqual(stderr, b"")
        return process.returncode, stdout


def main():
    """Runs the calling file's tests, then counts the cases left out by reason:
    those that need root, say, when an ordinary user runs them."""
    outcome = unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2, exit=False).result
    reasons = collections.Counter(reason for _, reason in outcome.skipped)
    for reason, count in sorted(reasons.items()):
        print(f"skipped {count}: {reason}", file=sys.stderr)
    sys.exit(0 if outcome.wasSuccessful() else 1)
