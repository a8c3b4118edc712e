// Tintwell: a colour-management engine for ICC profiles.
//
// This is the engine's one public header and its manual. It declares the
// types, constants and tnw functions of the colour engine, the CGATS reader
// and writer and the PostScript resource generator. It compiles as C11 and
// as C++, and every function has C linkage, so C programs and other
// languages' foreign-function interfaces call the library as they call zlib.
//
// Conventions shared by every declaration below:
//  - Functions return 1 for success and 0 for failure, an index or -1 for
//    lookups, and a newly allocated object or NULL for constructors and
//    readers. Stream Seek and Close return 0 on success.
//  - Every failure is reported through tnwReportError before the failure
//    value is returned; what happens next depends on the error action.
//  - Whoever opens or builds an object releases it with the matching routine.
//  - Process-wide settings are plain globals: one caller at a time.
//  - In the engine's objects, fields under "fields a caller may read" can be
//    read at any time (routines change them); fields under "the engine's
//    own: do not touch" are working state only the engine reads or changes.
//    Records without these marks (colour values, matrices, the records a
//    caller fills in for tnwAddTag) are entirely the caller's.
#ifndef TINTWELL_H
#define TINTWELL_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <ctime>
#else
#include <stddef.h>
#include <stdint.h>
#include <time.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TNW_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TNW_PRINTF_FORMAT(fmt, args)
#endif

// Small field readers are inline in both languages and constant
// expressions in C++; they leave no symbol in the library.
#ifdef __cplusplus
#define TNW_INLINE static constexpr
#else
#define TNW_INLINE static inline
#endif

// Every struct below is also a type name, in C as in C++.
typedef struct tnwXYZ tnwXYZ;
typedef struct tnwxyY tnwxyY;
typedef struct tnwLab tnwLab;
typedef struct tnwLCh tnwLCh;
typedef struct tnwTriple tnwTriple;
typedef struct tnwMatrix3 tnwMatrix3;
typedef struct tnwFixedTriple tnwFixedTriple;
typedef struct tnwFixedMatrix3 tnwFixedMatrix3;
typedef struct tnwMemoryStream tnwMemoryStream;
typedef struct tnwProfile tnwProfile;
typedef struct tnwPrimaryChromaticities tnwPrimaryChromaticities;
typedef struct tnwCurveParams tnwCurveParams;
typedef struct tnwGrid8Tables tnwGrid8Tables;
typedef struct tnwCurveRecipe tnwCurveRecipe;
typedef struct tnwGammaTable tnwGammaTable;
typedef struct tnwSampledCurve tnwSampledCurve;
typedef struct tnwLUT tnwLUT;
typedef struct tnwShaperLookup tnwShaperLookup;
typedef struct tnwShaperMatrix tnwShaperMatrix;
typedef struct tnwColorTransform tnwColorTransform;
typedef struct tnwNamedColorEntry tnwNamedColorEntry;
typedef struct tnwNamedColorList tnwNamedColorList;
typedef struct tnwProfileSequenceEntry tnwProfileSequenceEntry;
typedef struct tnwProfileSequence tnwProfileSequence;
typedef struct tnwGamutStructure tnwGamutStructure;
typedef struct CgatsDocument CgatsDocument;

// ---------------------------------------------------------------------------
// Basic colour values and signatures
// ---------------------------------------------------------------------------

struct tnwXYZ { double X, Y, Z; };
struct tnwxyY { double x, y, Y; };
struct tnwLab { double L, a, b; };
struct tnwLCh { double L, C, h; };

// The D50 white of the profile connection space.
#define TNW_D50_X 0.9642
#define TNW_D50_Y 1.0
#define TNW_D50_Z 0.8249

// A signature's four bytes spell four characters, first character highest.
// TNW_SIG takes a text of at least four characters, usually a literal:
// TNW_SIG("mntr"); TNW_SIG_CHARS takes the four characters. Both are
// constant expressions in C++; in C only TNW_SIG_CHARS is one (case labels,
// static initialisers), which is why the constants below use it.
#define TNW_SIG_CHARS(a, b, c, d)                                            \
    ((uint32_t)(unsigned char)(a) << 24 | (uint32_t)(unsigned char)(b) << 16 | \
     (uint32_t)(unsigned char)(c) << 8 | (uint32_t)(unsigned char)(d))
#define TNW_SIG(s) TNW_SIG_CHARS((s)[0], (s)[1], (s)[2], (s)[3])

// Device classes.
#define TNW_CLASS_INPUT      TNW_SIG_CHARS('s', 'c', 'n', 'r')
#define TNW_CLASS_DISPLAY    TNW_SIG_CHARS('m', 'n', 't', 'r')
#define TNW_CLASS_OUTPUT     TNW_SIG_CHARS('p', 'r', 't', 'r')
#define TNW_CLASS_LINK       TNW_SIG_CHARS('l', 'i', 'n', 'k')
#define TNW_CLASS_ABSTRACT   TNW_SIG_CHARS('a', 'b', 's', 't')
#define TNW_CLASS_COLORSPACE TNW_SIG_CHARS('s', 'p', 'a', 'c')
#define TNW_CLASS_NAMED      TNW_SIG_CHARS('n', 'm', 'c', 'l')

// Colour spaces.
#define TNW_SPACE_XYZ   TNW_SIG_CHARS('X', 'Y', 'Z', ' ')
#define TNW_SPACE_LAB   TNW_SIG_CHARS('L', 'a', 'b', ' ')
#define TNW_SPACE_LUV   TNW_SIG_CHARS('L', 'u', 'v', ' ')
#define TNW_SPACE_YCBCR TNW_SIG_CHARS('Y', 'C', 'b', 'r')
#define TNW_SPACE_YXY   TNW_SIG_CHARS('Y', 'x', 'y', ' ')
#define TNW_SPACE_RGB   TNW_SIG_CHARS('R', 'G', 'B', ' ')
#define TNW_SPACE_GRAY  TNW_SIG_CHARS('G', 'R', 'A', 'Y')
#define TNW_SPACE_HSV   TNW_SIG_CHARS('H', 'S', 'V', ' ')
#define TNW_SPACE_HLS   TNW_SIG_CHARS('H', 'L', 'S', ' ')
#define TNW_SPACE_CMYK  TNW_SIG_CHARS('C', 'M', 'Y', 'K')
#define TNW_SPACE_CMY   TNW_SIG_CHARS('C', 'M', 'Y', ' ')
#define TNW_SPACE_LUVK  TNW_SIG_CHARS('L', 'u', 'v', 'K')
#define TNW_SPACE_MCH1  TNW_SIG_CHARS('M', 'C', 'H', '1')
#define TNW_SPACE_MCH2  TNW_SIG_CHARS('M', 'C', 'H', '2')
#define TNW_SPACE_MCH3  TNW_SIG_CHARS('M', 'C', 'H', '3')
#define TNW_SPACE_MCH4  TNW_SIG_CHARS('M', 'C', 'H', '4')
#define TNW_SPACE_MCH5  TNW_SIG_CHARS('M', 'C', 'H', '5')
#define TNW_SPACE_MCH6  TNW_SIG_CHARS('M', 'C', 'H', '6')
#define TNW_SPACE_MCH7  TNW_SIG_CHARS('M', 'C', 'H', '7')
#define TNW_SPACE_MCH8  TNW_SIG_CHARS('M', 'C', 'H', '8')
#define TNW_SPACE_MCH9  TNW_SIG_CHARS('M', 'C', 'H', '9')
#define TNW_SPACE_MCHA  TNW_SIG_CHARS('M', 'C', 'H', 'A')
#define TNW_SPACE_MCHB  TNW_SIG_CHARS('M', 'C', 'H', 'B')
#define TNW_SPACE_MCHC  TNW_SIG_CHARS('M', 'C', 'H', 'C')
#define TNW_SPACE_MCHD  TNW_SIG_CHARS('M', 'C', 'H', 'D')
#define TNW_SPACE_MCHE  TNW_SIG_CHARS('M', 'C', 'H', 'E')
#define TNW_SPACE_MCHF  TNW_SIG_CHARS('M', 'C', 'H', 'F')
#define TNW_SPACE_2CLR  TNW_SIG_CHARS('2', 'C', 'L', 'R')
#define TNW_SPACE_3CLR  TNW_SIG_CHARS('3', 'C', 'L', 'R')
#define TNW_SPACE_4CLR  TNW_SIG_CHARS('4', 'C', 'L', 'R')
#define TNW_SPACE_5CLR  TNW_SIG_CHARS('5', 'C', 'L', 'R')
#define TNW_SPACE_6CLR  TNW_SIG_CHARS('6', 'C', 'L', 'R')
#define TNW_SPACE_7CLR  TNW_SIG_CHARS('7', 'C', 'L', 'R')
#define TNW_SPACE_8CLR  TNW_SIG_CHARS('8', 'C', 'L', 'R')
#define TNW_SPACE_9CLR  TNW_SIG_CHARS('9', 'C', 'L', 'R')
#define TNW_SPACE_ACLR  TNW_SIG_CHARS('A', 'C', 'L', 'R')
#define TNW_SPACE_BCLR  TNW_SIG_CHARS('B', 'C', 'L', 'R')
#define TNW_SPACE_CCLR  TNW_SIG_CHARS('C', 'C', 'L', 'R')
#define TNW_SPACE_DCLR  TNW_SIG_CHARS('D', 'C', 'L', 'R')
#define TNW_SPACE_ECLR  TNW_SIG_CHARS('E', 'C', 'L', 'R')
#define TNW_SPACE_FCLR  TNW_SIG_CHARS('F', 'C', 'L', 'R')

// Tag signatures and tag type signatures are written TNW_SIG("A2B0") where used.

// ---------------------------------------------------------------------------
// Error reporting
// ---------------------------------------------------------------------------

// Severities, passed through to the handler and printed in decimal.
#define TNW_SEV_WARNING 0x1000  // a value was corrected, cut or left out
#define TNW_SEV_ERROR   0x2000  // only: freeing a NULL named colour list
#define TNW_SEV_FATAL   0x3000  // the operation fails

// Error actions.
#define TNW_ONERROR_EXIT     0  // report, then exit(1) (the default)
#define TNW_ONERROR_CONTINUE 1  // report, then return to the caller
#define TNW_ONERROR_SILENT   2  // return at once, nothing is formatted

// A program's error callback: receives the severity and the formatted text
// (at most 1023 characters); nonzero means the report was handled, so
// neither the standard-error report nor the error action follows.
typedef int (*tnwErrorHandler)(int severity, const char *message);

// Reports an error or warning. With a handler, the text is formatted into a
// 1024-character buffer and handed to it; if it returns nonzero the call
// returns. Otherwise "tinw: Error #<severity>; <message>\n" goes to standard
// error, and under TNW_ONERROR_EXIT the process ends with status 1.
void tnwReportError(int severity, const char *format, ...) TNW_PRINTF_FORMAT(2, 3);

// Sets the process-wide error action; returns the previous one. The value
// is stored without a range test.
int tnwSetErrorAction(int action);

// Installs the program's handler; NULL restores the standard-error report.
void tnwInstallErrorHandler(tnwErrorHandler handler);

// ---------------------------------------------------------------------------
// Fixed point, vectors and matrices
// ---------------------------------------------------------------------------
// Three doubles (X, Y, Z or R, G, B), and three rows applied to a column
// vector: out_i = sum over j of M(i, j) * v_j.
struct tnwTriple { double n[3]; };
struct tnwMatrix3 { tnwTriple v[3]; };

