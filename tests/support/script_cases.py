"""The script cases of tests/data/script_cases.txt (whose head says how they
are written), for the tests that run the program and the browser page, and
the page each case's rows make."""
import re
from pathlib import Path
from typing import NamedTuple

DATA = Path(__file__).resolve().parent.parent / "data"
ENCODINGS = {"Shift-JIS", "UTF-8", "UTF-16LE", "UTF-16BE", "EUC-JP", "ISO-2022-JP"}
FILLER = "　".encode("cp932")
SIMPLE = {"t": "\t", "r": "\r", "n": "\n", "0": "\0", "\\": "\\"}


class Case(NamedTuple):
    label: str
    script: bytes
    encoding: str
    unreadable: int
    rows: list  # (name, text) pairs of Shift-JIS bytes


def _character(c, form):
    if form in ("utf-16le", "utf-16be"):
        return c.encode(form, "surrogatepass")
    return c.encode({"script": "cp932", "utf-8": "utf-8"}[form])


def unescape(field, form, where):
    """A field's bytes: \\t \\r \\n \\0 \\\\ \\xHH and \\uHHHH escapes, and characters in the field's form."""
    out = b""
    for escape, character in re.findall(r"(\\(?:x[0-9A-Fa-f]{2}|u[0-9A-Fa-f]{4}|[trn0\\])|\\)|(.)", field, re.S):
        if escape == "\\":
            raise ValueError(f"{where}: an unknown escape")
        if escape.startswith("\\x"):
            out += bytes([int(escape[2:], 16)])
        elif escape.startswith("\\u"):
            out += _character(chr(int(escape[2:], 16)), form)
        else:
            out += _character(SIMPLE[escape[1]] if escape else character, form)
    return out


def load(path=DATA / "script_cases.txt"):
    """The file's cases, in order."""
    cases = []
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path}:{number}"
        if not line or line.startswith("#"):
            continue
        if line.startswith("== "):
            cases.append({"label": line[3:], "script": b"", "encoding": "Shift-JIS", "unreadable": 0, "rows": []})
            continue
        key, colon, value = line.partition(":")
        if not cases or not colon:
            raise ValueError(f"{where}: not a case's line")
        value = value[1:] if value.startswith(" ") else value
        case = cases[-1]
        if key in ("script", "utf-8", "utf-16le", "utf-16be"):
            case["script"] += unescape(value, key, where)
        elif key == "encoding" and value in ENCODINGS:
            case["encoding"] = value
        elif key == "unreadable":
            case["unreadable"] = int(value)
        elif key == "heading":
            case["rows"].append((unescape(value, "script", where), FILLER))
        elif key == "row" and "→" in value:
            name, _, text = value.partition("→")
            name = name[:-1] if name.endswith(" ") else name
            text = text[1:] if text.startswith(" ") else text
            case["rows"].append((unescape(name, "script", where), unescape(text, "script", where)))
        else:
            raise ValueError(f"{where}: not a case's line")
    return [Case(**case) for case in cases]


# The page around its rows, from the empty page (made with the title permoa.htm), and one row of it.
_EMPTY = (DATA / "empty_page.htm").read_bytes()
_HEAD, _FOOT = _EMPTY[:_EMPTY.index(b"\t</table>")], _EMPTY[_EMPTY.index(b"\t</table>"):]
_ROW = (b'\t\t<tr>\r\n\t\t\t<td align="right" valign="top" nowrap><b>%s</b></td>\r\n'
        b'\t\t\t<td valign="top">%s</td>\r\n\t\t</tr>\r\n')


def page(rows, title=b"permoa.htm"):
    """The page the program writes for these rows under the given title."""
    head = _HEAD.replace(b"<title>permoa.htm</title>", b"<title>" + title + b"</title>")
    return head + b"".join(_ROW % (name, text) for name, text in rows) + _FOOT
