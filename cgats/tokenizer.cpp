// CGATS tokenizer: characters from the main input or nested include files
// become numbers, words, strings, keywords, line ends and the end of input.
#include "cgats.h"

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace tnw::detail {

namespace {

bool IsWordOrAlnumChar(int c);

int ExpectSymbol(CgatsDocument *doc, CgatsSymbol symbol, const char *message);

double PowerOfTen(int n);

bool IsWordChar(int c);

struct KeywordRow {
    const char *text;
    CgatsSymbol symbol;
};

// Sorted under CompareIgnoreCase for the binary search.
constexpr KeywordRow kKeywords[] = {
    {"$INCLUDE", CgatsSymbol::Include},
    {".INCLUDE", CgatsSymbol::Include},
    {"BEGIN_DATA", CgatsSymbol::BeginData},
    {"BEGIN_DATA_FORMAT", CgatsSymbol::BeginDataFormat},
    {"END_DATA", CgatsSymbol::EndData},
    {"END_DATA_FORMAT", CgatsSymbol::EndDataFormat},
    {"KEYWORD", CgatsSymbol::Keyword},
};

constexpr int kDosEndOfFile = 0x1A;

CgatsSymbol FindKeyword(const char *word)
{
    int low = 0;
    int high = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]) - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = CompareIgnoreCase(word, kKeywords[mid].text);
        if (c == 0)
            return kKeywords[mid].symbol;
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return CgatsSymbol::Ident;
}

// Where every run of characters stops: the end of the input, or a NUL,
// which the next symbol then reports.
bool IsEndOfInput(int c) { return c == kEndOfInputChar || c == 0; }

int HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Word characters following a decimal integer make it a word: the integer
// as "%d", then the characters, at most kIdentMax in all.
void ReadNumberWord(CgatsDocument *doc)
{
    std::snprintf(doc->ident, sizeof doc->ident, "%d", doc->intValue);
    size_t n = std::strlen(doc->ident);
    while (IsWordOrAlnumChar(doc->ch)) {
        if (n < static_cast<size_t>(kIdentMax))
            doc->ident[n++] = static_cast<char>(doc->ch);
        ReadChar(doc);
    }
    doc->ident[n] = '\0';
    doc->symbol = CgatsSymbol::Ident;
}

void ReadNumber(CgatsDocument *doc)
{
    uint32_t value = 0;  // 32-bit, wrapping like the sheets' own tools
    doc->symbol = CgatsSymbol::Integer;

    if (doc->ch == '0') {
        ReadChar(doc);
        int mark = UpperAscii(doc->ch);
        if (mark == 'X' || mark == 'B') {
            uint32_t base = mark == 'X' ? 16 : 2;
            ReadChar(doc);
            for (;;) {
                int digit = HexDigitValue(doc->ch);
                if (digit < 0 || static_cast<uint32_t>(digit) >= base)
                    break;
                value = value * base + static_cast<uint32_t>(digit);
                ReadChar(doc);
            }
            doc->intValue = static_cast<int>(value);
            return;
        }
    }

    while (IsAsciiDigit(doc->ch)) {
        value = value * 10u + static_cast<uint32_t>(doc->ch - '0');
        ReadChar(doc);
    }
    doc->intValue = static_cast<int>(value);

    if (doc->ch == '.') {
        double real = static_cast<double>(doc->intValue);
        double fraction = 0.0;
        int digits = 0;
        ReadChar(doc);
        while (IsAsciiDigit(doc->ch)) {
            fraction = fraction * 10.0 + (doc->ch - '0');
            digits++;
            ReadChar(doc);
        }
        if (digits > 0)
            real += fraction / PowerOfTen(digits);

        if (UpperAscii(doc->ch) == 'E') {
            bool negative = false;
            int exponent = 0;
            ReadChar(doc);
            if (doc->ch == '-' || doc->ch == '+') {
                negative = doc->ch == '-';
                ReadChar(doc);
            }
            while (IsAsciiDigit(doc->ch)) {
                // Further digits are read and ignored once the exponent
                // could no longer grow within an int.
                if (static_cast<float>(exponent) * 10.0f < 2147483647.0f)
                    exponent = exponent * 10 + (doc->ch - '0');
                ReadChar(doc);
            }
            real *= PowerOfTen(negative ? -exponent : exponent);
        }
        doc->realValue = real;
        doc->symbol = CgatsSymbol::Real;
        return;
    }

    if (IsWordChar(doc->ch))
        ReadNumberWord(doc);
}

