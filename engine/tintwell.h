// Tintwell: a colour-management engine for ICC profiles.
//
// This is the engine's one public header and its manual. It declares the
// types, constants and tnw functions of the colour engine, the CGATS reader
// and writer and the PostScript resource generator.
//
// Conventions shared by every declaration below:
//  - Functions return 1 for success and 0 for failure, an index or -1 for
//    lookups, and a newly allocated object or NULL for constructors and
//    readers. Stream Seek and Close return 0 on success.
//  - Every failure is reported through tnwReportError before the failure
//    value is returned; what happens next depends on the error action.
//  - Whoever opens or builds an object releases it with the matching routine.
//  - Process-wide settings are plain globals: one caller at a time.
#ifndef TINTWELL_H
#define TINTWELL_H

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---------------------------------------------------------------------------
// Basic colour values and signatures
// ---------------------------------------------------------------------------

struct tnwXYZ { double X, Y, Z; };
struct tnwxyY { double x, y, Y; };
struct tnwLab { double L, a, b; };
struct tnwLCh { double L, C, h; };

// The D50 white of the profile connection space.
constexpr double TNW_D50_X = 0.9642;
constexpr double TNW_D50_Y = 1.0;
constexpr double TNW_D50_Z = 0.8249;

// A signature's four bytes spell four characters, first character highest.
constexpr uint32_t TNW_SIG(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
constexpr uint32_t TNW_SIG(const char (&s)[5]) { return TNW_SIG(s[0], s[1], s[2], s[3]); }

// Device classes.
constexpr uint32_t TNW_CLASS_INPUT      = TNW_SIG("scnr");
constexpr uint32_t TNW_CLASS_DISPLAY    = TNW_SIG("mntr");
constexpr uint32_t TNW_CLASS_OUTPUT     = TNW_SIG("prtr");
constexpr uint32_t TNW_CLASS_LINK       = TNW_SIG("link");
constexpr uint32_t TNW_CLASS_ABSTRACT   = TNW_SIG("abst");
constexpr uint32_t TNW_CLASS_COLORSPACE = TNW_SIG("spac");
constexpr uint32_t TNW_CLASS_NAMED      = TNW_SIG("nmcl");

// Colour spaces.
constexpr uint32_t TNW_SPACE_XYZ   = TNW_SIG("XYZ ");
constexpr uint32_t TNW_SPACE_LAB   = TNW_SIG("Lab ");
constexpr uint32_t TNW_SPACE_LUV   = TNW_SIG("Luv ");
constexpr uint32_t TNW_SPACE_YCBCR = TNW_SIG("YCbr");
constexpr uint32_t TNW_SPACE_YXY   = TNW_SIG("Yxy ");
constexpr uint32_t TNW_SPACE_RGB   = TNW_SIG("RGB ");
constexpr uint32_t TNW_SPACE_GRAY  = TNW_SIG("GRAY");
constexpr uint32_t TNW_SPACE_HSV   = TNW_SIG("HSV ");
constexpr uint32_t TNW_SPACE_HLS   = TNW_SIG("HLS ");
constexpr uint32_t TNW_SPACE_CMYK  = TNW_SIG("CMYK");
constexpr uint32_t TNW_SPACE_CMY   = TNW_SIG("CMY ");
constexpr uint32_t TNW_SPACE_LUVK  = TNW_SIG("LuvK");
constexpr uint32_t TNW_SPACE_MCH1  = TNW_SIG("MCH1");
constexpr uint32_t TNW_SPACE_MCH2  = TNW_SIG("MCH2");
constexpr uint32_t TNW_SPACE_MCH3  = TNW_SIG("MCH3");
constexpr uint32_t TNW_SPACE_MCH4  = TNW_SIG("MCH4");
constexpr uint32_t TNW_SPACE_MCH5  = TNW_SIG("MCH5");
constexpr uint32_t TNW_SPACE_MCH6  = TNW_SIG("MCH6");
constexpr uint32_t TNW_SPACE_MCH7  = TNW_SIG("MCH7");
constexpr uint32_t TNW_SPACE_MCH8  = TNW_SIG("MCH8");
constexpr uint32_t TNW_SPACE_MCH9  = TNW_SIG("MCH9");
constexpr uint32_t TNW_SPACE_MCHA  = TNW_SIG("MCHA");
constexpr uint32_t TNW_SPACE_MCHB  = TNW_SIG("MCHB");
constexpr uint32_t TNW_SPACE_MCHC  = TNW_SIG("MCHC");
constexpr uint32_t TNW_SPACE_MCHD  = TNW_SIG("MCHD");
constexpr uint32_t TNW_SPACE_MCHE  = TNW_SIG("MCHE");
constexpr uint32_t TNW_SPACE_MCHF  = TNW_SIG("MCHF");
constexpr uint32_t TNW_SPACE_2CLR  = TNW_SIG("2CLR");
constexpr uint32_t TNW_SPACE_3CLR  = TNW_SIG("3CLR");
constexpr uint32_t TNW_SPACE_4CLR  = TNW_SIG("4CLR");
constexpr uint32_t TNW_SPACE_5CLR  = TNW_SIG("5CLR");
constexpr uint32_t TNW_SPACE_6CLR  = TNW_SIG("6CLR");
constexpr uint32_t TNW_SPACE_7CLR  = TNW_SIG("7CLR");
constexpr uint32_t TNW_SPACE_8CLR  = TNW_SIG("8CLR");
constexpr uint32_t TNW_SPACE_9CLR  = TNW_SIG("9CLR");
constexpr uint32_t TNW_SPACE_ACLR  = TNW_SIG("ACLR");
constexpr uint32_t TNW_SPACE_BCLR  = TNW_SIG("BCLR");
constexpr uint32_t TNW_SPACE_CCLR  = TNW_SIG("CCLR");
constexpr uint32_t TNW_SPACE_DCLR  = TNW_SIG("DCLR");
constexpr uint32_t TNW_SPACE_ECLR  = TNW_SIG("ECLR");
constexpr uint32_t TNW_SPACE_FCLR  = TNW_SIG("FCLR");

// Tag signatures and tag type signatures are written TNW_SIG("A2B0") where used.

// ---------------------------------------------------------------------------
// Error reporting
// ---------------------------------------------------------------------------

// Severities, passed through to the handler and printed in decimal.
constexpr int TNW_SEV_WARNING = 0x1000;  // a value was corrected, cut or left out
constexpr int TNW_SEV_ERROR   = 0x2000;  // only: freeing a NULL named colour list
constexpr int TNW_SEV_FATAL   = 0x3000;  // the operation fails

// Error actions.
constexpr int TNW_ONERROR_EXIT     = 0;  // report, then exit(1) (the default)
constexpr int TNW_ONERROR_CONTINUE = 1;  // report, then return to the caller
constexpr int TNW_ONERROR_SILENT   = 2;  // return at once, nothing is formatted

// A program's error callback: receives the severity and the formatted text
// (at most 1023 characters); nonzero means the report was handled, so
// neither the standard-error report nor the error action follows.
typedef int (*tnwErrorHandler)(int severity, const char *message);

// Reports an error or warning. With a handler, the text is formatted into a
// 1024-character buffer and handed to it; if it returns nonzero the call
// returns. Otherwise "tinw: Error #<severity>; <message>\n" goes to standard
// error, and under TNW_ONERROR_EXIT the process ends with status 1.
void tnwReportError(int severity, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Sets the process-wide error action; returns the previous one. The value
// is stored without a range test.
int tnwSetErrorAction(int action);

// Installs the program's handler; NULL restores the standard-error report.
void tnwInstallErrorHandler(tnwErrorHandler handler);

// ---------------------------------------------------------------------------
// Fixed point, vectors and matrices
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Profile object, streams and ICC numbers
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// PCS conversions, 16-bit encodings and colour differences
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// White points and chromatic adaptation
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// PCS stages
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// CGATS measurement files
// ---------------------------------------------------------------------------

#endif // TINTWELL_H
