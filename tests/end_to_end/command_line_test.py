"""The command line: what a run is given and what it says, the file names it
shows, and its texts on a terminal."""
from support import *  # noqa: F401,F403 (the shared texts, helpers and folder)


class CommandLine(ScriptFolder):
    """Names given, missing or refused, and the conversions they lead to."""

    # Failures before any page is touched

    def test_no_file_name(self):
        self.expect([], 1, BANNER + NO_FILE_NAME + USAGE, {})

    def test_script_not_opened(self):
        os.mkdir(self.dir / "folder")
        for args, name in [
            (["missing.txt"], "missing.txt"),
            (["missing.txt", "page.htm"], "missing.txt"),
        ]:
            with self.subTest(args=args):
                self.expect(args, 2, BANNER + message(SCRIPT_MISSING, name) + USAGE, {})
        # The same message and status, and a line that says what the name is.
        for args in [["folder"], ["folder", "page.htm"]]:
            with self.subTest(args=args):
                self.expect(args, 2, BANNER + message(SCRIPT_MISSING, "folder") + message(SCRIPT_IS_FOLDER, "folder")
                            + USAGE, {})

    def test_help_is_the_usage_screen(self):
        for option in ["/?", "-h", "--help"]:
            with self.subTest(option):
                self.expect([option], 0, BANNER + USAGE, {})
        # Beside another name it is a file name as any other.
        self.put("scene.txt")
        self.expect(["scene.txt", "-h"], 0, BANNER + DONE, {"scene.txt": SCRIPT, "-h": page_titled("-h")})

    # Conversions

    def test_one_name_writes_the_default_page(self):
        self.put("scene.txt")
        self.expect(["scene.txt"], 0, BANNER + DEFAULTED + DONE,
                    {"scene.txt": SCRIPT, "permoa.htm": page_titled("permoa.htm")})

    def test_two_names_write_the_named_page_titled_as_typed(self):
        self.put("scene.txt")
        os.mkdir(self.dir / "out")
        self.expect(["scene.txt", "out/scene.htm"], 0, BANNER + DONE,
                    {"scene.txt": SCRIPT, "out/scene.htm": page_titled("out/scene.htm")})

    def test_more_than_two_names_act_like_one(self):
        self.put("scene.txt")
        self.expect(["scene.txt", "a.htm", "b.htm"], 0, BANNER + DEFAULTED + DONE,
                    {"scene.txt": SCRIPT, "permoa.htm": page_titled("permoa.htm")})

    def test_an_existing_page_is_replaced(self):
        self.put("scene.txt")
        self.put("page.htm", b"<html>" + b"an older, longer page that must not survive in part" * 100)
        self.expect(["scene.txt", "page.htm"], 0, BANNER + DONE,
                    {"scene.txt": SCRIPT, "page.htm": page_titled("page.htm")})

    def test_empty_script_gives_an_empty_table(self):
        self.put("empty.txt", b"")
        self.run_taletab("empty.txt")
        self.assertEqual(self.files()["permoa.htm"], (SOURCE / "tests" / "data" / "empty_page.htm").read_bytes())

    @unittest.skipUnless(LINUX, "reads /dev/stdin")
    def test_script_from_a_pipe(self):
        self.expect(["/dev/stdin", "page.htm"], 0, BANNER + DONE, {"page.htm": page_titled("page.htm")},
                    stdin=SCRIPT)

    def test_japanese_file_names(self):
        script, page = typed("表紙.txt"), typed("表紙.htm")
        with open(os.path.join(os.fsencode(self.dir), os.fsencode(script)), "wb") as file:
            file.write(SCRIPT)
        self.assertEqual(self.run_taletab(script, page), (0, BANNER + DONE))
        with open(os.path.join(os.fsencode(self.dir), os.fsencode(page)), "rb") as file:
            self.assertEqual(file.read(), page_titled("表紙.htm".encode("cp932")))
        self.assertEqual(self.run_taletab(typed("無い.txt")),
                         (2, BANNER + message(SCRIPT_MISSING, "無い.txt".encode("cp932")) + USAGE))


