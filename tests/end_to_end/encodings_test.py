"""Scripts in encodings other than Shift-JIS give the Shift-JIS page."""
from support import *  # noqa: F401,F403 (the shared texts, helpers and folder)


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

    def test_characters_without_a_shift_jis_form_become_references(self):
        script = "ハルカ\t好き♡😀\r\n".encode("utf-8")
        self.assertEqual(self.page_of(script, "utf8.txt"),
                         self.page_of("ハルカ\t好き&#x2661;&#x1F600;\r\n".encode("cp932"), "sjis.txt"))

    def test_an_invalid_byte_later_on_becomes_a_replacement_character(self):
        lines = (SCRIPT * 10).splitlines(keepends=True)
        later = len(lines) // 2  # well past the bytes that decide the encoding
        utf8 = [line.decode("cp932").encode("utf-8") for line in lines]
        utf8[later] = b"\xff" + utf8[later]
        sjis = list(lines)
        sjis[later] = b"&#xFFFD;" + sjis[later]
        self.assertEqual(self.page_of(b"".join(utf8), "utf8.txt", unreadable=1),
                         self.page_of(b"".join(sjis), "sjis.txt"))

    def test_characters_that_cannot_be_read_are_counted(self):
        pairless = "\ud83d".encode("utf-16-le", "surrogatepass")  # the first half of 😀 alone
        for label, script, sjis, count in [
            ("UTF-16 with lone surrogates", b"\xff\xfe" + ("a\t".encode("utf-16-le") + pairless + "\r\n".encode("utf-16-le")) * 2,
             b"a\t&#xFFFD;\r\na\t&#xFFFD;\r\n", 2),
            ("UTF-8 with stray bytes", self.BOM + "あ\t\x92い\r\n".encode("utf-8").replace(b"\xc2\x92", b"\x92") + b"\xe9\r\n",
             "あ\t&#xFFFD;い\r\n&#xFFFD;\r\n".encode("cp932"), 2),
            ("UTF-8 without the mark, a Latin-1 byte first", b"\xe9\nA\t\xe3\x81\x82\n",
             "&#xFFFD;\nA\tあ\n".encode("cp932"), 1),
            # A Shift-JIS script's bytes pass as they are, whatever they are: nothing is said.
            ("Shift-JIS with bytes no character begins with", b"\x82\xa0\t\xff\x80\r\n", b"\x82\xa0\t\xff\x80\r\n", 0),
        ]:
            with self.subTest(label):
                # One character and a stray byte: a thin decision, said to be so.
                doubtful = "UTF-8" if label.endswith("a Latin-1 byte first") else ""
                self.assertEqual(self.page_of(script, "script.txt", unreadable=count, doubtful=doubtful),
                                 self.page_of(sjis, "sjis.txt"))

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