// The same in s15.16 fixed point (signed 32-bit, 1.0 = 0x10000).
struct tnwFixedTriple { int32_t n[3]; };
struct tnwFixedMatrix3 { tnwFixedTriple v[3]; };

// ---------------------------------------------------------------------------
// Profile object, streams and ICC numbers
// ---------------------------------------------------------------------------
// Limits of the profile record.
#define TNW_MAX_TABLE_TAG 100   // tag directory entries
#define TNW_MAX_PATH 256        // file name: 255 characters and a NUL
#define TNW_PROFILE_ID_SIZE 16  // header profile ID bytes

// The memory block behind a profile's stream. The position never passes the
// size. A stream that made a private copy (owns the block) frees it on Close.
struct tnwMemoryStream {
    // the engine's own: do not touch
    uint8_t *block;
    uint32_t size;      // bytes
    uint32_t position;  // offset of the next byte to read
    int ownsBlock;
};

// A profile's stream operations. Offsets are absolute, counted from the
// profile's first byte.
//  Read:  copies itemSize * itemCount bytes; the item count, or 0 after
//         reporting a short read (a warning, but the read still fails).
//  Seek:  0 on success, 1 after reporting an offset the stream cannot reach.
//  Close: releases the stream (NULL handles are allowed); 0 on success.
//  Tell:  the current offset.
//  Write: appends at the bytes-written counter; 1 on success, 0 on error.
typedef size_t (*tnwStreamRead)(void *buffer, size_t itemSize, size_t itemCount, tnwProfile *profile);
typedef int (*tnwStreamSeek)(tnwProfile *profile, uint64_t offset);
typedef int (*tnwStreamClose)(tnwProfile *profile);
typedef uint64_t (*tnwStreamTell)(tnwProfile *profile);
typedef int (*tnwStreamWrite)(tnwProfile *profile, size_t byteCount, const void *data);

// The in-memory ICC profile. A record is zero-filled when created, so unset
// fields read as 0 and unset operations as NULL. Tags of an opened profile
// stay in the stream (tagCopies[i] NULL); tags added by the program are owned
// copies. Directory entries 0 .. tagCount - 1 are valid.
struct tnwProfile {
    // the engine's own: do not touch
    void *stream;                  // tnwMemoryStream, FILE, or NULL (built in memory; counting)
    // fields a caller may read (the header setters change them)
    uint32_t deviceClass;
    uint32_t colorSpace;
    uint32_t pcs;
    uint32_t renderingIntent;
    uint32_t flags;
    uint32_t attributes;           // high-order half of the header's device attributes
    tnwXYZ illuminant;             // always D50
    uint32_t version;              // header version word as stored (major in the high byte)
    tnwMatrix3 adaptationMatrix;
    tnwXYZ mediaWhitePoint;
    tnwXYZ mediaBlackPoint;
    uint8_t profileID[TNW_PROFILE_ID_SIZE];
    int32_t tagCount;              // 0 .. TNW_MAX_TABLE_TAG
    uint32_t tagSignatures[TNW_MAX_TABLE_TAG];  // 0 marks an anonymous owned block
    uint32_t tagSizes[TNW_MAX_TABLE_TAG];
    uint32_t tagOffsets[TNW_MAX_TABLE_TAG];
    // the engine's own: do not touch
    void *tagCopies[TNW_MAX_TABLE_TAG];         // owned copy, or NULL when in the stream
    // fields a caller may read
    char fileName[TNW_MAX_PATH];   // empty for memory profiles
    // the engine's own: do not touch
    int writeOnRelease;            // saved to fileName when released
    int lut8;                      // LUT tags are written as lut8
    // fields a caller may read
    struct tm created;             // creation date from the header
    // the engine's own: do not touch
    tnwStreamRead Read;
    tnwStreamSeek Seek;
    tnwStreamClose Close;
    tnwStreamTell Tell;
    tnwStreamWrite Write;
    uint32_t bytesWritten;         // running count of bytes passed to Write during a save
};

// 1 when the profile's directory holds `signature` (never 0), else 0. Never reports.
int tnwHasTag(const tnwProfile *profile, uint32_t signature);
// The number of directory entries, anonymous blocks included.
int tnwCountTags(const tnwProfile *profile);
// The signature of entry `index`, or 0 for an index outside 0 .. count - 1.
uint32_t tnwTagSignatureAt(const tnwProfile *profile, int index);

// Header accessors: each reads or writes one field, with no checks and no reports.
uint32_t tnwGetProfileClass(const tnwProfile *profile);
void tnwSetProfileClass(tnwProfile *profile, uint32_t signature);
uint32_t tnwGetProfileSpace(const tnwProfile *profile);
void tnwSetProfileSpace(tnwProfile *profile, uint32_t signature);
uint32_t tnwGetProfilePCS(const tnwProfile *profile);
void tnwSetProfilePCS(tnwProfile *profile, uint32_t signature);
uint32_t tnwGetProfileIntent(const tnwProfile *profile);
void tnwSetProfileIntent(tnwProfile *profile, uint32_t intent);
uint32_t tnwGetProfileFlags(const tnwProfile *profile);
void tnwSetProfileFlags(tnwProfile *profile, uint32_t flags);
uint32_t tnwGetProfileAttributes(const tnwProfile *profile);
void tnwSetProfileAttributes(tnwProfile *profile, uint32_t attributes);
uint32_t tnwGetICCVersion(const tnwProfile *profile);
void tnwSetICCVersion(tnwProfile *profile, uint32_t version);
// The 16 profile ID bytes inside the record (not a copy).
uint8_t *tnwGetProfileIDBytes(tnwProfile *profile);
// Copies 16 bytes into the profile ID.
void tnwSetProfileIDBytes(tnwProfile *profile, const uint8_t *id);
// The copying getters take the destination first; each returns 1.
int tnwGetMediaWhitePoint(tnwXYZ *dest, const tnwProfile *profile);
int tnwGetMediaBlackPoint(tnwXYZ *dest, const tnwProfile *profile);
int tnwGetIlluminant(tnwXYZ *dest, const tnwProfile *profile);
int tnwGetCreationDateTime(struct tm *dest, const tnwProfile *profile);

// ---------------------------------------------------------------------------
// PCS conversions and 16-bit encodings
// ---------------------------------------------------------------------------
// Lab is always taken relative to a white point; a NULL white means D50.
// XYZ has Y = 1 for the white. None of these routines fails or reports.
//
// 16-bit encodings (three uint16_t per colour):
//  - Lab version 2: L* x 652.8 (0xFF00 is 100), (a* + 128) x 256 (0x8000 is 0).
//  - Lab version 4: L* x 655.35 (0xFFFF is 100), (a* + 128) x 257 (0x8080 is 0).
//  - XYZ 1.15: x x 32768 (0x8000 is 1.0); D50 is (0x7B6B, 0x8000, 0x6996).

// The process-wide, read-only D50 white (0.9642, 1.0, 0.8249).
const tnwXYZ *tnwD50WhiteXYZ(void);

// XYZ to Lab against `white` (NULL: D50). XYZ (0, 0, 0) gives Lab (0, 0, 0);
// nothing is clamped. The cube root is taken in single precision.
void tnwLabFromXYZ(const tnwXYZ *white, tnwLab *lab, const tnwXYZ *xyz);

// Lab to XYZ against `white` (NULL: D50). L* <= 0 gives (0, 0, 0).
void tnwXYZFromLab(const tnwXYZ *white, tnwXYZ *xyz, const tnwLab *lab);

// Lab to LCh, hue in degrees 0..360. L* is clamped to 0..100 and a*, b* to
// -128..127.9961 before chroma and hue are taken; the clamped L* is stored.
void tnwLChFromLab(tnwLCh *lch, const tnwLab *lab);

// LCh to Lab, with the same clamps on L*, a* and b*.
void tnwLabFromLCh(tnwLab *lab, const tnwLCh *lch);

// Version 2 Lab codes to doubles, and back (L* clamped to 0..100, a* and b*
// to -128..127.9961, rounded to nearest).
void tnwDecodeLab(tnwLab *lab, const uint16_t in[3]);
void tnwEncodeLab(uint16_t out[3], const tnwLab *lab);

// Version 4 Lab codes to doubles, and back (L* clamped to 0..100, a* and b*
// to -128..127, rounded to nearest).
void tnwDecodeLabV4(tnwLab *lab, const uint16_t in[3]);
void tnwEncodeLabV4(uint16_t out[3], const tnwLab *lab);

// XYZ 1.15 codes to doubles, and back. Encoding: Y <= 0 gives three zero
// codes; otherwise X and Z are clamped to 0..1.99996 and Y to at most 1.99996.
void tnwDecodeXYZ(tnwXYZ *xyz, const uint16_t in[3]);
void tnwEncodeXYZ(uint16_t out[3], const tnwXYZ *xyz);

// ---------------------------------------------------------------------------
// Colour differences
// ---------------------------------------------------------------------------
// Colour differences between two Lab colours. None of them reports: each
// computes whatever its inputs give. Chroma and hue come from tnwLChFromLab,
// so from a*, b* clamped to -128..127.9961; L* differences use the raw L*.

// CIE 1976 delta E*ab. 65536 when an L* is negative or any a*, b* lies
// outside -200..200; 0 when both L* are exactly 0.
double tnwDeltaE76(const tnwLab *lab1, const tnwLab *lab2);

// CIE94 delta E, weights taken from the geometric mean chroma
// (SC = 1 + 0.048 Cg, SH = 1 + 0.014 Cg). 0 when both L* are exactly 0.
double tnwDeltaE94(const tnwLab *lab1, const tnwLab *lab2);

// CMC 1:1 delta E with lab1 as the reference. 0 when both L* are exactly 0.
double tnwDeltaECMC(const tnwLab *lab1, const tnwLab *lab2);

// CIEDE2000 delta E with lightness, chroma and hue weights kl, kc, kh.
double tnwDeltaE2000(const tnwLab *lab1, const tnwLab *lab2,
                     double kl, double kc, double kh);

// BFD delta E. 0 when both L* are exactly 0.
double tnwDeltaEBFD(const tnwLab *lab1, const tnwLab *lab2);

// Moves `lab` (in place) into the box amin..amax, bmin..bmax along its hue
// line: L* < 0 gives (0, 0, 0), L* > 100 becomes 100; a colour inside the box
// (bounds included) is kept. The side it is moved to follows the hue sector
// (45-degree sectors, not the box's corners), so a box that is not centred
// and square can leave the result outside on the other axis. A hue that is
// not a number reports "Invalid angle" (TNW_SEV_FATAL) and keeps a*, b*.
void tnwLimitLabToBox(tnwLab *lab, double amax, double amin, double bmax, double bmin);

// ---------------------------------------------------------------------------
// White points and chromatic adaptation
// ---------------------------------------------------------------------------
// Pure computations on caller-owned records: no allocation, no state. The
// adaptation routines use the Bradford cone space (0.8951 0.2664 -0.1614 /
// -0.7502 1.7135 0.0367 / 0.0389 -0.0685 1.0296) unless given another.

// The red, green and blue primaries; only x and y are read. Also the
// in-memory form of the chrm tag.
struct tnwPrimaryChromaticities { tnwxyY Red, Green, Blue; };

// XYZ to chromaticity: x = X / (X + Y + Z), y likewise, Y copied. The sum
// must not be zero (IEEE results otherwise).
void tnwxyYFromXYZ(tnwxyY *out, const tnwXYZ *in);

// Chromaticity to XYZ at the record's Y. y must not be zero.
void tnwXYZFromxyY(tnwXYZ *out, const tnwxyY *in);

