"""Scripts in encodings other than Shift-JIS give the Shift-JIS page."""
from support import *  # noqa: F401,F403 (the shared texts, helpers and folder)

sys.path.insert(0, str(SOURCE / "tests" / "support"))
import script_cases  # noqa: E402 (found through the path above)


class ScriptCases(ScriptFolder):
    """The cases of tests/data/script_cases.txt, each run by the program: the page of its rows, and
    how many characters could not be read, said where there are any."""

    def test_every_case_gives_the_page_of_its_rows(self):
        for number, case in enumerate(script_cases.load()):
            with self.subTest(case.label):
                self.put("case.txt", case.script)
                title = f"case{number}.htm"
                status, said = self.run_taletab("case.txt", title)
                self.assertEqual(status, 0, said)
                self.assertEqual((self.dir / title).read_bytes(), script_cases.page(case.rows, title.encode()))
                if case.unreadable:
                    self.assertTrue(said.startswith(BANNER + message(UNREADABLE, str(case.unreadable))), said)
                else:
                    self.assertNotIn(sjis(UNREADABLE.split("%s")[0]), said)
                self.assertTrue(said.endswith(DONE), said)


class Utf8Scripts(ScriptFolder):
    """A script saved as UTF-8 or UTF-16 gives the page the same script gives in Shift-JIS."""

    BOM = b"\xef\xbb\xbf"

    def page_of(self, script, name, unreadable=0, doubtful=""):
        """The page of the script; the run says how many characters could not be read, and
        in which encoding a script that may be in another was read."""
        self.put(name, script)
        said = message(UNREADABLE, str(unreadable)) if unreadable else b""
        said += message(DOUBTFUL, doubtful) if doubtful else b""
        self.assertEqual(self.run_taletab(name, "page.htm"), (0, BANNER + said + DONE))
        return (self.dir / "page.htm").read_bytes()

    def test_the_page_is_the_shift_jis_page(self):
        utf8 = SCRIPT.decode("cp932").encode("utf-8")
        # Long enough for several of the program's blocks, cut inside characters.
        long_page = self.page_of(SCRIPT * 2000, "long-sjis.txt")
        for label, script, expected in [
            ("example", utf8, page_titled("page.htm")),
            ("example with the mark", self.BOM + utf8, page_titled("page.htm")),
            ("long", utf8 * 2000, long_page),
            ("long with the mark", self.BOM + utf8 * 2000, long_page),
            # Notepad's "Unicode", and big-endian UTF-16
            ("UTF-16", b"\xff\xfe" + SCRIPT.decode("cp932").encode("utf-16-le"), page_titled("page.htm")),
            ("long UTF-16", b"\xff\xfe" + (SCRIPT * 2000).decode("cp932").encode("utf-16-le"), long_page),
            ("big-endian UTF-16", b"\xfe\xff" + SCRIPT.decode("cp932").encode("utf-16-be"), page_titled("page.htm")),
        ]:
            with self.subTest(script=label):
                self.assertEqual(self.page_of(script, "utf8.txt"), expected)

    def test_an_invalid_byte_later_on_becomes_a_replacement_character(self):
        lines = (SCRIPT * 10).splitlines(keepends=True)
        later = len(lines) // 2  # well past the bytes that decide the encoding
        utf8 = [line.decode("cp932").encode("utf-8") for line in lines]
        utf8[later] = b"\xff" + utf8[later]
        sjis = list(lines)
        sjis[later] = b"&#xFFFD;" + sjis[later]
        self.assertEqual(self.page_of(b"".join(utf8), "utf8.txt", unreadable=1),
                         self.page_of(b"".join(sjis), "sjis.txt"))

    def test_a_thin_decision_is_said_to_be_doubtful(self):
        # One character and a stray byte: read as UTF-8, and said to be doubtful.
        self.assertEqual(self.page_of(b"\xe9\nA\t\xe3\x81\x82\n", "script.txt", unreadable=1, doubtful="UTF-8"),
                         self.page_of("&#xFFFD;\nA\tあ\n".encode("cp932"), "sjis.txt"))

    def test_other_japanese_encodings_give_the_shift_jis_page(self):
        text = SCRIPT.decode("cp932")
        for label, script in [
            ("EUC-JP", text.encode("euc_jp")),
            ("ISO-2022-JP", text.encode("iso2022_jp")),
            ("UTF-16 without a mark", text.encode("utf-16-le")),
            ("big-endian UTF-16 without a mark", text.encode("utf-16-be")),
        ]:
            with self.subTest(label):
                self.assertEqual(self.page_of(script, "script.txt"), page_titled("page.htm"))
        # Three UTF-8 scripts and a Shift-JIS one joined: read as UTF-8, the Shift-JIS lines' characters
        # unreadable, and the run says the encoding may be wrong.
        joined = text.encode() * 3 + SCRIPT
        self.put("joined.txt", joined)
        status, said = self.run_taletab("joined.txt", "page.htm")
        self.assertEqual(status, 0)
        self.assertTrue(said.startswith(BANNER + sjis("\x1b[37;40m読めない文字が")), said)
        self.assertTrue(said.endswith(message(DOUBTFUL, "UTF-8") + DONE), said)
        self.assertIn(SCRIPT.splitlines()[0].split(b"\t")[-1], (self.dir / "page.htm").read_bytes())

    @unittest.skipUnless(LINUX and not SANITIZED, "limits the address space")
    def test_last_line_too_long_to_convert_is_a_failure(self):
        # The reader holds this line's Shift-JIS form, 50 MiB: more than there is.
        script = self.BOM + b"name\t" + "あ".encode("utf-8") * (25 * 1024 * 1024)
        self.put("long.txt", script)
        self.put("page.htm", OLD_PAGE)
        self.expect(["long.txt", "page.htm"], 4, BANNER + message(SCRIPT_READ_FAILED, "long.txt"),
                    {"long.txt": script, "page.htm": OLD_PAGE}, before=limited_address_space(48 * 1024 * 1024))


if __name__ == "__main__":
    main()