void ReadWord(CgatsDocument *doc)
{
    size_t n = 0;
    while (IsWordOrAlnumChar(doc->ch)) {
        if (n < static_cast<size_t>(kIdentMax))
            doc->ident[n++] = static_cast<char>(doc->ch);
        ReadChar(doc);
    }
    doc->ident[n] = '\0';
    doc->symbol = FindKeyword(doc->ident);
}

void ReadString(CgatsDocument *doc)
{
    int quote = doc->ch;
    size_t n = 0;
    bool cut = false;
    ReadChar(doc);
    // Past the limit the text is cut and the rest of it skipped, so its
    // tail is never read as symbols of its own.
    while (doc->ch != quote && doc->ch != '\n' && doc->ch != '\r' && !IsEndOfInput(doc->ch)) {
        if (n < static_cast<size_t>(kStringMax))
            doc->string[n++] = static_cast<char>(doc->ch);
        else
            cut = true;
        ReadChar(doc);
    }
    doc->string[n] = '\0';
    doc->stringCut = cut;
    if (!IsEndOfInput(doc->ch))
        ReadChar(doc);  // the closing quote or the line end
    doc->symbol = CgatsSymbol::String;
    if (cut) {
        char message[64];
        std::snprintf(message, sizeof message, "Quoted text cut to %d characters", kStringMax);
        ReportWarning(doc, message);
    }
}

// One symbol as read, an include directive included: NextSymbol carries
// directives out, while the file name after one is read with this, so a
// directive there is no file name instead of a recursion.
void ScanSymbol(CgatsDocument *doc)
{
    for (;;) {
        while (IsBlankChar(doc->ch))
            ReadChar(doc);

        int c = doc->ch;
        if (IsAsciiDigit(c)) {
            ReadNumber(doc);
        } else if (IsWordChar(c)) {
            ReadWord(doc);
        } else if (c == '"' || c == '\'') {
            ReadString(doc);
        } else if (c == '#') {
            while (doc->ch != '\n' && !IsEndOfInput(doc->ch))
                ReadChar(doc);
            continue;
        } else if (c == '\n') {
            ReadChar(doc);
            doc->line++;
            doc->symbol = CgatsSymbol::EndOfLine;
        } else if (c == kEndOfInputChar) {
            doc->symbol = CgatsSymbol::EndOfFile;
        } else if (c == kDosEndOfFile) {
            // Dropped without a symbol of its own: the caller sees the
            // previous symbol again (after a line end, one more line end).
            ReadChar(doc);
        } else {
            // A NUL too: it is no end of the sheet, and nothing after it
            // may be dropped without a word.
            ReportSyntaxError(doc, "Unrecognized character: 0x%x", static_cast<unsigned>(c));
        }
        return;
    }
}

} // namespace

bool ReadsBackBare(CgatsDocument *scratch, const char *text)
{
    // Only word characters can stay in one bare token: anything else is a
    // blank, a line end, a comment, a string or an unrecognized character.
    if (!*text)
        return false;
    for (const char *c = text; *c; c++)
        if (!IsWordChar(static_cast<unsigned char>(*c)))
            return false;

    scratch->readPos = text;
    scratch->readEnd = text + std::strlen(text);
    scratch->ch = ' ';
    ScanSymbol(scratch);
    if (scratch->ch != kEndOfInputChar)
        return false;  // more than one token

    char back[kTokenTextMax + 1];
    switch (scratch->symbol) {
    case CgatsSymbol::Integer:
        std::snprintf(back, sizeof back, "%d", scratch->intValue);
        break;
    case CgatsSymbol::Real:
        FormatNumber(scratch, back, sizeof back, scratch->realValue);
        break;
    case CgatsSymbol::Ident:
        return std::strcmp(scratch->ident, text) == 0;
    default:
        return false;  // a keyword
    }
    return std::strcmp(back, text) == 0;
}

bool ReadsBackAsWord(CgatsDocument *scratch, const char *text)
{
    return ReadsBackBare(scratch, text) && scratch->symbol == CgatsSymbol::Ident;
}