// D50 as chromaticity (x 0.3457029, y 0.3585386, Y 1), in a static record
// rewritten at each call.
const tnwxyY *tnwD50WhitexyY(void);

// Von Kries adaptation matrix from `fromWhite` to `toWhite` in the cone
// space `cone` (NULL: Bradford): cone^-1 * diag(rho_to / rho_from) * cone.
// Always returns 1; when the whites or the cone matrix cannot be used (a
// zero or non-finite cone response, a singular cone matrix) `out` is the
// identity, so nothing is ever divided by zero.
int tnwBuildAdaptationMatrix(tnwMatrix3 *out, const tnwMatrix3 *cone,
                             const tnwXYZ *fromWhite, const tnwXYZ *toWhite);

// Bradford-adapts `value` from `fromWhite` to `toWhite` into `out`. Always 1;
// unusable whites leave the value unchanged.
int tnwAdaptXYZ(tnwXYZ *out, const tnwXYZ *fromWhite, const tnwXYZ *toWhite,
                const tnwXYZ *value);

// Adapt an RGB-to-XYZ matrix in place, from D50 to `white` or from `white`
// to D50 (Bradford; the white's XYZ taken at its own Y). Always 1; a white
// with y <= 0 or non-finite values leaves the matrix as it was.
int tnwMatrixD50ToWhite(tnwMatrix3 *matrix, const tnwxyY *white);
int tnwMatrixWhiteToD50(tnwMatrix3 *matrix, const tnwxyY *white);

// The RGB-to-XYZ matrix of `primaries` under `white` (luminance 1; the
// white's Y is not used): its columns are the primaries' XYZ and it maps
// (1, 1, 1) to the white. Returns 1, or 0 without a report (out unwritten)
// when the primaries are singular, the white has y <= 0, or a value is not
// finite.
int tnwPrimariesToMatrix(tnwMatrix3 *out, const tnwxyY *white,
                         const tnwPrimaryChromaticities *primaries);

// Chromaticity of the CIE daylight locus at `kelvin` (4000..25000), Y = 1.
// Returns 1, or reports "tnwWhitePointFromTemp: invalid temp" (fatal) and
// returns 0 with `out` unwritten.
int tnwWhitePointFromTemp(int kelvin, tnwxyY *out);

// ---------------------------------------------------------------------------
// PCS stages
// ---------------------------------------------------------------------------
// The PCS of one side of a stage: 16-bit XYZ 1.15 or version 2 Lab.
#define TNW_PHASE_XYZ 0
#define TNW_PHASE_LAB 1

// Sets the process-wide observer adaptation state (initially 0) that new
// transforms copy for the absolute colorimetric intent; only exactly 1.0
// selects the fully adapted mapping. A negative (or NaN) state only
// queries. Returns the previous state.
double tnwSetObserverAdaptation(double state);

// ---------------------------------------------------------------------------
// Tone curves, sampled curves and curve interpolation
// ---------------------------------------------------------------------------
// One-dimensional 16-bit tables: tone curves, their interpolation record and
// the floating-point work curves used to compose and smooth them.
//
//  - A table of n entries stands for the curve at x = i / (n - 1), 0xFFFF
//    being 1.0. Tables of fewer than 2 entries cannot be interpolated: every
//    routine that evaluates one refuses it with "Unsupported curve of %d
//    entries" (TNW_SEV_FATAL).
//  - Curves returned by the constructors belong to the caller, who frees them
//    with the matching destroy routine.

// The most entries a tone curve holds.
#define TNW_MAX_GAMMA_ENTRIES 65530

// The most points the sampling and smoothing routines accept.
#define TNW_MAX_SMOOTH_POINTS 4096

// A grid routine: maps params->inputs 16-bit inputs to params->outputs 16-bit
// outputs through `grid`. It checks nothing and never fails.
typedef void (*tnwGridInterpolator)(const uint16_t in[], uint16_t out[], const uint16_t *grid,
                                    const tnwCurveParams *params);

// The interpolation record of a table (inputs = outputs = 1) or of a grid
// (samples points per input; strides[k] = outputs * samples^k).
struct tnwCurveParams {
    // fields a caller may read
    int32_t samples;
    int32_t inputs;
    int32_t outputs;
    uint16_t domain;              // samples - 1
    int32_t strides[8];           // grid only
    // the engine's own: do not touch
    tnwGridInterpolator routine;  // grid only
    tnwGrid8Tables *grid8;        // 8-bit tables of a three-input grid, or NULL
};

// The recipe at the head of a tone curve. type 0: known by its entries only;
// 1..5 a parametric curve; -1..-5 the inverse of that parametric curve.
// checksum is set by tnwNewParametricGamma alone (0 in every other curve).
struct tnwCurveRecipe {
    uint32_t checksum;
    int32_t type;
    double params[10];  // g, a, b, c, d, e, f; unused ones are 0
};

// A tone curve: recipe, count and entries in one allocation (entries points
// just past the record).
struct tnwGammaTable {
    // fields a caller may read; entries[0 .. n - 1] may also be written
    tnwCurveRecipe recipe;
    int32_t n;
    uint16_t *entries;
};

// A zero-filled curve of n entries (type 0). n above TNW_MAX_GAMMA_ENTRIES
// warns "Couldn't create gammatable of more than 65530 entries; 65530
// assumed" and makes 65530. NULL, unreported, when memory runs out or n < 0.
tnwGammaTable *tnwNewGamma(int n);

// Frees a curve; NULL is accepted.
void tnwDestroyGamma(tnwGammaTable *curve);

// Frees three curves (NULL accepted) and sets the three pointers to NULL.
void tnwDestroyGammaTriple(tnwGammaTable *curves[3]);

// A copy of the whole curve (recipe, count, entries), or NULL.
tnwGammaTable *tnwCopyGamma(const tnwGammaTable *curve);

// A parametric curve of n entries, type -5..-1 or 1..5, with the parameter
// count of its type (1, 3, 4, 5, 7) read from params. Entries are
// floor(y * 65535 + 0.5) clamped to 0..65535; a y that is not a number gives 0.
// Other types report "Unsupported parametric curve type=%d" (|type| - 1) and
// give NULL; NULL also when memory runs out.
tnwGammaTable *tnwNewParametricGamma(int n, int type, const double params[]);

// tnwNewParametricGamma(n, 1, {g}).
tnwGammaTable *tnwNewGammaFromExponent(int n, double g);

// A curve of n entries that undoes `curve` (reverse interpolation), type 0.
// NULL when memory runs out or `curve` has fewer than 2 entries (reported).
tnwGammaTable *tnwInvertGamma(int n, const tnwGammaTable *curve);

// A 256-entry curve: a followed by the inverse of b. NULL when memory runs
// out or either curve has fewer than 2 entries (reported).
tnwGammaTable *tnwComposeGamma(const tnwGammaTable *a, const tnwGammaTable *b);

// The exponent that best fits the inner entries of a table (mean of the
// per-entry exponents of entries with 0 < y < 1 and x > 0.07), or -1.0 when
// their standard deviation exceeds threshold. NaN when no entry counts.
double tnwFitGammaTable(const uint16_t entries[], int n, double threshold);

// tnwFitGammaTable(curve entries, n, 0.7).
double tnwFitGamma(const tnwGammaTable *curve);

// 1 when every entry i of the table lies within 3 of the straight ramp
// (65535 i / (n - 1) rounded); n of 0 or less: 1. Else 0.
int tnwIsLinearTable(const uint16_t table[], int n);

// A work curve of n doubles on the 0..65535 scale. Two allocations, both
// freed by tnwDestroySampledCurve.
struct tnwSampledCurve {
    // fields a caller may read; values[0 .. n - 1] may also be written
    int32_t n;
    double *values;
};

// A zero-filled work curve, or NULL (nothing left allocated).
tnwSampledCurve *tnwNewSampledCurve(int n);
// Frees the values and the record; NULL is accepted.
void tnwDestroySampledCurve(tnwSampledCurve *curve);
// A copy, or NULL.
tnwSampledCurve *tnwCopySampledCurve(const tnwSampledCurve *curve);
// Smallest and largest value, min raised to 0 and max lowered to 65535 (an
// empty curve gives min 65536, max 0).
void tnwSampledCurveRange(const tnwSampledCurve *curve, double *min, double *max);
// Values below lo become lo, then values above hi become hi.
void tnwLimitSampledCurve(tnwSampledCurve *curve, double lo, double hi);
// Each value v becomes 0 at or below lo, k - 1 at or above hi, and is scaled
// linearly in between.
void tnwNormalizeSampledCurve(tnwSampledCurve *curve, double lo, double hi, int k);
// The curve sampled at n evenly spaced inputs (n at most 4096, else
// "tnwConvertGammaToSampledCurve: too many points (max=4096)"), or NULL.
tnwSampledCurve *tnwConvertGammaToSampledCurve(const tnwGammaTable *curve, int n);
// The function through the points (X[k], Y[k]) resampled at n even steps over
// the range of X, limited to the range of Y. Curves of different counts, or of
// fewer than 2 values, report "tnwJoinSampledCurves: invalid curve." and
// give NULL.
tnwSampledCurve *tnwJoinSampledCurves(const tnwSampledCurve *x, const tnwSampledCurve *y, int n);
// A tone curve of the same count: values scaled so that max is 65535, rounded
// and clamped. NULL when memory runs out.
tnwGammaTable *tnwQuantizeSampledCurve(const tnwSampledCurve *curve, double max);
// Whittaker smoothing (second differences, weight lambda) in place; negative
// values get weight 0. Returns 1, or 0 with the curve unchanged for more
// than 4096 points ("tnwSmoothSampledCurve: too many points.") or fewer than 4.
int tnwSmoothSampledCurve(tnwSampledCurve *curve, double lambda);
// Smooths a tone curve in place: 1 when it was replaced, 0 when left as it
// was (nearly linear, fewer than 4 entries, a result that would fall or lie
// mostly at 0 or at full scale, or more than 4096 entries: "tnwSmoothGamma:
// too many points.").
int tnwSmoothGamma(tnwGammaTable *curve, double lambda);
// a followed by the inverse of b, resampled to n points and smoothed; NULL
// on failure (reports as the steps above).
tnwGammaTable *tnwComposeGammaSmoothed(const tnwGammaTable *a, const tnwGammaTable *b, int n);

// ---------------------------------------------------------------------------
// Grid interpolation, LUT object, 8-bit tables, shaper-matrix and grid sampler
// ---------------------------------------------------------------------------
// Staged 16-bit LUTs, their 8-bit fast path, shaper-matrices and the grid
// sampler.
//
//  - A grid holds points^inputs nodes of `outputs` 16-bit values; input 0
//    varies slowest. Grids take 1 or 3..8 inputs, 1..16 outputs and 2..255
//    points per input (0 points: no grid), and at most TNW_MAX_GRID_BYTES.
//  - A refused shape reports (TNW_SEV_FATAL) and leaves the LUT as it was:
//    nothing is ever left with a grid but no interpolation routine.

// The most channels of one curve set or grid side.
#define TNW_MAX_LUT_CHANNELS 16
// The most points per grid input (one byte in every LUT tag).
#define TNW_MAX_GRID_POINTS 255
// The largest grid accepted, in bytes: above every grid the engine builds
// itself (8 inputs of 7 points with 15 outputs is about 173 MB).
#define TNW_MAX_GRID_BYTES ((uint64_t)1 << 28)

