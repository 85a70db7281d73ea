"""What the README, the manual page, the Windows guide and the Debian
package's description each say about the scripts taletab reads: every one
names every encoding the decoder names (encodingName), so that none lags
behind when one is added. The manual page's header carries the program's
version.

    docs_agree_test.py SOURCE_DIR VERSION
"""
import re
import sys
import unittest
from pathlib import Path

SOURCE = Path(sys.argv[1])
VERSION = sys.argv[2]


def encodings_read():
    """The names the decoder gives the encodings it reads (encodingName)."""
    decoder = (SOURCE / "src" / "core" / "script_decoder.cpp").read_text(encoding="utf-8")
    body = re.search(r"std::string_view encodingName\(ScriptEncoding encoding\) \{(.*?)\n\}", decoder, re.S).group(1)
    return re.findall(r'return "([^"]+)";', body)


ENCODINGS = encodings_read()


def package_description():
    packaging = (SOURCE / "cmake" / "packaging.cmake").read_text(encoding="utf-8")
    return re.search(r'set\(CPACK_PACKAGE_DESCRIPTION\s+"([^"]*)"', packaging).group(1)


DOCUMENTS = {
    "README.md": lambda: (SOURCE / "README.md").read_text(encoding="utf-8"),
    "doc/taletab.1": lambda: (SOURCE / "doc" / "taletab.1").read_text(encoding="utf-8"),
    "doc/README_ja.txt": lambda: (SOURCE / "doc" / "README_ja.txt").read_text(encoding="utf-8-sig"),
    "the package's description": package_description,
}


class DocsAgreeTest(unittest.TestCase):
    def test_every_document_names_every_encoding_read(self):
        self.assertIn("Shift-JIS", ENCODINGS, "the decoder's names were found")
        for name, read in DOCUMENTS.items():
            text = read()
            for encoding in ENCODINGS:
                with self.subTest(document=name, encoding=encoding):
                    self.assertIn(encoding, text)

    def test_the_manual_page_is_of_this_version(self):
        header = (SOURCE / "doc" / "taletab.1").read_text(encoding="utf-8").split("\n.TH ", 1)[-1]
        self.assertRegex(header.splitlines()[0], rf'"taletab {re.escape(VERSION)}"')


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