class FileNamesShown(unittest.TestCase):
    """A file name in the console texts and the page title: Unicode names
    (UTF-8 on Linux, the command line's UTF-16 on Windows) in Shift-JIS,
    a character without a Shift-JIS form as "?" in the texts and as a
    character reference in the title; other bytes as typed. The file is
    written under the name as typed."""

    # label, name as typed (bytes: Linux only), shown in the console texts, in the title
    NAMES = [
        ("ASCII", "scene.htm", b"scene.htm", b"scene.htm"),
        ("Japanese", "台本.htm", "台本.htm".encode("cp932"), "台本.htm".encode("cp932")),
        ("Japanese in Shift-JIS bytes", "台本.htm".encode("cp932"), "台本.htm".encode("cp932"),
         "台本.htm".encode("cp932")),
        ("an emoji", "顔😀.htm", "顔?.htm".encode("cp932"), "顔&#x1F600;.htm".encode("cp932")),
        ("A with diaeresis", "Ä.htm", b"?.htm", b"&#xC4;.htm"),
        ("JIS-style wave dash", "〜.htm", "～.htm".encode("cp932"), "～.htm".encode("cp932")),
    ]

    def run_in(self, folder, *args):
        result = subprocess.run(EMULATOR + [BINARY, *args], cwd=folder, capture_output=True, timeout=60)
        return result.returncode, result.stdout

    def test_messages_and_page_title(self):
        for label, typed, shown, title in self.NAMES:
            if isinstance(typed, bytes) and not LINUX:
                continue  # wine hands a Windows program only names that are UTF-8 on Linux
            typed = os.fsencode(typed)
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                self.assertEqual(self.run_in(folder, typed), (2, BANNER + message(SCRIPT_MISSING, shown) + USAGE))
                (Path(folder) / "scene.txt").write_bytes(SCRIPT)
                self.assertEqual(self.run_in(folder, b"scene.txt", b"missing/" + typed),
                                 (3, BANNER + message(PAGE_NOT_CREATED, b"missing/" + shown)))
                self.assertEqual(self.run_in(folder, b"scene.txt", typed), (0, BANNER + DONE))
                with open(os.path.join(os.fsencode(folder), typed), "rb") as page:
                    self.assertEqual(page.read(), page_titled(title))


def utf8(shift_jis):
    """The same console text as a UTF-8 terminal gets it."""
    return shift_jis.decode("cp932").encode("utf-8")


def utf8_message(template, name):
    return template.replace("%s", name).replace("\n", "\r\n").encode("utf-8")