// Stage flags of a tnwLUT, applied in the order tnwApplyLUT gives.
#define TNW_LUT_MATRIX       0x1u      // matrix1 on channels 0..2
#define TNW_LUT_CURVES_IN    0x2u
#define TNW_LUT_CURVES_OUT   0x8u
#define TNW_LUT_GRID         0x10u
#define TNW_LUT_MATRIX_PRE   0x20u     // preMatrix and preOffset
#define TNW_LUT_MATRIX_POST  0x40u     // postMatrix and postOffset
#define TNW_LUT_CURVES_PRE   0x100u
#define TNW_LUT_CURVES_POST  0x200u
#define TNW_LUT_IN_V2_TO_V4  0x10000u  // input Lab re-encodings
#define TNW_LUT_OUT_V4_TO_V2 0x20000u  // output Lab re-encodings
#define TNW_LUT_IN_V4_TO_V2  0x40000u
#define TNW_LUT_OUT_V2_TO_V4 0x80000u

// tnwAttachLUTCurves set selectors.
#define TNW_LUT_SET_IN   1  // inputs curves
#define TNW_LUT_SET_OUT  2  // outputs curves
#define TNW_LUT_SET_PRE  3  // inputs curves before the grid
#define TNW_LUT_SET_POST 4  // outputs curves after the grid

// Index tables of the 8-bit three-input path: for each byte, the offset of
// the lower node along each input, the step to the upper node (0 on the last
// node) and the fraction within the cell.
struct tnwGrid8Tables {
    // the engine's own: do not touch
    int32_t X0[256], Y0[256], Z0[256];
    int32_t X1[256], Y1[256], Z1[256];
    uint16_t RX[256], RY[256], RZ[256];
    // The same per input 0, 1, 2 in one word for the pixel loops: node index
    // << 17 | upper step present << 16 | fraction.
    uint32_t packed[3][256];
};

// A staged 16-bit LUT. It owns every curve table, its grid and its 8-bit
// tables; within one set every table has the set's entry count.
struct tnwLUT {
    // fields a caller may read (the attach and set routines change them; in
    // each tnwCurveParams as that record marks)
    uint32_t flags;
    tnwFixedMatrix3 matrix1;
    int32_t inputs, outputs;
    int32_t inEntries, outEntries;
    int32_t gridPoints;
    uint16_t *inCurves[TNW_MAX_LUT_CHANNELS];
    uint16_t *outCurves[TNW_MAX_LUT_CHANNELS];
    uint16_t *grid;
    size_t gridBytes;
    tnwCurveParams inParams, outParams, gridParams;
    tnwFixedMatrix3 preMatrix;
    tnwFixedTriple preOffset;
    uint16_t *preCurves[TNW_MAX_LUT_CHANNELS];
    tnwCurveParams preParams;
    int32_t preEntries;
    tnwFixedMatrix3 postMatrix;
    tnwFixedTriple postOffset;
    uint16_t *postCurves[TNW_MAX_LUT_CHANNELS];
    tnwCurveParams postParams;
    int32_t postEntries;
    int32_t grayFix;  // nonzero: a* and b* lose 128 before matrix1
    tnwCurveRecipe recipes[4][TNW_MAX_LUT_CHANNELS];  // input, output, pre, post
};

// A zero-filled LUT, or NULL when memory runs out (unreported; the caller
// reports "tnwAllocLUT() failed").
tnwLUT *tnwAllocLUT(void);

// Frees the LUT and everything it owns. 0 for NULL, else 1.
int tnwDestroyLUT(tnwLUT *lut);

// Gives the LUT a zero-filled grid of points^inputs nodes of `outputs`
// values, sets TNW_LUT_GRID and configures trilinear interpolation for three
// inputs. points 0 means no grid: the counts are set, TNW_LUT_GRID cleared,
// nothing reported, but more outputs than inputs are refused. Returns lut, or
// NULL after a report when the shape is refused or memory runs out (the LUT
// is then unchanged).
tnwLUT *tnwAttachLUTGrid(tnwLUT *lut, int points, int inputs, int outputs);

// Copies one curve per channel into the set `which` (TNW_LUT_SET_*: input
// and pre-grid sets take lut->inputs curves, output and post-grid sets
// lut->outputs) with their recipes, and sets the set's flag. Curves of
// different lengths are resampled to the longest. A set of 0 channels is
// left empty; another `which` changes nothing. NULL after a report for more
// than 16 channels, a NULL curve or one of fewer than 2 entries, or no
// memory (the LUT is then unchanged).
tnwLUT *tnwAttachLUTCurves(tnwLUT *lut, tnwGammaTable *const curves[], int which);

// Stores a matrix stage: which TNW_LUT_MATRIX (offset ignored),
// TNW_LUT_MATRIX_PRE or TNW_LUT_MATRIX_POST. An identity (within 0.0001)
// with zero offset, or another `which`, changes nothing. offset NULL is zero.
tnwLUT *tnwSetLUTStageMatrix(tnwLUT *lut, const tnwMatrix3 *matrix, const tnwTriple *offset,
                             uint32_t which);

// matrix1 = the matrix in s15.16; TNW_LUT_MATRIX unless it is the identity
// within 0.0001.
tnwLUT *tnwSetLUTPrimaryMatrix(tnwLUT *lut, const tnwMatrix3 *matrix);

// A deep copy that owns all its tables, or NULL when memory runs out.
tnwLUT *tnwCloneLUT(const tnwLUT *lut);

// Evaluates the LUT's stages on lut->inputs channels, giving lut->outputs.
// Checks nothing; never allocates.
void tnwApplyLUT(const tnwLUT *lut, const uint16_t in[], uint16_t out[]);

// Newton search for the first three inputs that make the LUT's output (taken
// as version 2 Lab) match target[0..2]; target[3] is held fixed as out[3]
// for four-input LUTs. hint (NULL: 0.3 each) seeds the search. Returns the
// CIE 1976 difference reached.
double tnwSolveLUTInverse(const tnwLUT *lut, const uint16_t target[4], uint16_t out[4],
                          const uint16_t hint[3]);

// Switches a three-input LUT to the 8-bit tetrahedral path, folding its input
// curves into the tables (TNW_LUT_CURVES_IN is then cleared). Returns lut, or
// NULL when the tables cannot be allocated or the LUT has no three-input grid
// (the LUT is then unchanged; nothing is reported).
tnwLUT *tnwPrepareLUT8Bit(tnwLUT *lut);

// Shaper-matrix flags.
#define TNW_SHAPER_HAS_MATRIX       0x1u   // not the identity within 0.00001
#define TNW_SHAPER_HAS_CURVES       0x2u   // first set not linear
#define TNW_SHAPER_INPUT            0x4u   // device to PCS
#define TNW_SHAPER_OUTPUT           0x8u   // PCS to device; both: RGB to RGB
#define TNW_SHAPER_HAS_INPUT_CURVES 0x10u  // second set not linear

// Three curves and a fixed-point matrix. The first set holds the device
// curves (or the output curves of the combined form), the second the input
// curves of the combined form. It owns its tables.
struct tnwShaperMatrix {
    // fields a caller may read (in each tnwCurveParams as that record marks)
    uint32_t flags;
    tnwFixedMatrix3 matrix;
    tnwCurveParams params;
    uint16_t *curves[3];
    tnwCurveParams params2;
    uint16_t *curves2[3];
    // the engine's own: do not touch
    // The combined form's curve steps tabulated for the pixel loops, built
    // when a transform is created with it (NULL until then). Owned.
    tnwShaperLookup *lookup;
};

// A shaper-matrix of direction TNW_SHAPER_INPUT or TNW_SHAPER_OUTPUT with the
// three curves as its first set. NULL when memory runs out, or after a report
// when a curve is missing or has fewer than 2 entries.
tnwShaperMatrix *tnwNewShaperMatrix(const tnwMatrix3 *matrix, tnwGammaTable *const curves[3],
                                    uint32_t direction);

// The same with outCurves as the first set and inCurves as the second (either
// may be NULL); direction 0xC is the combined RGB-to-RGB form.
tnwShaperMatrix *tnwNewShaperMatrixIO(const tnwMatrix3 *matrix, tnwGammaTable *const inCurves[3],
                                      tnwGammaTable *const outCurves[3], uint32_t direction);

// Evaluates three channels: device to PCS gives 1.15 XYZ, PCS to device takes
// it. Checks nothing.
void tnwApplyShaperMatrix(const tnwShaperMatrix *shaper, const uint16_t in[3], uint16_t out[3]);

// Frees both curve sets and the record; NULL is accepted.
void tnwDestroyShaperMatrix(tnwShaperMatrix *shaper);

// Called by tnwSampleLUTGrid for each grid node with the node's inputs and
// its current values in `out` (16 channels each); the values it leaves in out
// are stored. Returns nonzero to go on, 0 to stop the walk.
typedef int (*tnwGridSampler)(uint16_t in[16], uint16_t out[16], void *cargo);

// Sampling flags. 0x2 and 0x8 coincide with TNW_LUT_CURVES_IN and
// TNW_LUT_CURVES_OUT, so a LUT's own flags word may be passed.
#define TNW_SAMPLE_UNDO_CURVES_IN  0x2u        // node inputs back through the input curves
#define TNW_SAMPLE_UNDO_CURVES_OUT 0x8u        // results back through the output curves
#define TNW_SAMPLE_INSPECT_ONLY    0x1000000u  // read the grid, store nothing

// Visits every node of the LUT's grid (last input fastest). Returns 1 when
// every node was visited (also for a LUT without a grid), 0 when the sampler
// stopped the walk (nodes already stored stay stored) or when a grid filled
// in by hand has a shape no attached grid has (nothing is visited). Nothing
// is reported.
int tnwSampleLUTGrid(tnwLUT *lut, tnwGridSampler sampler, void *cargo, uint32_t flags);

// ---------------------------------------------------------------------------
// Colour-space tables
// ---------------------------------------------------------------------------
// Colour-space signatures tied to pixel types (the TNW_FMT_SPACE field of a
// pixel format word), to channel counts and to fixed device white and black.

// The signature returned by tnwColorSpaceOfPixelType for a type it does not know.
#define TNW_SPACE_UNKNOWN 0xFFFFFFFFu

// The colour space of pixel type `type`: types 1 and 3 give "GRAY", 2 and 4
// "RGB ", and so on up to 24 ("MCHF"); TNW_SPACE_UNKNOWN ((u32)-1) for 0,
// negative types and types above 24. Never reports.
uint32_t tnwColorSpaceOfPixelType(int type);

// The pixel type of colour space `space` (3..24; "6CLR".."FCLR" share the
// types of "MCH6".."MCHF"), or -1 for signatures with no pixel type (among
// them "MCH5", "2CLR" to "5CLR"). Never reports.
int tnwPixelTypeOfColorSpace(uint32_t space);

// Channels of colour space `space`, 1 to 15; 3 for signatures not known.
int tnwColorSpaceChannels(uint32_t space);

// For the spaces whose device white and black are fixed (gray, RGB, CMY,
// CMYK and Lab in the version 2 encoding): sets each non-NULL out-pointer
// (white codes, black codes, channel count) and returns 1. The code arrays are
// process-wide constants the caller must not change. Returns 0 and writes
// nothing for every other space.
int tnwColorSpaceWhiteBlack(uint32_t space, const uint16_t **white,
                            const uint16_t **black, int *channels);

// ---------------------------------------------------------------------------
// Pixel formats, readers and writers
// ---------------------------------------------------------------------------
// A pixel format word describes one pixel buffer handed to a transform:
//   sample size (bits 0-2) | channels << 3 (bits 3-6) | extra << 7 (bits 7-9)
//   | flags (bits 10-14) | pixel type << 16 (bits 16-20).
// Sample size 0 means IEEE doubles, 1 one byte, 2 one 16-bit word in host
// order; 3 to 7 are refused by the formatter choice. Extra samples (alpha and
// the like) are skipped on input and left unwritten on output.
typedef uint32_t tnwPixelFormat;

