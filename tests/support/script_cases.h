// The script cases of tests/data/script_cases.txt (whose head says how they
// are written): each a script's bytes, the encoding it is read in, how many
// of its characters cannot be read, and its rows.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "code_page_932.h"
#include "script_decoder.h"
#include "unicode.h"

namespace taletab::testing_support {

// One case as the file gives it: the script's bytes are built up from its script lines in file
// order, and the rows are name and text pairs, each already turned into Shift-JIS bytes.
struct ScriptCase {
    std::string label;
    std::string script;
    bool shiftJisField = true;  // the script was written as "script:", not in a Unicode form
    ScriptEncoding encoding = ScriptEncoding::kShiftJis;
    std::uint64_t unreadable = 0;
    std::vector<std::pair<std::string, std::string>> rows;
};

// Names the case where a test fails, not its bytes.
inline void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.label; }

namespace script_cases_detail {

// How a script line's characters become bytes: "script" lines and every heading and row field use
// kShiftJis, and the other three are named by their line's key.
enum class Form { kShiftJis, kUtf8, kUtf16LittleEndian, kUtf16BigEndian };

// Throws with the file name and line in front of the reason; being [[noreturn]] lets encodingNamed
// end on it without a return.
[[noreturn]] inline void fail(int line, const std::string& why) {
    throw std::runtime_error("script_cases.txt:" + std::to_string(line) + ": " + why);
}

// Shift-JIS fails on any character cp932::encode gives no bytes for; the UTF-16 forms write each
// code unit as two bytes, in the order the form names.
inline void appendCharacter(std::string& out, char32_t c, Form form, int line) {
    if (form == Form::kUtf8) {
        unicode::appendUtf8(out, c);
        return;
    }
    if (form == Form::kShiftJis) {
        char bytes[cp932::kMaxBytes];
        const std::size_t length = cp932::encode(c, bytes);
        if (length == 0) fail(line, "a character Shift-JIS lacks");
        out.append(bytes, length);
        return;
    }
    std::u16string units;
    // A code point in the surrogate range goes out as one unit by itself, so a case can carry a
    // lone surrogate.
    if (c >= 0xD800 && c <= 0xDFFF) {
        units += static_cast<char16_t>(c);  // a lone surrogate, written \uHHHH
    } else {
        unicode::appendUtf16(units, c);
    }
    for (const char16_t unit : units) {
        // For example, unit 0x3042 becomes 0x30 0x42 in big-endian and 0x42 0x30 in little-endian.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += form == Form::kUtf16BigEndian ? std::string{high, low} : std::string{low, high};
    }
}

// Callers pass two or four digits, so the value stays at most 0xFFFF; any other character fails
// the line.
inline unsigned hex(std::string_view digits, int line) {
    unsigned value = 0;
    for (const char d : digits) {
        const int digit = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
        if (digit < 0) fail(line, "not a hex digit");
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// A field's bytes: escapes and characters, the characters in the given form.
inline std::string unescape(std::string_view field, Form form, int line) {
    std::string out;
    while (!field.empty()) {
        if (field[0] == '\\') {
            if (field.size() < 2) fail(line, "a backslash at the end");
            const char kind = field[1];
            // Pairs of escape letter and its byte, letters at even offsets: 'n' is found at 4 and
            // gives simple[5], an LF. The even check keeps a raw TAB, found at offset 1, from
            // passing as an escape. The length is given because the pairs hold a NUL.
            const std::string_view simple("t\tr\rn\n0\0\\\\", 10);  // each escape and its byte
            if (const std::size_t at = simple.find(kind); at != std::string_view::npos && at % 2 == 0) {
                appendCharacter(out, static_cast<unsigned char>(simple[at + 1]), form, line);
                field.remove_prefix(2);
            } else if (kind == 'x' && field.size() >= 4) {
                out += static_cast<char>(hex(field.substr(2, 2), line));
                field.remove_prefix(4);
            } else if (kind == 'u' && field.size() >= 6) {
                appendCharacter(out, hex(field.substr(2, 4), line), form, line);
                field.remove_prefix(6);
            } else {
                fail(line, "an unknown escape");
            }
            continue;
        }
        // Everything else is read as UTF-8 from the cases' file; bytes that start no valid
        // sequence fail the line.
        const unicode::Decoded c = unicode::decodeUtf8(field);
        if (c.length == 0) fail(line, "not UTF-8");
        appendCharacter(out, c.codePoint, form, line);
        field.remove_prefix(c.length);
    }
    return out;
}

// Exact, case-sensitive match against the six names.
inline ScriptEncoding encodingNamed(std::string_view name, int line) {
    const std::pair<std::string_view, ScriptEncoding> names[] = {
        {"Shift-JIS", ScriptEncoding::kShiftJis},         {"UTF-8", ScriptEncoding::kUtf8},
        {"UTF-16LE", ScriptEncoding::kUtf16LittleEndian}, {"UTF-16BE", ScriptEncoding::kUtf16BigEndian},
        {"EUC-JP", ScriptEncoding::kEucJp},               {"ISO-2022-JP", ScriptEncoding::kIso2022Jp},
    };
    for (const auto& [known, encoding] : names) {
        if (name == known) return encoding;
    }
    fail(line, "an unknown encoding");
}

}  // namespace script_cases_detail

// The cases of the file, in order; throws, naming the line, at anything it cannot read.
inline std::vector<ScriptCase> loadScriptCases(const std::string& path) {
    using namespace script_cases_detail;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<ScriptCase> cases;
    std::string text;
    bool scriptSeen = false;
    for (int line = 1; std::getline(file, text); ++line) {
        // A CR before the LF is dropped, so the file may use CR LF endings.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        // "== " starts a new case with the rest of the line as its label, and resets scriptSeen so
        // the new case may use any form.
        if (text.rfind("== ", 0) == 0) {
            cases.emplace_back();
            cases.back().label = text.substr(3);
            scriptSeen = false;
            continue;
        }
        const std::size_t colon = text.find(':');
        // A key line before the first case, or one without a colon, fails.
        if (cases.empty() || colon == std::string::npos) fail(line, "not a case's line");
        const std::string key = text.substr(0, colon);
        std::string_view value = std::string_view(text).substr(colon + 1);
        // One space after the colon is dropped; any further spaces belong to the value.
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        ScriptCase& c = cases.back();
        const std::pair<std::string_view, Form> forms[] = {
            {"script", Form::kShiftJis}, {"utf-8", Form::kUtf8},
            {"utf-16le", Form::kUtf16LittleEndian}, {"utf-16be", Form::kUtf16BigEndian},
        };
        bool isScript = false;
        for (const auto& [name, form] : forms) {
            if (key != name) continue;
            // A case may spread its script over several lines, which are joined with no line end
            // between them, but it cannot switch between "script" and a Unicode form.
            if (scriptSeen && c.shiftJisField != (form == Form::kShiftJis)) fail(line, "a second form of the script");
            c.script += unescape(value, form, line);
            c.shiftJisField = form == Form::kShiftJis;
            scriptSeen = isScript = true;
        }
        if (isScript) continue;
        if (key == "encoding") {
            c.encoding = encodingNamed(value, line);
        } else if (key == "unreadable") {
            // A value that is not a number throws std::invalid_argument from std::stoull, without
            // the line number.
            c.unreadable = std::stoull(std::string(value));
        } else if (key == "heading") {
            // A heading's text is the same two bytes as the reader test's kFiller.
            c.rows.emplace_back(unescape(value, Form::kShiftJis, line), "\x81\x40");
        } else if (key == "row") {
            const std::string_view arrow = "\xE2\x86\x92";  // →
            const std::size_t at = value.find(arrow);
            if (at == std::string_view::npos) fail(line, "a row without its arrow");
            std::string_view name = value.substr(0, at), rowText = value.substr(at + arrow.size());
            // One space on each side of the arrow is dropped, so "a → b" gives the name "a" and
            // the text "b".
            if (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            if (!rowText.empty() && rowText[0] == ' ') rowText.remove_prefix(1);
            c.rows.emplace_back(unescape(name, Form::kShiftJis, line), unescape(rowText, Form::kShiftJis, line));
        } else {
            fail(line, "an unknown field " + key);
        }
    }
    return cases;
}

// The cases of tests/data/script_cases.txt, read once.
inline const std::vector<ScriptCase>& scriptCases() {
    // Loaded on the first call only; if loading throws, the next call tries again.
    // TALETAB_TEST_DATA must be a string literal so that it joins the path.
    static const std::vector<ScriptCase> cases = loadScriptCases(TALETAB_TEST_DATA "/script_cases.txt");
    return cases;
}

}  // namespace taletab::testing_support