@unittest.skipUnless(LINUX, "needs a pseudo-terminal")
class OnATerminal(unittest.TestCase):
    """Standard output a terminal: the texts in UTF-8 where the locale's
    character set is UTF-8, else in Shift-JIS; either way the colours are
    reset at the end. The terminal passes bytes through unprocessed, so
    what it reads is exactly what the program wrote."""

    RESET = b"\x1b[0m"
    UTF8 = {"LANG": "C.UTF-8"}

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        (Path(self.folder.name) / "scene.txt").write_bytes(SCRIPT)

    def on_terminal(self, args, locale, while_running=lambda process: None):
        """Runs taletab with standard output on a new pseudo-terminal and the
        locale variables given; its status and every byte the terminal got."""
        env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "LANG")}
        env.update(locale)
        controller, terminal = pty.openpty()
        attributes = termios.tcgetattr(terminal)
        attributes[1] &= ~termios.OPOST
        termios.tcsetattr(terminal, termios.TCSANOW, attributes)
        with subprocess.Popen([BINARY, *args], cwd=self.folder.name, env=env, stdin=subprocess.DEVNULL,
                              stdout=terminal, stderr=subprocess.PIPE) as process:
            os.close(terminal)
            while_running(process)
            shown = b""
            # Once the program, the terminal's last user, has closed it, reading fails (EIO).
            while select.select([controller], [], [], 60)[0]:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            os.close(controller)
            self.assertEqual(process.stderr.read(), b"", "nothing goes to standard error")
            return process.wait(timeout=60), shown

    def test_utf8_terminal(self):
        missing = "無い😀.txt"
        for label, args, expected in [
            ("success", [b"scene.txt", "台本.htm".encode()], (0, utf8(BANNER + DONE))),
            ("default page", [b"scene.txt"], (0, utf8(BANNER + DEFAULTED + DONE))),
            ("missing script, named as typed", [missing.encode()],
             (2, utf8(BANNER) + utf8_message(SCRIPT_MISSING, missing) + utf8(USAGE))),
            ("a Shift-JIS name read as Shift-JIS", ["無い.txt".encode("cp932")],
             (2, utf8(BANNER) + utf8_message(SCRIPT_MISSING, "無い.txt") + utf8(USAGE))),
            ("usage screen", [], (1, utf8(BANNER + NO_FILE_NAME + USAGE))),
            ("page not created", [b"scene.txt", b"missing/page.htm"],
             (3, utf8(BANNER) + utf8_message(PAGE_NOT_CREATED, "missing/page.htm"))),
            ("page not written", [b"scene.txt", b"/dev/full"],
             (4, utf8(BANNER) + utf8_message(PAGE_WRITE_FAILED, "/dev/full") + utf8(DISK_FULL))),
        ]:
            with self.subTest(label):
                status, shown = expected
                self.assertEqual(self.on_terminal(args, self.UTF8), (status, shown + self.RESET))

    @unittest.skipUnless(SIGNALS_REACH_A_READ, "ThreadSanitizer holds signals during a blocked read")
    def test_a_run_ended_by_a_signal_resets_the_colours_too(self):
        folder = Path(self.folder.name)
        os.mkfifo(folder / "script.fifo")
        writer = os.open(folder / "script.fifo", os.O_RDWR)  # held open: the run waits for more script
        self.addCleanup(os.close, writer)
        os.write(writer, SCRIPT)

        def signal_once_converting(process):
            for _ in range(1000):
                if leftovers(folder) or process.poll() is not None:
                    break
                time.sleep(0.01)
            process.send_signal(signal.SIGINT)

        self.assertEqual(self.on_terminal([b"script.fifo", b"page.htm"], self.UTF8, signal_once_converting),
                         (-signal.SIGINT, utf8(BANNER) + self.RESET))
        self.assertEqual(sorted(os.listdir(folder)), ["scene.txt", "script.fifo"])

    def test_other_terminals_get_shift_jis(self):
        self.assertEqual(self.on_terminal([b"scene.txt", b"page.htm"], {"LC_ALL": "C"}),
                         (0, BANNER + DONE + self.RESET))
        self.assertEqual(self.on_terminal(["無い😀.txt".encode()], {"LC_ALL": "C"}),
                         (2, BANNER + message(SCRIPT_MISSING, "無い?.txt".encode("cp932")) + USAGE + self.RESET))

    def test_locale_variables_in_the_c_librarys_order(self):
        for locale, is_utf8 in [
            ({"LANG": "ja_JP.UTF-8"}, True),  # not installed here: the name tells all the same
            ({"LC_CTYPE": "en_US.utf8"}, True),
            ({"LC_ALL": "de_DE.UTF-8@euro"}, True),
            ({}, False),
            ({"LANG": "ja_JP.eucJP"}, False),
            ({"LANG": "ja_JP"}, False),
            ({"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}, False),
            ({"LC_CTYPE": "ja_JP.SJIS", "LANG": "C.UTF-8"}, False),
            ({"LC_ALL": "", "LC_CTYPE": "ja_JP.UTF-8", "LANG": "C"}, True),  # empty counts as unset
        ]:
            with self.subTest(locale=locale):
                shown = BANNER + NO_FILE_NAME + USAGE
                self.assertEqual(self.on_terminal([], locale), (1, (utf8(shown) if is_utf8 else shown) + self.RESET))

    def test_a_names_control_characters_are_shown_escaped(self):
        # Would retitle the window, clear the screen and the line, then paint a success over the refusal.
        hostile = "\x1b]0;owned\x07\x1b[2J\x1b[2K\r正常に完了しました。"
        escaped = "\\x1b]0;owned\\x07\\x1b[2J\\x1b[2K\\x0d正常に完了しました。"
        c1 = "\x9b2J\x85.htm"  # CSI and NEL, in UTF-8
        shift_jis = {"LC_ALL": "C"}
        for label, args, locale, expected in [
            ("a missing script, UTF-8", [hostile.encode()], self.UTF8,
             (2, utf8(BANNER) + utf8_message(SCRIPT_MISSING, escaped) + utf8(USAGE))),
            ("a missing script typed in Shift-JIS, UTF-8", [hostile.encode("cp932")], self.UTF8,
             (2, utf8(BANNER) + utf8_message(SCRIPT_MISSING, escaped) + utf8(USAGE))),
            ("a missing script, Shift-JIS", [hostile.encode()], shift_jis,
             (2, BANNER + message(SCRIPT_MISSING, escaped.encode("cp932")) + USAGE)),
            ("a missing script typed in Shift-JIS, Shift-JIS", [hostile.encode("cp932")], shift_jis,
             (2, BANNER + message(SCRIPT_MISSING, escaped.encode("cp932")) + USAGE)),
            ("a page not created", [b"scene.txt", b"missing/" + hostile.encode()], self.UTF8,
             (3, utf8(BANNER) + utf8_message(PAGE_NOT_CREATED, "missing/" + escaped))),
            ("C1 controls", [b"scene.txt", b"missing/" + c1.encode()], self.UTF8,
             (3, utf8(BANNER) + utf8_message(PAGE_NOT_CREATED, "missing/\\xc2\\x9b2J\\xc2\\x85.htm"))),
        ]:
            with self.subTest(label):
                status, shown = expected
                self.assertEqual(self.on_terminal(args, locale), (status, shown + self.RESET))
        # Redirected, the name keeps its bytes.
        result = subprocess.run([BINARY, hostile.encode()], cwd=self.folder.name, capture_output=True,
                                env={**os.environ, **self.UTF8})
        self.assertEqual((result.returncode, result.stdout),
                         (2, BANNER + message(SCRIPT_MISSING, hostile.encode("cp932")) + USAGE))

    def test_redirected_output_stays_shift_jis(self):
        result = subprocess.run([BINARY, "無い😀.txt"], cwd=self.folder.name, capture_output=True,
                                env={**os.environ, **self.UTF8})
        self.assertEqual((result.returncode, result.stdout),
                         (2, BANNER + message(SCRIPT_MISSING, "無い?.txt".encode("cp932")) + USAGE))


if __name__ == "__main__":
    main()