// Field builders: each puts a value into its field (cut to the field width;
// use tnwComposePixelFormat to have out-of-range counts refused).
#define TNW_FMT_SAMPLE(bytes) ((tnwPixelFormat)(bytes) & 0x7u)
#define TNW_FMT_CHANNELS(n) (((tnwPixelFormat)(n) & 0xFu) << 3)
#define TNW_FMT_EXTRA(n) (((tnwPixelFormat)(n) & 0x7u) << 7)
#define TNW_FMT_SPACE(type) (((tnwPixelFormat)(type) & 0x1Fu) << 16)

// Field readers (inline, no library symbol).
TNW_INLINE uint32_t tnwFormatSample(tnwPixelFormat f) { return f & 0x7u; }
TNW_INLINE uint32_t tnwFormatChannels(tnwPixelFormat f) { return (f >> 3) & 0xFu; }
TNW_INLINE uint32_t tnwFormatExtra(tnwPixelFormat f) { return (f >> 7) & 0x7u; }
TNW_INLINE uint32_t tnwFormatSpace(tnwPixelFormat f) { return (f >> 16) & 0x1Fu; }

// Layout flags. The samples of a pixel, in logical order, are its colour
// channels and then its extra samples. Swap stores them reversed (except six
// chunky channels, stored 3, 0, 1, 2, 4, 5); rotate stores the last one first;
// both store the reversed order with its first sample moved to the end.
// Planar layouts order their planes the same way. Every word the formatter
// choice accepts is read and written as its flags say; words it cannot honour
// are refused.
#define TNW_FMT_SWAP       0x400u   // samples in reverse channel order
#define TNW_FMT_BIG_ENDIAN 0x800u   // 16-bit samples high byte first
#define TNW_FMT_PLANAR     0x1000u  // one plane per channel
#define TNW_FMT_INVERTED   0x2000u  // stored as maximum minus value
#define TNW_FMT_ROTATE     0x4000u  // last sample of the pixel stored first
#define TNW_FMT_FLAGS_MASK 0x7C00u

// Limits of the fields, and the size of every channel array.
#define TNW_FMT_MAX_CHANNELS 15
#define TNW_FMT_MAX_EXTRA 7
#define TNW_MAX_CHANNELS 16

// Pixel types (the TNW_FMT_SPACE field). Codes 1 and 2 are older codes for
// gray and RGB; see tnwColorSpaceOfPixelType.
#define TNW_PIXEL_ANY   0  // no colour space: matches any profile
#define TNW_PIXEL_GRAY  3
#define TNW_PIXEL_RGB   4
#define TNW_PIXEL_CMY   5
#define TNW_PIXEL_CMYK  6
#define TNW_PIXEL_YCBCR 7
#define TNW_PIXEL_LUV   8
#define TNW_PIXEL_XYZ   9
#define TNW_PIXEL_LAB   10
#define TNW_PIXEL_LUVK  11
#define TNW_PIXEL_HSV   12
#define TNW_PIXEL_HLS   13
#define TNW_PIXEL_YXY   14
#define TNW_PIXEL_MCH6  15
#define TNW_PIXEL_MCH7  16
#define TNW_PIXEL_MCH8  17
#define TNW_PIXEL_MCH9  18
#define TNW_PIXEL_MCHA  19
#define TNW_PIXEL_MCHB  20
#define TNW_PIXEL_MCHC  21
#define TNW_PIXEL_MCHD  22
#define TNW_PIXEL_MCHE  23
#define TNW_PIXEL_MCHF  24

// Format words used across the system.
#define TNW_FORMAT_GRAY_8     0x30009u  // gray, 1 byte
#define TNW_FORMAT_CMYK_16    0x60022u  // CMYK, 4 words
#define TNW_FORMAT_LAB_16     0xA001Au  // Lab, 3 words, version 2 encoding
#define TNW_FORMAT_XYZ_16     0x9001Au  // XYZ, 3 words, 1.15 encoding
#define TNW_FORMAT_LAB_DOUBLE 0xA0018u  // L*, a*, b* as doubles
#define TNW_FORMAT_XYZ_DOUBLE 0x90018u  // X, Y, Z as doubles
// One 16-bit channel, no colour space: the index of a named colour.
#define TYPE_NAMED_COLOR_INDEX 10u

// Composes a format word from a pixel type (0..31), channels (0..15), extra
// samples (0..7), bytes per sample (1, 2, or 0 or 8 for doubles) and layout
// flags (TNW_FMT_SWAP .. TNW_FMT_ROTATE). Stores it in *format and returns 1;
// a value that does not fit its field, or an unknown flag bit, is reported
// ("Cannot compose pixel format ...") and gives 0 with *format unchanged.
int tnwComposePixelFormat(int pixelType, int channels, int extra, int bytes,
                          uint32_t flags, tnwPixelFormat *format);

// ---------------------------------------------------------------------------
// Colour transforms
// ---------------------------------------------------------------------------

// Routine slots of a transform. Channel arrays hold TNW_MAX_CHANNELS values.
//  Worker: converts `count` pixels from `input` to `output`.
//  Reader: unpacks the pixel at `input` (transform's input format) into
//          16-bit channels; returns the address of the next input pixel.
//  Writer: packs 16-bit channels into the pixel at `output` (output format);
//          returns the address of the next output pixel.
//  Conversion step: device channels to three PCS values, or back.
//  PCS converter: one PCS stage, matrix and offset in s15.16.
typedef void (*tnwTransformWorker)(tnwColorTransform *xform, const uint8_t *input,
                                   uint8_t *output, uint32_t count);
typedef const uint8_t *(*tnwPixelReader)(const tnwColorTransform *xform,
                                         uint16_t channels[TNW_MAX_CHANNELS],
                                         const uint8_t *input);
typedef uint8_t *(*tnwPixelWriter)(const tnwColorTransform *xform,
                                   const uint16_t channels[TNW_MAX_CHANNELS],
                                   uint8_t *output);
typedef void (*tnwConversionStep)(const tnwColorTransform *xform, const uint16_t in[],
                                  uint16_t out[]);
typedef void (*tnwPcsConverter)(const uint16_t in[3], uint16_t out[3],
                                const tnwFixedMatrix3 *matrix, const tnwFixedTriple *offset);
// Specialised loop: a worker's whole call for the transform's current
// formats, keeping the one-pixel cache when `cached` is nonzero.
typedef void (*tnwFastLoop)(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                            uint32_t count, int cached);

// A colour transform. Created zero-filled and owned by the caller until
// tnwFreeTransform. It owns its LUTs, shaper-matrices and named colour list,
// never its profiles, which must stay open while it lives.
struct tnwColorTransform {
    // fields a caller may read (tnwSwitchPixelFormats and tnwInstallFormatters
    // change the formats)
    tnwPixelFormat inputFormat;
    tnwPixelFormat outputFormat;
    // the engine's own: do not touch
    uint32_t inputStride;     // samples from plane to plane: the pixel count of the call
    uint32_t outputStride;
    // fields a caller may read
    int intent;               // rendering intent, 0..3
    int proofIntent;          // intent from the proof profile to the output, 0..3
    tnwProfile *inputProfile;
    tnwProfile *outputProfile;  // NULL for a device link or named colours without output
    tnwProfile *proofProfile;   // NULL without proofing, or when it was dropped
    uint32_t entrySpace;      // colour space of the input side
    uint32_t exitSpace;       // colour space of the output side
    uint32_t flags;           // the caller's transform flags and those creation adds
    // the engine's own: do not touch
    tnwFixedMatrix3 stage1Matrix;
    tnwFixedMatrix3 stage2Matrix;  // proofing only
    tnwFixedTriple stage1Offset;
    tnwFixedTriple stage2Offset;
    // Routine slots, in pipeline order.
    tnwTransformWorker worker;
    tnwPixelReader reader;
    tnwConversionStep deviceToPcs;
    tnwPcsConverter stage1;   // NULL passes the three PCS values unchanged
    tnwPcsConverter stage2;
    tnwConversionStep pcsToDevice;
    tnwPixelWriter writer;
    // The worker's specialised loop for the current formats, or NULL: chosen
    // with the worker and again whenever a side's formatter changes.
    tnwFastLoop fastLoop;
    // fields a caller may read; the objects the transform owns:
    tnwLUT *deviceToPcsLut;   // the input profile's A2B tag
    tnwLUT *pcsToDeviceLut;   // the output profile's B2A (or abstract A2B0) tag
    tnwLUT *gamutLut;         // gamut check on PCS values
    tnwLUT *previewLut;       // soft-proof PCS-to-PCS grid
    tnwLUT *deviceLinkLut;    // precalculated pipeline, or a device link's A2B0
    tnwLUT *precalcGamutLut;  // gamut check on input values, for the precalculated workers
    tnwShaperMatrix *inputShaper;
    tnwShaperMatrix *outputShaper;
    tnwShaperMatrix *combinedShaper;  // RGB to RGB
    int inputPhase;           // PCS of each side: 0 XYZ, 1 Lab, -1 none
    int proofPhase;
    int outputPhase;
    tnwNamedColorList *namedColors;
    // the engine's own: do not touch
    uint16_t cacheIn[TNW_MAX_CHANNELS];   // last pixel read by a cached worker
    uint16_t cacheOut[TNW_MAX_CHANNELS];  // its result
    // fields a caller may read
    double adaptationState;   // observer adaptation state at creation
};

// Stores a non-NULL reader together with `inputFormat`, and a non-NULL
// writer together with `outputFormat`; a NULL routine leaves its side (format
// and routine) as it was. The routines are not checked against the words.
void tnwInstallFormatters(tnwColorTransform *xform, tnwPixelFormat inputFormat,
                          tnwPixelReader reader, tnwPixelFormat outputFormat,
                          tnwPixelWriter writer);

// Copies the transform's formats and routines to each non-NULL out-pointer.
void tnwQueryFormatters(const tnwColorTransform *xform, tnwPixelFormat *inputFormat,
                        tnwPixelReader *reader, tnwPixelFormat *outputFormat,
                        tnwPixelWriter *writer);

// Chooses a writer for `outputFormat`, then a reader for `inputFormat`, and
// installs both. A side whose format no routine handles is reported ("Unknown
// output format", "Unknown input format", or for named-colour input "Named
// color needs TYPE_NAMED_COLOR_INDEX") and keeps its old format and routine.
void tnwSwitchPixelFormats(tnwColorTransform *xform, tnwPixelFormat inputFormat,
                           tnwPixelFormat outputFormat);

// ---------------------------------------------------------------------------
// Reading profiles: opening, tag store, tag readers, named colours, texts
// ---------------------------------------------------------------------------
// Profiles arrive from files, from TIFF and JPEG carriers and from memory:
// untrusted bytes. Every reader below checks a tag's offset and size against
// the stream before it reads, and every count read from a file against the
// bytes the tag holds before it allocates; a bad tag fails that one read
// with a report, never the open, never a crash.
//
// Tags added with tnwAddTag are owned copies: the readers look at an entry's
// copy first and at the stream otherwise, so a tag added to an opened
// profile reads back as added.

// --- Named colour lists --------------------------------------------------

#define TNW_MAX_COLOR_NAME 256       // name: 255 characters and a NUL
#define TNW_NAMED_COLOR_AFFIX 33     // prefix, suffix: 32 and a NUL
#define TNW_MAX_DEVICE_COLORANTS 16  // device values per colour
#define TNW_NAMED_COLOR_LABEL 32     // buffers of tnwGetNamedColorLabels

