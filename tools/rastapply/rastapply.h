// rastapply: converts TIFF images from one colour profile to another.
//
// rastapply.cpp holds the command line, the reports and the page loop;
// page_setup.cpp converts one page (profiles, formats, tags, transform);
// pixel_loop.cpp moves a page's strips or tiles through the transform and
// holds the Lab formatters of TIFF Lab pages.
#ifndef TNW_RASTAPPLY_H
#define TNW_RASTAPPLY_H

#include <tiffio.h>

#include "lab_encoding.h"
#include "tintwell.h"
#include "safe_output.h"
#include "tiff_handlers.h"

// Options, set once by the command line and read by the page code.
extern int OptVerbose;
extern const char *OptInputProfile;
extern const char *OptOutputProfile;
extern const char *OptProofProfile;
extern const char *OptSaveEmbeddedTo;
extern int OptDeviceLink;
extern int OptIntent;
extern int OptProofIntent;
extern int OptPrecalc;      // 0 none, 1 normal, 2 high resolution, 3 low resolution
extern int OptKeepBlack;    // 0 off, 1 black ink only, 2 full K plane
extern double OptInkLimit;  // percent; 400 is no limit
extern double OptAdaptation;
extern int OptBlackPoint;
extern int OptGamutAlarm;
extern int OptNoEmbedded;
extern int OptEmbedOutput;
extern int OptWide;
extern int OptAlpha;

// The -s copy of the embedded profile, written by each page that has one.
extern SafeOutput ProfileCopy;

// Ends the process with status 1 after "\nError RASTAPPLY: <message>.\n" on
// standard error.
[[noreturn]] void ExitWithError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process through ExitWithError with "Out of memory on allocating
// <size> bytes.".
[[noreturn]] void ExitOutOfMemory(size_t size);

// The engine's error handler: every engine report ends the run through
// ExitWithError.
int OnLibraryError(int severity, const char *text);

// Prints "\nWarning RASTAPPLY: <message>.\n" on standard error, only with -v.
void ShowWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));

// libtiff's handlers (OnTiffError, OnTiffWarning) are the shared ones.
// Converts the current page of `in` into a new last page of `out`.
void ConvertPage(TIFF *in, TIFF *out, const char *inputProfileName,
                 const char *outputProfileName);

// Move the page's pixels through `xform`, piece by piece (each plane of a
// planar page separately). 1 when the whole page was moved; 0 when libtiff
// failed to read or write a piece (it has printed why), leaving the rest of
// the page unwritten.
int TransformByStrips(tnwColorTransform *xform, TIFF *in, TIFF *out, int inputPlanes);
int TransformByTiles(tnwColorTransform *xform, TIFF *in, TIFF *out, int inputPlanes);

// The Lab reader or writer of a TIFF Lab page for a Lab format word of three
// channels, 8 or 16 bits, chunky or planar: the file side in the page's
// encoding (`labKind` 0 CIELab: a* and b* signed; 1 ICCLab: unsigned, 16
// bits in the version 2 words), the transform side in `codec`'s (the Lab
// profile's side, LabCodecFor). NULL for any other word or kind.
tnwPixelReader SelectTiffLabReader(tnwPixelFormat format, int labKind, const LabCodec &codec);
tnwPixelWriter SelectTiffLabWriter(tnwPixelFormat format, int labKind, const LabCodec &codec);

// The JPEG quality (1..100) whose libjpeg luminance table is nearest the one
// in a JPEG stream or tables-only stream (`size` bytes, read up to the first
// scan); 0 when it holds no luminance table.
int JpegQualityOfTables(const uint8_t *data, size_t size);

// The quality of a JPEG-compressed page: from its JPEGTABLES, else from the
// head of its first strip or tile; 0 when neither holds a table.
int JpegQualityOfPage(TIFF *in);

#endif
