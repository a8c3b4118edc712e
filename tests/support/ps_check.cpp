// Structure checks and golden masking of generated PostScript text.
#include "ps_check.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace pscheck {

namespace {

constexpr int kMaxHexDigitsPerLine = 62;

bool IsHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

std::string Where(size_t pos)
{
    return " at byte " + std::to_string(pos);
}

// Balanced delimiters, strings, hex strings, control characters, line widths.
void CheckDelimiters(const std::string &t, std::vector<std::string> &problems)
{
    // Opening tokens not yet closed, innermost last. A closer has to match the last entry.
    std::vector<std::string> open;
    // Hex digits since the last line feed, counted across strings: two strings of 40 digits on one
    // line exceed the limit together.
    int hexOnLine = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            problems.push_back("control character " + std::to_string(c) + Where(i));
            continue;
        }
        if (c == '\n') {
            hexOnLine = 0;
            continue;
        }
        // Brackets in a comment do not count. The scan stops before the line feed, so the next
        // round still resets the digit count.
        if (c == '%') {
            while (i + 1 < t.size() && t[i + 1] != '\n')
                i++;
            continue;
        }
        if (c == '(') {
            int depth = 1;
            size_t j = i + 1;
            for (; j < t.size() && depth > 0; j++) {
                if (t[j] == '\\') {
                    // The escaped character is skipped unseen, so \( and \) leave the depth alone.
                    j++;
                } else if (t[j] == '(') {
                    depth++;
                } else if (t[j] == ')') {
                    depth--;
                } else if ((static_cast<unsigned char>(t[j]) < 0x20 && t[j] != '\n') ||
                           t[j] == 0x7F) {
                    problems.push_back("control character in a string" + Where(j));
                }
            }
            if (depth > 0) {
                problems.push_back("unterminated string" + Where(i));
                // Without a closing parenthesis the rest of the text cannot be told from string
                // content, so the pass ends here.
                return;
            }
            // j is one past the closing parenthesis; the loop's own increment then steps over it.
            i = j - 1;
            continue;
        }
        if (c == ')') {
            problems.push_back("stray )" + Where(i));
            continue;
        }
        // The double brackets are tested before the single ones, or a dictionary would be read as
        // a hex string.
        if (c == '<' && i + 1 < t.size() && t[i + 1] == '<') {
            open.push_back("<<");
            i++;
            continue;
        }
        if (c == '>' && i + 1 < t.size() && t[i + 1] == '>') {
            if (open.empty() || open.back() != "<<")
                problems.push_back("unbalanced >>" + Where(i));
            else
                open.pop_back();
            // The second > is skipped even when unbalanced, so that it is not reported again as a
            // stray one.
            i++;
            continue;
        }
        if (c == '<') {
            size_t j = i + 1;
            int digits = 0;
            for (; j < t.size() && t[j] != '>'; j++) {
                if (t[j] == '\n') {
                    hexOnLine = 0;
                } else if (IsHex(t[j])) {
                    digits++;
                    if (++hexOnLine > kMaxHexDigitsPerLine) {
                        problems.push_back("hex line longer than 62 digits" + Where(j));
                        // Drops the counter far below the limit, so one long line gives one
                        // problem instead of one for each further digit. The next line feed sets
                        // it back to 0.
                        hexOnLine = -1000000;
                    }
                } else if (!IsSpace(t[j])) {
                    problems.push_back("bad character in a hex string" + Where(j));
                }
            }
            if (j >= t.size()) {
                problems.push_back("unterminated hex string" + Where(i));
                return;
            }
            if (digits % 2)
                problems.push_back("odd number of hex digits" + Where(i));
            i = j;
            continue;
        }
        if (c == '>') {
            problems.push_back("stray >" + Where(i));
            continue;
        }
        if (c == '[' || c == '{') {
            open.push_back(std::string(1, char(c)));
            continue;
        }
        if (c == ']' || c == '}') {
            // A mismatch leaves the stack as it is. For "[ { ] }" the ] is reported because { is
            // innermost, the } then pops {, and the [ is reported as unclosed at the end.
            const std::string want = c == ']' ? "[" : "{";
            if (open.empty() || open.back() != want)
                problems.push_back(std::string("unbalanced ") + char(c) + Where(i));
            else
                open.pop_back();
        }
    }
    for (const std::string &o : open)
        problems.push_back("unclosed " + o);
}