struct tnwNamedColorEntry {
    char name[TNW_MAX_COLOR_NAME];
    uint16_t pcs[3];                                  // engine's 16-bit PCS encoding
    uint16_t colorants[TNW_MAX_DEVICE_COLORANTS];     // beyond colorantCount: 0
};

// A growable list: one allocation holding the header and `capacity` entries
// (`entries` points just past the header). Growing reallocates the block,
// so its address changes. Entries 0 .. count - 1 are in use.
struct tnwNamedColorList {
    // fields a caller may read; the entries' contents may also be written
    int32_t count;
    int32_t capacity;
    uint32_t colorantCount;
    char prefix[TNW_NAMED_COLOR_AFFIX];
    char suffix[TNW_NAMED_COLOR_AFFIX];
    tnwNamedColorEntry *entries;
};

// A list of n zero-filled colours (count = capacity = n), or NULL after
// reporting "Out of memory creating named color list". The caller owns it.
tnwNamedColorList *tnwCreateNamedColorList(int n);

// Frees a list; NULL reports "Couldn't free a NULL named color list"
// (TNW_SEV_ERROR) and does nothing else.
void tnwDestroyNamedColorList(tnwNamedColorList *list);

// Appends a colour to the transform's list (name cut to 255 characters,
// sixteen colorants, three PCS values), growing it to 64, 128, ... entries.
// 1, or 0 without a list, or after "Out of memory reallocating named color
// list" (list unchanged).
int tnwAddNamedColor(tnwColorTransform *xform, const char *name, const uint16_t pcs[3],
                     const uint16_t colorants[TNW_MAX_DEVICE_COLORANTS]);

// The count of the transform's list; 0 without one.
int tnwCountNamedColors(const tnwColorTransform *xform);

// Index of the first entry whose name equals `name` regardless of case, or -1.
int tnwFindNamedColor(const tnwColorTransform *xform, const char *name);

// Copies at most 31 characters of entry `index`'s name and of the list's
// prefix and suffix into each non-NULL buffer (32 characters at least).
// 1, or 0 without a list or for an index outside 0 .. count - 1.
int tnwGetNamedColorLabels(const tnwColorTransform *xform, int index, char *name,
                           char *prefix, char *suffix);

// Appends the colours of the profile's ncl2-type tag `signature` to the
// transform's list (which must exist). Returns the list's count, or 0 when
// the read fails (colours appended before a failure stay). A built profile
// replaces the list by a copy of the stored one. Reports "Ancient named color
// profiles are not supported.", "Bad tag signature '%lx' found." and
// "prefix/suffix/device for named color profiles mismatch." as warnings that
// still fail the read; more than 16 device coordinates are refused.
int tnwReadNamedColorTag(tnwColorTransform *xform, tnwProfile *profile, uint32_t signature);

// --- White point naming --------------------------------------------------

// Size of the text tnwDescribeWhitePoint writes (59 characters and a NUL).
#define TNW_WHITE_POINT_TEXT 60

// Names `white` for people: "WhitePoint : <illuminant>" for A, C, D65 and
// D40..D149 within 0.00224 in xy; else "White point near <T>K" from
// Robertson's isotemperature lines; else "Unknown white point (X:.., Y:..,
// Z:..)". Writes at most TNW_WHITE_POINT_TEXT characters, NUL included.
void tnwDescribeWhitePoint(char *text, const tnwXYZ *white);

// --- Opening profiles ----------------------------------------------------

// Opens a profile file. Mode "r": reads the header and directory and sets up
// the media points; NULL after "File '%s' not found" or "Corrupted profile:
// '%s'". Mode "w" (or "w8": LUT tags written as lut8): a new empty profile
// written to `path` when released; nothing is touched now. A path longer
// than 255 characters is refused for writing ("File name too long for
// writing: '%s'") rather than cut. The caller releases the profile.
tnwProfile *tnwOpenFileProfile(const char *path, const char *mode);

// Opens a profile over a private copy of `size` bytes of `block` (the block
// may be freed at once). NULL after "Couldn't allocate %ld bytes for
// profile" or "Corrupted memory profile".
tnwProfile *tnwOpenMemoryProfile(const void *block, size_t size);

// The calt tag's date into `dest`: 1, or 0 (no report) when absent or unreadable.
int tnwReadCalibrationDateTime(struct tm *dest, tnwProfile *profile);

// --- Tag store -------------------------------------------------------------

// Buffer size of profile texts: the sequence and gamut record texts and the
// text getters hold at most 511 characters and a NUL.
#define TNW_PROFILE_TEXT 512

// One profile of a profile sequence description (pseq).
struct tnwProfileSequenceEntry {
    uint32_t deviceMfg;
    uint32_t deviceModel;
    uint32_t attributes[2];   // high-order half first
    uint32_t technology;
    char manufacturer[TNW_PROFILE_TEXT];
    char model[TNW_PROFILE_TEXT];
};

// A profile sequence: one block of the header and `count` entries
// (`entries` points just past the header).
struct tnwProfileSequence {
    int32_t count;
    tnwProfileSequenceEntry *entries;
};

// A zero-filled sequence of n entries in one block, or NULL (n < 0 or no
// memory; not reported). Free it with tnwFreeProfileSequence.
tnwProfileSequence *tnwNewProfileSequence(int n);

// Frees what tnwReadProfileSequence or tnwNewProfileSequence returned; NULL is accepted.
void tnwFreeProfileSequence(tnwProfileSequence *sequence);

// Stores a copy of a tag's in-memory form in the profile (replacing an
// earlier tag of the same signature); the caller keeps its data:
//   desc cprt targ dmnd dmdd: NUL-terminated text;
//   the media white point tag, bkpt, rXYZ gXYZ bXYZ: tnwXYZ;
//   rTRC gTRC bTRC kTRC: tnwGammaTable;
//   A2B0..2 B2A0..2 pre0..2 gamt: tnwLUT (its tables become owned blocks);
//   chrm: tnwPrimaryChromaticities; clrt clot ncl2: tnwNamedColorList;
//   calt: struct tm; pseq: tnwProfileSequence.
// Adding the media white point tag or bkpt re-derives the media points.
// 1 when stored; 0 after "tnwAddTag: Tag '%x' is unsupported" or "Too many
// tags (%d)", or when memory runs out (unreported).
int tnwAddTag(tnwProfile *profile, uint32_t signature, const void *data);

// --- Text tags and profile information -----------------------------------

// Language and country codes (two ASCII letters, first in the high byte)
// preferred when a multiLocalizedUnicode tag is read; 0, 0 takes the first.
void tnwSetPreferredLanguage(int language, int country);

// Reads a text, textDescription or multiLocalizedUnicode tag as 8-bit text
// into `buffer` of `limit` characters (at most limit - 1 stored, always
// terminated). A count of 0 or more, or -1 after a report ("Tag '%lx' not
// found", "Bad tag signature %lx found.", ...).
int tnwReadTextTagBounded(tnwProfile *profile, uint32_t signature, char *buffer, int limit);

// tnwReadTextTagBounded with a limit of 512.
int tnwReadTextTag(tnwProfile *profile, uint32_t signature, char *buffer);

// Texts of cprt, dmdd and dmnd (empty when absent), and composed texts: the
// product name, description and a multi-line information text. Each getter
// has its own static buffer, overwritten by its next call.
const char *tnwGetCopyright(tnwProfile *profile);
const char *tnwGetModel(tnwProfile *profile);
const char *tnwGetManufacturer(tnwProfile *profile);
const char *tnwGetProductName(tnwProfile *profile);
const char *tnwGetProductDescription(tnwProfile *profile);
const char *tnwGetProductInfo(tnwProfile *profile);

// The targ text in a new NUL-terminated buffer the caller frees (free()), its
// directory size in *size: 1, or 0 with *text NULL.
int tnwReadCharTarget(tnwProfile *profile, char **text, size_t *size);

// The pseq tag as a new sequence (tnwFreeProfileSequence), or NULL.
tnwProfileSequence *tnwReadProfileSequence(tnwProfile *profile);

// One record of the private gmtA tag: one block (`values` points just past
// the record).
struct tnwGamutStructure {
    uint32_t firstWord;
    uint16_t secondValue;
    uint16_t thirdValue;
    char text[TNW_PROFILE_TEXT];
    double param1, param2, param3, param5, param4;
    uint32_t wordValue;
    double param6;
    uint32_t valueCount;
    double *values;
};

// Record `index` of the gmtA tag as a new block (tnwFreeGamutStructure), or NULL.
tnwGamutStructure *tnwReadGamutStructure(tnwProfile *profile, int index);

// Frees a record of tnwReadGamutStructure; NULL is accepted.
void tnwFreeGamutStructure(tnwGamutStructure *record);

// --- Curve, matrix and colorant tags ---------------------------------------

// The tone curve of tag `signature` (curv or para) as a new curve the caller
// destroys with tnwDestroyGamma, or NULL after a report.
tnwGammaTable *tnwReadToneCurveTag(tnwProfile *profile, uint32_t signature);

// The inverse of that curve as a new curve, or NULL after a report.
tnwGammaTable *tnwReadReversedToneCurveTag(tnwProfile *profile, uint32_t signature);

// The adaptation from the media white to the PCS illuminant: the chad tag as
// stored; without one, Bradford from the media white to D50 for display
// profiles and profiles with header flag bit 0, else the identity. Always 1.
int tnwReadAdaptationMatrix(tnwMatrix3 *dest, tnwProfile *profile);

// The matrix whose columns are rXYZ, gXYZ and bXYZ: 1, or 0 when one of the
// three cannot be read.
int tnwReadColorantMatrix(tnwMatrix3 *dest, tnwProfile *profile);

// The colorant table clrt or clot as a new list (tnwDestroyNamedColorList),
// or NULL (absent: no report).
tnwNamedColorList *tnwLoadColorantTable(tnwProfile *profile, uint32_t signature);

// --- LUT tags --------------------------------------------------------------

// The LUT tag `signature` (lut8, lut16, lutAtoB, lutBtoA) as a new LUT the
// caller destroys with tnwDestroyLUT, or NULL after a report. Channel counts
// must fit the tag's role and the profile's colour spaces.
tnwLUT *tnwReadLUTTag(tnwProfile *profile, uint32_t signature);

// ---------------------------------------------------------------------------
// Transform creation, workers, precalculation and black point detection
// ---------------------------------------------------------------------------
// Transform flags: one word passed to every transform creator.
#define TNW_XF_SHAPER_INPUT    0x1u     // input side: shaper-matrix tags, not LUTs
#define TNW_XF_SHAPER_OUTPUT   0x2u     // output side: shaper-matrix tags, not LUTs
#define TNW_XF_NO_WHITE_FIX    0x4u     // keep the sampled white
#define TNW_XF_NO_PRELIN       0x10u    // no prelinearization curves
#define TNW_XF_GUESS_CLASS     0x20u    // profiles from transforms guess their class
#define TNW_XF_NO_CACHE        0x40u    // no one-pixel cache
#define TNW_XF_NO_PRECALC      0x100u   // run the per-pixel pipeline
#define TNW_XF_NULL            0x200u   // only read and write pixels
#define TNW_XF_HIGHRES         0x400u   // more grid points
#define TNW_XF_LOWRES          0x800u   // fewer grid points
#define TNW_XF_GAMUT_CHECK     0x1000u  // alarm colour outside the proof gamut
#define TNW_XF_BPC             0x2000u  // black point compensation
#define TNW_XF_SOFT_PROOF      0x4000u  // simulate the proof profile
#define TNW_XF_PRESERVE_BLACK  0x8000u  // CMYK to CMYK keeps black
#define TNW_XF_GRID_SIZE_MASK  0xFF0000u
// Grid points per dimension of the precalculated LUT (0: chosen by space).
#define TNW_XF_GRID_SIZE(points) (((uint32_t)(points) & 0xFFu) << 16)
TNW_INLINE uint32_t tnwFlagsGridSize(uint32_t flags) { return (flags >> 16) & 0xFFu; }

