/*
 * Walks argv one option letter per call, keeping its place in OptionIndex and in a cursor inside
 * the current word, so grouped letters come out over successive calls. An accepted option that
 * uses up its word advances the index and clears the cursor, which makes the next call open a new
 * word.
 */
#include "option_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int OptionIndex = 1;
char OptionSwitch = '-';
char *OptionArgument = nullptr;
int OptionErrorReport = 0;

namespace {

char *OptionCursor = nullptr;  // inside the option word under way; NULL between words

int EndOfOptions()
{
    OptionCursor = nullptr;
    OptionArgument = nullptr;
    return -1;
}

int OptionError()
{
    OptionArgument = nullptr;
    errno = EINVAL;
    if (OptionErrorReport)
        std::perror("get command line option");
    return '?';
}

} // namespace

int ParseOption(int argc, char *argv[], const char *options)
{
    if (OptionSwitch == 0)
        OptionSwitch = '/';

    if (OptionIndex >= argc)
        return EndOfOptions();

    if (OptionCursor == nullptr) {
        char *word = argv[OptionIndex];
        if (word == nullptr || word[0] != OptionSwitch)
            return EndOfOptions();
        if (word[1] == OptionSwitch) {
            OptionIndex++;
            return EndOfOptions();
        }
        OptionCursor = word + 1;
    }

    // Unsigned, so that a letter above 127 stays positive and cannot be mistaken for -1.
    unsigned char letter = static_cast<unsigned char>(*OptionCursor++);
    if (letter == '\0') {
        OptionIndex++;
        return EndOfOptions();
    }

    // strchr would match the ':' markers in the option string, so that letter is ruled out first.
    const char *entry = letter == ':' ? nullptr : std::strchr(options, letter);
    if (entry == nullptr)
        return OptionError();

    if (entry[1] != ':') {
        if (*OptionCursor == '\0') {
            OptionIndex++;
            OptionCursor = nullptr;
        }
        OptionArgument = nullptr;
        return letter;
    }

    // With "o:", "-ofile" leaves the cursor at "file"; "-o file" leaves it at the NUL, and the
    // index moves past both words.
    OptionIndex++;
    if (*OptionCursor != '\0') {
        OptionArgument = OptionCursor;
    } else if (OptionIndex < argc) {
        OptionArgument = argv[OptionIndex++];
    } else {
        return OptionError();
    }
    OptionCursor = nullptr;
    return letter;
}