void SkipSpace(const std::string &t, size_t &p)
{
    while (p < t.size() && IsSpace(t[p]))
        p++;
}

// Reads an unsigned decimal number after optional white space. On failure value is untouched, but
// p has already moved past the white space.
bool ReadInt(const std::string &t, size_t &p, long &value)
{
    SkipSpace(t, p);
    size_t q = p;
    while (q < t.size() && std::isdigit(static_cast<unsigned char>(t[q])))
        q++;
    if (q == p)
        return false;
    value = std::stol(t.substr(p, q - p));
    p = q;
    return true;
}

// The bytes of the hex string starting at t[p] == '<'; p ends past '>'.
long HexStringBytes(const std::string &t, size_t &p)
{
    // White space is not counted. A last odd digit is dropped by the division; CheckDelimiters is
    // what reports it.
    long digits = 0;
    for (p++; p < t.size() && t[p] != '>'; p++)
        if (IsHex(t[p]))
            digits++;
    // For an unterminated string p ends beyond the text, so callers compare it with the size
    // before reading t[p].
    p++;
    return digits / 2;
}

// One sampled table whose "[" is at t[p].
void CheckTable(const std::string &t, size_t p, std::vector<std::string> &problems)
{
    const size_t at = p;
    p++;
    std::vector<long> points;
    long v;
    // Collects the dimensions and stops at the first thing that is not a number, which should be
    // the bracket of the string array.
    while (ReadInt(t, p, v))
        points.push_back(v);
    SkipSpace(t, p);
    if (points.size() != 3 && points.size() != 4) {
        problems.push_back("table of " + std::to_string(points.size()) + " inputs" + Where(at));
        return;
    }
    if (p >= t.size() || t[p] != '[') {
        problems.push_back("table without its string array" + Where(at));
        return;
    }
    p++;
    // Bytes in each string, counted per first input.
    std::vector<std::vector<long>> groups;
    for (;;) {
        SkipSpace(t, p);
        if (p >= t.size()) {
            problems.push_back("table not closed" + Where(at));
            return;
        }
        if (t[p] == ']') {
            p++;
            break;
        }
        // With three inputs a string forms a group of its own, so the size checks below can treat
        // both layouts alike.
        if (points.size() == 3 && t[p] == '<') {
            groups.push_back({HexStringBytes(t, p)});
        } else if (points.size() == 4 && t[p] == '[') {
            p++;
            std::vector<long> strings;
            for (;;) {
                SkipSpace(t, p);
                // Anything but a string ends the group; the check after the loop then demands the
                // closing bracket.
                if (p < t.size() && t[p] == '<') {
                    strings.push_back(HexStringBytes(t, p));
                } else {
                    break;
                }
            }
            if (p >= t.size() || t[p] != ']') {
                problems.push_back("inner table array not closed" + Where(p));
                return;
            }
            p++;
            groups.push_back(strings);
        } else {
            problems.push_back("unexpected text in a table" + Where(p));
            return;
        }
    }
    long outputs = 3;
    // Read through a copy of the position, because the number is optional and its absence means 3
    // outputs.
    size_t q = p;
    if (ReadInt(t, q, v))
        outputs = v;
    if (long(groups.size()) != points[0]) {
        problems.push_back("table holds " + std::to_string(groups.size()) + " outer groups, not " +
                           std::to_string(points[0]) + Where(at));
        return;
    }
    // Sizes with 3 outputs: dimensions 5 5 5 need 5 groups of one string of 3*5*5 = 75 bytes;
    // dimensions 9 5 7 7 need 9 groups of 5 strings of 3*7*7 = 147 bytes.
    const long inner = points.size() == 3 ? 1 : points[1];
    long perString = outputs;
    for (size_t k = points.size() == 3 ? 1 : 2; k < points.size(); k++)
        perString *= points[k];
    for (const std::vector<long> &g : groups) {
        if (long(g.size()) != inner) {
            problems.push_back("outer group of " + std::to_string(g.size()) + " strings, not " +
                               std::to_string(inner) + Where(at));
            return;
        }
        for (long bytes : g)
            if (bytes != perString) {
                problems.push_back("table string of " + std::to_string(bytes) + " bytes, not " +
                                   std::to_string(perString) + Where(at));
                // Stops at the first wrong string, so a badly sized table yields one problem and
                // not hundreds.
                return;
            }
    }
}

} // namespace