// Rendering intents. The absolute intent reads the relative intent's tags.
#define TNW_RENDER_PERCEPTUAL 0
#define TNW_RENDER_RELATIVE   1
#define TNW_RENDER_SATURATION 2
#define TNW_RENDER_ABSOLUTE   3

// Directions of tnwProfileSupportsIntent.
#define TNW_DIR_INPUT   0  // device to PCS (A2Bn)
#define TNW_DIR_OUTPUT  1  // PCS to device (B2An)
#define TNW_DIR_PREVIEW 2  // preview (pren)

// A transform from `input` to `output` (either may be NULL only as the
// table below allows), optionally simulating `proof`, for buffers laid out
// as the two formats. Intents 0..3. The profiles are pointed to, not owned:
// they must stay open until tnwFreeTransform. NULL after a report
// ("tnwCreateTransform: intent mismatch", "Input profile cannot be NULL!",
// "Output profile is operating on wrong colorspace", "profile is unsuitable
// for input", "Cannot precalculate %d->%d channels transform!", ...); a
// failed creation leaves nothing allocated.
//   both profiles NULL, or TNW_XF_NULL   pixels are only read and written
//   input of class link                  the link alone (output, proof ignored)
//   input of class nmcl, no output       index to device colorants
tnwColorTransform *tnwCreateTransformWithProof(tnwProfile *input, tnwPixelFormat inputFormat,
                                               tnwProfile *output, tnwPixelFormat outputFormat,
                                               tnwProfile *proof, int intent, int proofIntent,
                                               uint32_t flags);

// tnwCreateTransformWithProof without a proof profile (proof intent 3).
tnwColorTransform *tnwCreateTransform(tnwProfile *input, tnwPixelFormat inputFormat,
                                      tnwProfile *output, tnwPixelFormat outputFormat,
                                      int intent, uint32_t flags);

// Releases the transform and everything it owns (never its profiles).
// NULL is accepted.
void tnwFreeTransform(tnwColorTransform *xform);

// Converts `count` pixels from `input` (input format) to `output` (output
// format). Planar buffers hold `count` samples per plane. The transform's
// one-pixel cache carries over from call to call, so one transform serves
// one caller at a time.
void tnwApplyTransform(tnwColorTransform *xform, const void *input, void *output,
                       uint32_t count);

// 1 when the profile has the table of `intent` for `direction`, or is a
// shaper-matrix profile; a device link supports only its header intent.
// An unknown direction reports "Unexpected direction (%d)" and gives 0.
int tnwProfileSupportsIntent(tnwProfile *profile, int intent, int direction);

// The gamut alarm colour (process-wide, initially 0x8F each as bytes),
// written into channels 0..2 of out-of-gamut pixels. Components 0..255.
void tnwSetAlarmColor(int r, int g, int b);
void tnwGetAlarmColor(int *r, int *g, int *b);

// The whole per-pixel pipeline of `xform` sampled into a new device-link LUT
// (grid points from the flags and the entry space; prelinearization curves
// unless TNW_XF_NO_PRELIN). The caller owns the LUT. The transform's reader
// and writer are left as they were. NULL when the grid cannot be made
// (nothing reported here; creation reports "Cannot precalculate ...").
tnwLUT *tnwPrecalculateTransform(tnwColorTransform *xform, uint32_t flags);

// Shaper-matrices of a gray or RGB profile's tone-curve and colorant tags:
// device to 1.15 XYZ, and back. New objects (tnwDestroyShaperMatrix), or NULL
// when a tag is missing (reported by the tag readers) or the matrix is singular.
tnwShaperMatrix *tnwMakeDeviceToPcsShaper(tnwProfile *profile);
tnwShaperMatrix *tnwMakePcsToDeviceShaper(tnwProfile *profile);

// tnwFindBlackPoint flag: the result relative to D50 as it leaves the PCS,
// instead of adapted to the profile's media white.
#define TNW_BLACKPOINT_D50 0x1u

// The darkest colour the profile reproduces for `intent`, as XYZ in *black.
// 1 when found; 0 with (0, 0, 0) when the profile cannot give one (no report
// of its own). Lighter blacks than L* 50 are taken as L* 50, always neutral.
int tnwFindBlackPoint(tnwXYZ *black, tnwProfile *profile, int intent, uint32_t flags);

// ---------------------------------------------------------------------------
// Writing, saving and releasing profiles; built-in profiles
// ---------------------------------------------------------------------------
// Profiles are written as ICC version 2.3.0 whatever version they carry in
// memory: "tinw" as CMM, manufacturer and creator, platform "APPL", the
// creation date in UTC, tags on 4-byte boundaries in directory order, LUT
// tags as lut16 ("mft2") or, on request, lut8 ("mft1"). Tags added with
// tnwAddTag are encoded from their copies; tags of an opened profile that
// were never replaced are copied byte for byte from its stream. A save never
// changes the profile record.

// LUT tags of `profile` as lut8 (bits 8) or lut16 (bits 16, the default).
// Any other value reports "%d is an unsupported as bitdepth, use 8 or 16
// only." and keeps the choice.
void tnwChooseLUTPrecision(tnwProfile *profile, int bits);

// Serialises the profile into the caller's block. With buffer NULL, stores
// the profile's length in *size and returns 1. Otherwise *size is the
// block's capacity on entry and the bytes written on success; a block
// smaller than the profile gives 0 with the block untouched (no report).
// 0 also when a tag cannot be encoded or read from the profile's stream.
int tnwWriteProfileToMemory(tnwProfile *profile, void *buffer, uint32_t *size);

// Writes the profile to the file at `path`: 1 when written and closed
// without error. A file that cannot be created reports "Couldn't write to
// file '%s'" and gives 0; a write that fails part way removes the file.
// When `path` is the file the profile was opened from (same device and
// inode), the bytes go to a temporary file in the same directory that is
// renamed over the original, so the open profile keeps reading its old
// data; on failure the temporary is removed and the original kept. A
// read-only original refuses the save with the same report.
int tnwWriteProfileToFile(tnwProfile *profile, const char *path);

// Ends a profile's life: a profile opened for writing ("w", "w8") is first
// saved to its file name; then the tag copies, the stream and the record are
// freed. Returns 0 for NULL, the save's result for a profile opened for
// writing (everything is freed even when it fails), else 1.
int tnwReleaseProfile(tnwProfile *profile);

// Built-in profiles. Each returns a new profile built in memory (no stream;
// every tag an owned copy) that the caller releases with tnwReleaseProfile,
// or NULL. Arguments are only read. Texts: manufacturer "(tinw internal)"
// (not in the null output profile), description and model per profile.
// A white point with y <= 0 or a value that is not finite, or primaries
// that give no matrix, make the constructor return NULL without a report.

// Output class, GRAY from Lab: B2A0 sends every colour to gray 0.
tnwProfile *tnwCreateNullOutputProfile(void);

// Display class, GRAY to XYZ: the media white point tag when `white` is
// given (its XYZ at its own Y), kTRC when `curve` is given.
tnwProfile *tnwCreateGrayVirtualProfile(const tnwxyY *white, const tnwGammaTable *curve);

// Display class, RGB to XYZ. With a white: the media white point tag; with
// a white and primaries: rXYZ, bXYZ, gXYZ (the primaries' matrix under the
// white, Bradford-adapted to D50); with curves: rTRC, gTRC, bTRC (all three
// must be given); with primaries: chrm.
tnwProfile *tnwCreateRGBVirtualProfile(const tnwxyY *white, const tnwPrimaryChromaticities *primaries,
                                       tnwGammaTable *const curves[3]);

// sRGB: white of 6504 K, the sRGB primaries, the IEC 61966-2.1 curve as a
// 1024-entry table on all three channels.
tnwProfile *tnwCreateSRGBVirtualProfile(void);

// Abstract XYZ to XYZ identity: A2B0, B2A0 and pre0 pass values through.
tnwProfile *tnwCreateXYZIdentityProfile(void);

// Abstract Lab to Lab identity with `white` (NULL: D50) as its media white.
tnwProfile *tnwCreateLabIdentityProfile(const tnwxyY *white);

// The same as version 4: A2B0 converts its Lab output from the version 4 to
// the version 2 encoding and B2A0 undoes it (the flags are not saved).
tnwProfile *tnwCreateLabIdentityProfileV4(const tnwxyY *white);

// Abstract Lab profile whose A2B0 grid (`points` per input, at least 2, else
// a report and NULL) applies L' = L * contrast + brightness, C' = C +
// saturation, h' = h + hue (degrees) and re-whites from the daylight white
// of `sourceKelvin` to that of `destKelvin` (4000..25000, else reported by
// tnwWhitePointFromTemp and NULL).
tnwProfile *tnwCreateBCHSWProfile(int points, double brightness, double contrast, double hue,
                                  double saturation, int sourceKelvin, int destKelvin);

// ---------------------------------------------------------------------------
// Multiprofile transforms, device links, black preservation
// ---------------------------------------------------------------------------
// Black preservation modes (tnwSetPreserveBlackMode). Any nonzero mode acts
// as TNW_PRESERVE_FULL_K_PLANE.
#define TNW_PRESERVE_BLACK_INK_ONLY 0  // pure K in stays pure K; the rest as usual
#define TNW_PRESERVE_FULL_K_PLANE   1  // every colour keeps its mapped K

// The most profiles one multiprofile transform joins.
#define TNW_MAX_CHAIN_PROFILES 255

// Sets the process-wide black preservation mode read when a CMYK-to-CMYK
// transform with TNW_XF_PRESERVE_BLACK is precalculated (initially
// TNW_PRESERVE_BLACK_INK_ONLY). A negative mode only queries. Returns the
// previous mode.
int tnwSetPreserveBlackMode(int mode);

// One transform through a chain of `count` profiles (device profiles,
// device links, abstract profiles) in the order of the conversion. The
// profiles are pointed to, not owned, and must stay open while the result
// lives. Two profiles that are not device links (and not both named colour
// profiles) give exactly tnwCreateTransform's transform; only named colour
// profiles give one named colour transform with their lists joined; any
// other chain is sampled into one device-link LUT. NULL after a report
// ("tnwCreateMultiprofileTransform: no profiles", "What are you trying to do
// with more that 255 profiles?!?, of course aborted", "Could not mix named
// color profiles with other types in multiprofile transform",
// "tnwCreateMultiprofileTransform: ColorSpace mismatch", or a step
// transform's own report); NULL without one when the grid cannot be made.
tnwColorTransform *tnwCreateMultiprofileTransform(tnwProfile *profiles[], int count,
                                                  tnwPixelFormat inputFormat,
                                                  tnwPixelFormat outputFormat, int intent,
                                                  uint32_t flags);

// A new profile built in memory from `xform` (tnwReleaseProfile): a named
// colour profile when the transform's input holds named colours, else a
// device link holding the transform's precalculated LUT as A2B0 (with
// TNW_XF_GUESS_CLASS: an input, abstract or output profile when a side is
// XYZ or Lab; an output profile carries the LUT as B2A0). A transform
// without a precalculated LUT, or whose LUT runs on 8-bit tables, is
// sampled afresh; it keeps its formatters and LUTs. Colorant tables (clrt of
// the input, clot or clrt of the output) are carried. NULL when no LUT can
// be made or memory runs out.
tnwProfile *tnwProfileFromTransform(tnwColorTransform *xform, uint32_t flags);

