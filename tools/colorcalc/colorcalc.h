// colorcalc: single colours through a transform, typed or from a CGATS sheet.
//
// colorcalc.cpp holds the command line, the profiles, the transforms and the
// main loop; interactive.cpp reads typed colours and prints results;
// sheets.cpp reads the input sheet and builds the output sheet. A colour
// travels as TNW_MAX_CHANNELS 16-bit values (XYZ in 1.15, Lab in the
// encoding the tables of the profile on that side hold, tools/support's
// LabCodecFor).
//
// Every fatal report goes through ExitWithError (text as formatted, status
// 1); the engine's reports do too, through the program's error handler, so
// nothing here checks an engine result for failure after a report.
#ifndef TNW_COLORCALC_H
#define TNW_COLORCALC_H

#include <cstdint>

#include "lab_encoding.h"
#include "tintwell.h"

// Options (text options point into the argument vector).
extern const char *OptInputProfile;
extern const char *OptOutputProfile;
extern const char *OptProofProfile;
extern const char *OptIncludeFile;
extern int OptDeviceLink;
extern int OptIntent;
extern int OptProofIntent;
extern int OptPrecalc;
extern int OptKeepBlack;
extern int OptBlackPoint;
extern int OptGamutAlarm;
extern int OptVerbose;
extern int OptTerse;
extern int OptWide;
extern int OptHex;

// The run's objects, all released by ReleaseAll.
extern tnwProfile *InputProfile;   // the input profile or the device link
extern tnwProfile *OutputProfile;  // none with a device link
extern tnwProfile *ProofProfile;
extern tnwProfile *XYZProfile;     // verbose with an output profile only
extern tnwProfile *LabProfile;
extern uint32_t InputSpace;
extern uint32_t OutputSpace;
extern tnwNamedColorList *InputChannelNames;   // or NULL
extern tnwNamedColorList *OutputChannelNames;  // or NULL
extern tnwColorTransform *Transform;
extern tnwColorTransform *InputToXYZ;  // verbose with an output profile only
extern tnwColorTransform *InputToLab;
// The Lab encodings of the transform's input and output words, chosen once
// the profiles are open (a device link's Lab output is version 2: the engine
// converts what its tables give).
extern const LabCodec *InputLab;
extern const LabCodec *OutputLab;

// Writes the formatted text to standard error as it stands and ends the
// process with status 1.
[[noreturn]] void ExitWithError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The engine's error handler: every report ends the program.
int OnLibraryError(int severity, const char *text);

// Writes the formatted text to standard error as it stands.
void ShowWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Destroys the channel-name lists, frees the transforms and releases the
// profiles that are there; safe to call more than once.
void ReleaseAll();

// 1 when the input profile is a named colour profile (one channel: the index).
int InputIsNamedColor();

// --- Typed colours and printed results (interactive.cpp) -------------------

// Asks for and reads one colour of InputSpace into `color`. Returns 0 when
// standard input ended first (the colour is dropped); a word beginning with
// q or Q ends the program with status 0. Prompts only on a terminal.
int AskInputColor(uint16_t color[TNW_MAX_CHANNELS]);

// Prints `color` as values of `space` on one line; Lab in `codec`'s encoding.
void ShowEncodedColor(const uint16_t color[TNW_MAX_CHANNELS], uint32_t space,
                      const LabCodec &codec);

// --- CGATS sheets (sheets.cpp) -----------------------------------------------

// Loads the input sheet from words[0] and, with a second word, builds the
// output sheet named by it; more than two words are fatal.
void OpenSheets(int count, char *words[]);

// 1 when an input sheet is open; the patches to convert (0 without one).
int HaveInputSheet();
int HaveOutputSheet();
int SheetPatchCount();

// Reads patch `n` of the input sheet into `color`.
void LoadCGATSRow(int n, uint16_t color[TNW_MAX_CHANNELS]);

// Stores the converted colour as patch `n` of the output sheet, under the
// SAMPLE_ID of input patch `n`.
void StoreCGATSRow(int n, const uint16_t color[TNW_MAX_CHANNELS]);

// Destroys the input sheet; saves the output sheet (fatal when that fails)
// and destroys it.
void CloseSheets();

#endif