// Runs the delimiter pass over the whole text, then finds tables by plain text search. The slash
// in "/Table " keeps it from matching inside "/RenderTable ", so a table is not checked twice.
std::vector<std::string> StructureProblems(const std::string &text)
{
    std::vector<std::string> problems;
    CheckDelimiters(text, problems);
    for (const char *key : {"/Table ", "/RenderTable "}) {
        const std::string k = key;
        for (size_t p = text.find(k); p != std::string::npos; p = text.find(k, p + 1)) {
            size_t q = p + k.size();
            SkipSpace(text, q);
            if (q < text.size() && text[q] == '[')
                CheckTable(text, q, problems);
            else
                problems.push_back(k + "without a table" + Where(p));
        }
    }
    return problems;
}

// The product wraps modulo 2^64, as unsigned arithmetic does. The value is printed into the golden
// text, so changing this function changes the masked form of long tables.
unsigned long long Fnv1a64(const std::string &bytes)
{
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string MaskForGolden(const std::string &text)
{
    std::string t = text;
    const std::string created = "% Created: ";
    const size_t c = t.find(created);
    if (c != std::string::npos) {
        const size_t end = t.find('\n', c);
        // A line without a line feed is replaced up to the end of the text.
        t.replace(c + created.size(), end == std::string::npos ? std::string::npos
                                                                : end - c - created.size(),
                  "<masked>");
    }
    for (const char *key : {"/Table [", "/RenderTable ["}) {
        for (size_t p = t.find(key); p != std::string::npos; p = t.find(key, p + 1)) {
            // The body: from the line after the table header to the line
            // that closes the string array ("\n] ").
            const size_t start = t.find(" [\n", p + std::string(key).size());
            if (start == std::string::npos)
                break;
            const size_t bodyStart = start + 3;
            const size_t close = t.find("\n] ", bodyStart);
            if (close == std::string::npos)
                break;
            // Keeps the line feed that ends the last body line inside the body, so that lines
            // counts whole lines.
            const size_t bodyEnd = close + 1;
            const std::string body = t.substr(bodyStart, bodyEnd - bodyStart);
            size_t lines = 0;
            for (char ch : body)
                lines += ch == '\n';
            const size_t firstEnd = body.find('\n') + 1;
            // The search starts before the final line feed and so finds the one ahead of the last
            // line. For "a\nb\nc\nd\n" firstEnd is 2 and lastStart is 6: a and d stay, and the
            // summary counts all 8 bytes and 4 lines.
            const size_t lastStart = body.rfind('\n', body.size() - 2) + 1;
            // With fewer than three lines there is nothing between the first and the last to
            // replace.
            if (lines < 3)
                continue;
            char summary[128];
            std::snprintf(summary, sizeof summary, "<<< %zu bytes in %zu lines, fnv1a64 %016llx >>>\n",
                          body.size(), lines, Fnv1a64(body));
            const std::string masked = body.substr(0, firstEnd) + summary + body.substr(lastStart);
            t.replace(bodyStart, body.size(), masked);
        }
    }
    return t;
}

}  // namespace pscheck
