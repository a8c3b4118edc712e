// Test-side checks of generated PostScript text: the structure a RIP needs
// (balanced brackets, well-formed strings, table sizes, no stray control
// characters) and the masked form kept as golden text.
#ifndef TNW_TEST_PS_CHECK_H
#define TNW_TEST_PS_CHECK_H

#include <string>
#include <vector>

namespace pscheck {

// Problems found in `text`, empty when it is well formed:
//  - [ ] { } << >> balance and nest properly; ( ) strings close, with
//    backslash escapes and nested parentheses; hex strings hold an even
//    number of hexadecimal digits and white space only;
//  - every sampled table "[ m1 .. mk [ strings ] " holds m1 .. mk nodes of
//    `outputs` bytes, spread one string per first input (3 inputs) or one
//    array of strings per first input (4 inputs); `outputs` is the number
//    after the table (a CRD's " n {} bind"), else 3;
//  - no control character besides the line feed; no line of hexadecimal
//    digits longer than 62.
std::vector<std::string> StructureProblems(const std::string &text);

// The text as kept in golden files: the "% Created: " line's date replaced
// by "<masked>", and the body of each sampled table cut to its first and
// last line around one line "<<< N bytes in L lines, fnv1a64 H >>>".
std::string MaskForGolden(const std::string &text);

// 64-bit FNV-1a of the bytes.
unsigned long long Fnv1a64(const std::string &bytes);

}  // namespace pscheck

#endif
