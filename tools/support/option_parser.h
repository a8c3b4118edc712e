// The command-line option parser shared by the programs.
//
// Call ParseOption in a loop until it returns -1; the file names then start
// at argv[OptionIndex]. Options are single letters after OptionSwitch; a
// letter followed by ':' in the option string takes an argument, attached
// (-ofile.icm) or in the next word whatever it begins with (-o file.icm).
// Letters may be grouped (-vb). "--" ends the options and is skipped; a lone
// "-" ends them too and is skipped; any word not starting with the switch
// character ends them and is left in place.
//
// The state is process-wide and never reset: a program parses its command
// line once, from the start of the vector.
#ifndef TNW_OPTION_PARSER_H
#define TNW_OPTION_PARSER_H

extern int OptionIndex;          // next word to examine; starts at 1
extern char OptionSwitch;        // the character that opens an option word
extern char *OptionArgument;     // argument of the option just returned, or NULL
extern int OptionErrorReport;    // nonzero: a parse error also prints the system error text

// Returns the next option letter (0..255), -1 when the options have ended,
// or '?' for a letter not in `options`, for ':' and for a missing argument
// (then errno is EINVAL and OptionArgument is NULL).
int ParseOption(int argc, char *argv[], const char *options);

#endif