// A CMYK-to-CMYK device link that caps the total ink at `limit` percent
// (0..400) by scaling cyan, magenta and yellow; black is never reduced.
// Another space reports "InkLimiting: Only CMYK currently supported" and
// gives NULL; a limit outside 0..400 warns "InkLimiting: Limit should be
// between 0..400" and is clamped.
tnwProfile *tnwCreateInkLimitingLink(uint32_t space, double limit);

// A device link from `space` to itself made of one tone curve per channel
// (tnwColorSpaceChannels of the space); the curves stay the caller's. NULL
// when a curve is unusable (reported) or memory runs out.
tnwProfile *tnwCreateLinearizationLink(uint32_t space, tnwGammaTable *const curves[]);

// ---------------------------------------------------------------------------
// CGATS measurement files
// ---------------------------------------------------------------------------
// A CGATS sheet in memory: up to 255 tables, each with header properties
// and comments, field (column) names and a grid of text cells, one row per
// patch. Every operation acts on the current table. Every failure is
// reported through tnwReportError with severity TNW_SEV_FATAL as
// "<input>: Line <n>, <message>", then returned as 0, -1 or NULL. Texts
// handed out live in the document and stay valid until tnwCGATSDestroy;
// callers never free them. Numbers are stored as text: doubles through the
// document's number format ("%.10g" unless changed), ints through "%d".

// A new empty document: one table, file type "CGATS.17"; NULL when memory
// runs out.
CgatsDocument *tnwCGATSCreate(void);

// Frees the document and every text it handed out. NULL is accepted.
void tnwCGATSDestroy(CgatsDocument *doc);

// Reads a sheet file, resolving $INCLUDE names from its directory; table 0
// is current. NULL after "File '<name>' not found", a syntax error, or
// (silently) when the file does not look like text (its first line, blanks
// skipped, must end within 132 bytes and hold no control character or byte
// above 0x7F). Every byte is a character: a NUL is reported as an
// unrecognized character, 0xFF is kept inside a text. A further table may
// begin with a type line of its own (a word alone on its line). A quoted
// text longer than 255 characters is cut with a warning (TNW_SEV_WARNING).
CgatsDocument *tnwCGATSLoadFile(const char *fileName);

// Reads a sheet from `length` bytes (NULs at the very end are taken for a
// terminator, any other is an error); the caller keeps the block. Includes resolve from the working directory. NULL as for
// tnwCGATSLoadFile.
CgatsDocument *tnwCGATSLoadMemory(const void *block, size_t length);

// Writes the document as text; the last table becomes current. A cell or
// header value is written bare only when a load reads that very text back
// (a plain word or a number in the reader's own form); any other text is
// quoted, in double quotes unless it holds one, then in single quotes.
// Returns 0 when the file cannot be created (no message), or, before
// anything is written, after "Cannot save <where>: the text holds both quote
// characters" (or "a line end"), since no form of such a text reads back;
// likewise after "Cannot save the property key '<key>': it does not read
// back as that word" (the same for a field name or a table type), "Cannot
// save the property '<key>': it has no value", "Cannot save field <n>: it
// has no name" and "Cannot save the file type '<type>': it does not read
// back as the first line".
int tnwCGATSSaveFile(CgatsDocument *doc, const char *fileName);

// Writes into `block` of *size bytes, or only counts when `block` is NULL;
// *size becomes the text length + 1 (no NUL is written). Returns 1; text
// that does not fit reports "Write to memory overflows in CGATS parser".
// Quoting and the "Cannot save" failure as for tnwCGATSSaveFile: then 0,
// with nothing written and *size unchanged.
int tnwCGATSSaveMemory(CgatsDocument *doc, void *block, uint32_t *size);

// The current table's type: a further table's own type line, else the
// file type (first line). Setting sets the file type in table 0 and the
// table's own type line in a further table, at most 254 characters kept.
const char *tnwCGATSGetFileType(CgatsDocument *doc);
int tnwCGATSSetFileType(CgatsDocument *doc, const char *type);

// The number of tables, at least 1.
int tnwCGATSCountTables(CgatsDocument *doc);

// Makes table n current and returns n; n equal to the count appends an empty
// table. Else -1 after "Table <n> is out of sequence".
int tnwCGATSSelectTable(CgatsDocument *doc, int n);

// Selects the table a label cell names ("<word> <table> <type>", as a load
// writes them): the cell of `patch` in `field` (NULL or "": LABEL), checked
// against `expectedType` when given (ASCII case ignored). Table index or -1.
int tnwCGATSSelectTableByLabel(CgatsDocument *doc, const char *patch, const char *field,
                               const char *expectedType);

// Sets the printf format for doubles: one e/E/f/g/G conversion with optional
// flags, width and precision; NULL restores "%.10g". Returns 1, or 0 after
// "Invalid number format", keeping the previous format.
int tnwCGATSSetNumberFormat(CgatsDocument *doc, const char *format);

// A header value: the text (NULL when absent or valueless), or the number
// read from it (0 when absent). Keys match ignoring ASCII case.
const char *tnwCGATSPropertyText(CgatsDocument *doc, const char *key);
double tnwCGATSPropertyNumber(CgatsDocument *doc, const char *key);

// The number of header entries; *keys gets a new array of their keys in
// order, comments as "# ". 0 and NULL when memory runs out.
int tnwCGATSListProperties(CgatsDocument *doc, const char ***keys);

// Header setters: an existing key (any case) keeps its place and gets the
// new value. Raw: the text as is (NULL: no value). Text: quoted when
// written; 0 for NULL or "". InHex: written as 0x<hex>. Number: formatted
// with the number format. Each returns 1, or 0 on failure.
int tnwCGATSSetPropertyRaw(CgatsDocument *doc, const char *key, const char *value);
int tnwCGATSSetPropertyText(CgatsDocument *doc, const char *key, const char *text);
int tnwCGATSSetPropertyInHex(CgatsDocument *doc, const char *key, int value);
int tnwCGATSSetPropertyNumber(CgatsDocument *doc, const char *key, double value);

// Appends a comment to the header; 0 for NULL or "".
int tnwCGATSAddComment(CgatsDocument *doc, const char *text);

// The field count; *names gets the field-name array (NULL entries are
// unnamed fields; the array itself is NULL before the first name).
int tnwCGATSListFields(CgatsDocument *doc, char ***names);

// Names field `index` (0 to NUMBER_OF_FIELDS, which must be set first);
// 1, or 0 after "More than NUMBER_OF_FIELDS fields.".
int tnwCGATSSetField(CgatsDocument *doc, int index, const char *name);

// The index of the field named `name` (ASCII case ignored), or -1.
int tnwCGATSFindField(CgatsDocument *doc, const char *name);

// The number of patches (rows) the current table really holds: after a load
// the rows read, for a built sheet the NUMBER_OF_SETS its grid was sized
// with; never more than the grid was allocated for, whatever NUMBER_OF_SETS
// says now. 0 when the table has no cell grid yet or `doc` is NULL. Loop over
// patches 0 to this count - 1; never reports.
int tnwCGATSCountPatches(CgatsDocument *doc);

// A cell by patch and field index: its text (NULL when empty or outside),
// or its number (0 then).
const char *tnwCGATSGetCell(CgatsDocument *doc, int patch, int field);
double tnwCGATSGetCellNumber(CgatsDocument *doc, int patch, int field);

// Stores a cell by index; the first store sizes the grid from
// NUMBER_OF_FIELDS and NUMBER_OF_SETS. 1, or 0 after "Patch ... out of
// range" or "Sample ... out of range".
int tnwCGATSSetCell(CgatsDocument *doc, int patch, int field, const char *text);
int tnwCGATSSetCellNumber(CgatsDocument *doc, int patch, int field, double value);

// A cell by patch name (its SAMPLE_ID cell) and field name, ASCII case
// ignored: the text or NULL, the number or 0.
const char *tnwCGATSGetValue(CgatsDocument *doc, const char *patch, const char *field);
double tnwCGATSGetValueNumber(CgatsDocument *doc, const char *patch, const char *field);

// Stores a cell by names. Field SAMPLE_ID adds a patch: the first with an
// empty SAMPLE_ID gets `text` (else 0 after "Couldn't add more patches");
// other fields need the patch to exist. Counts and field names come first.
int tnwCGATSSetValue(CgatsDocument *doc, const char *patch, const char *field, const char *text);
int tnwCGATSSetValueNumber(CgatsDocument *doc, const char *patch, const char *field, double value);

// The SAMPLE_ID of patch `patch`, copied into `buffer` (256 bytes, at most
// 255 characters) and returned when one is given; NULL when there is none.
const char *tnwCGATSPatchSampleId(CgatsDocument *doc, int patch, char *buffer);

// ---------------------------------------------------------------------------
// PostScript resources
// ---------------------------------------------------------------------------
// Colour space arrays (CSA: device values to CIE XYZ under D50) and colour
// rendering dictionaries (CRD: CIE XYZ to device values) as PostScript text.
// Each generator runs twice: first with block NULL and capacity 0 it only
// counts, and returns the bytes the text needs; then with a block of that
// size it fills it. The text has no terminating NUL. A block too small
// stores what fits and the call still returns the full count. The block is
// the caller's and is never freed here. Intents outside 0..3 report
// "Unsupported intent %d"; every failure returns 0 after a report
// (TNW_SEV_FATAL), except when memory for the text buffer record runs out.
// Texts from the profile are flattened to one line in DSC comments and
// escaped inside PostScript strings.

// CRD flag: no DSC header, no resource definition and no end comments; the
// text is the dictionary alone. Other bits of the flags word besides
// TNW_XF_BPC are ignored (and never reach transform creation).
#define TNW_PS_OMIT_RESOURCE 0x10000u

// The CSA of an input profile for `intent`: CIEBasedA (gray),
// CIEBasedABC (RGB shaper-matrix), CIEBasedDEF or CIEBasedDEFG (3 or 4
// channels through A2Bn), or for a named colour profile a dictionary of
// names and Lab values. Returns the length of the text, 0 on failure
// ("Invalid output color space", "Cannot create transform Profile -> Lab",
// "Only 3, 4 channels supported for CSA. This profile has %d channels.",
// "This profile is not suitable for input", "Profile is not suitable for
// CSA. Unsupported colorspace.", or the engine's own report).
uint32_t tnwBuildPostScriptCSA(tnwProfile *profile, int intent, void *block, uint32_t capacity);

// The type 1 CRD of an output profile (or of a device link from Lab) for
// `intent`, with black point compensation in its PQR transform under
// TNW_XF_BPC, and wrapped as a resource file unless TNW_PS_OMIT_RESOURCE.
// A named colour profile gives a spot-colour table of device values.
// Returns the length of the text, 0 on failure ("Cannot use devicelink
// profile for CRD creation", "Cannot create transform Lab -> Profile in CRD
// creation", "Internal error (prelinearization on CRD)", or the engine's
// own report).
uint32_t tnwBuildPostScriptCRDFlags(tnwProfile *profile, int intent, uint32_t flags, void *block,
                                    uint32_t capacity);

// tnwBuildPostScriptCRDFlags with flags 0.
uint32_t tnwBuildPostScriptCRD(tnwProfile *profile, int intent, void *block, uint32_t capacity);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif // TINTWELL_H