namespace {

// Opens the file named by the string after $INCLUDE as the next frame.
void Include(CgatsDocument *doc)
{
    if (doc->depth >= kMaxIncludeFrames - 1) {
        ReportSyntaxError(doc, "Too many recursion levels");
        return;
    }
    ScanSymbol(doc);
    if (!ExpectSymbol(doc, CgatsSymbol::String, "Filename expected"))
        return;

    CgatsIncludeFrame *frame = doc->frames[doc->depth + 1];
    if (!frame) {
        frame = static_cast<CgatsIncludeFrame *>(ArenaAlloc(doc, sizeof(CgatsIncludeFrame)));
        if (!frame) {
            ReportSyntaxError(doc, "Include: out of memory");
            return;
        }
        doc->frames[doc->depth + 1] = frame;
    }

    // Relative names are resolved from the including file's directory.
    std::string name;
    const char *current = doc->frames[doc->depth]->fullName;
    const char *slash = current ? std::strrchr(current, '/') : nullptr;
    if (doc->string[0] != '/' && slash)
        name.assign(current, static_cast<size_t>(slash - current) + 1);
    name += doc->string;

    // A name that does not fit the frame, or that the string limit cut, is
    // refused (a cut name opens another file); so is anything but a regular
    // file, which could block or never end.
    struct stat info;
    std::FILE *stream = nullptr;
    if (!doc->stringCut && name.size() <= static_cast<size_t>(kFrameNameMax) && stat(name.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
        stream = std::fopen(name.c_str(), "r");
    if (stream && (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (!stream) {
        // The whole name, never cut, so the user sees which file was meant.
        std::string message = "File " + name + " not found";
        ReportComposed(doc, message.c_str());
        return;
    }

    CopyText(frame->name, name.c_str(), kFrameNameMax);
    frame->fullName = frame->name;
    frame->stream = stream;
    doc->depth++;
    doc->ch = ' ';  // the look-ahead after the file name is dropped
}

} // namespace

bool IsBlankChar(int c) { return c == ' ' || c == '\t' || c == '\r'; }

namespace {

bool IsWordChar(int c)
{
    return c >= 33 && c <= 126 && c != '#' && c != '"' && c != '\'';
}

bool IsWordOrAlnumChar(int c)
{
    return IsWordChar(c) || IsAsciiDigit(c) || (UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z');
}

double PowerOfTen(int n) { return std::pow(10.0, n); }

} // namespace

void ReadChar(CgatsDocument *doc)
{
    CgatsIncludeFrame *frame = doc->frames[doc->depth];
    if (frame && frame->stream) {
        int c = std::fgetc(frame->stream);
        if (c != EOF) {
            doc->ch = c;
            return;
        }
        if (doc->depth > 0) {
            std::fclose(frame->stream);
            frame->stream = nullptr;
            doc->depth--;
            doc->ch = ' ';
        } else {
            doc->ch = kEndOfInputChar;
        }
        return;
    }

    if (!doc->readPos || doc->readPos >= doc->readEnd) {
        doc->ch = kEndOfInputChar;
        return;
    }
    // Memory bytes are signed: 0x80..0xFF give -128..-1, all of them
    // characters (0xFF is no end mark). A NUL stays put, to be reported.
    doc->ch = static_cast<signed char>(*doc->readPos);
    if (doc->ch != 0)
        doc->readPos++;
}

void NextSymbol(CgatsDocument *doc)
{
    ScanSymbol(doc);
    while (doc->symbol == CgatsSymbol::Include) {
        Include(doc);
        if (doc->symbol == CgatsSymbol::SyntaxError)
            return;
        ScanSymbol(doc);
    }
}

int TokenText(CgatsDocument *doc, char *dest, const char *message)
{
    switch (doc->symbol) {
    case CgatsSymbol::Integer:
        std::snprintf(dest, kTokenTextMax + 1, "%d", doc->intValue);
        return 1;
    case CgatsSymbol::Real:
        FormatNumber(doc, dest, kTokenTextMax + 1, doc->realValue);
        return 1;
    case CgatsSymbol::Ident:
        CopyText(dest, doc->ident, kTokenTextMax);
        return 1;
    case CgatsSymbol::String:
        // Whole: a string keeps kStringMax characters, and a saved text of
        // that length must read back unchanged.
        CopyText(dest, doc->string, kTokenTextMax);
        return 1;
    default:
        return ReportSyntaxError(doc, "%s", message);
    }
}

namespace {

int ExpectSymbol(CgatsDocument *doc, CgatsSymbol symbol, const char *message)
{
    if (doc->symbol != symbol)
        return ReportSyntaxError(doc, "%s", message);
    return 1;
}

} // namespace

void CloseAllInputs(CgatsDocument *doc)
{
    for (int i = 0; i < kMaxIncludeFrames; i++) {
        CgatsIncludeFrame *frame = doc->frames[i];
        if (frame && frame->stream) {
            std::fclose(frame->stream);
            frame->stream = nullptr;
        }
    }
    doc->depth = 0;
}

} // namespace tnw::detail
