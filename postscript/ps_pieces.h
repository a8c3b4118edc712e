// Pieces of PostScript text shared by the CSA and CRD generators: the
// rendering intent line, the black and white point lines, tone curves as
// procedures and the CIE-based colour space arrays.
//
// Every literal here is the system's external format, passed to PsPrintf as
// it stands ("%%" writes one percent sign).
#ifndef TNW_PS_PIECES_H
#define TNW_PS_PIECES_H

#include <cstdint>

#include "ps_buffer.h"
#include "tintwell.h"

// "/RenderingIntent (...)" with the intent's name, "Undefined" outside 0..3.
void PsPutIntent(PsBuffer *buffer, int intent);

// "/BlackPoint [...]" with `black`, then "/WhitePoint [...]" with D50.
void PsPutWhiteBlack(PsBuffer *buffer, const tnwXYZ *black);

// A curve of `count` 16-bit entries as a procedure on 0..1: "{} bind " when
// empty or linear, "{ g exp } bind " when an exponent fits, else a table
// lookup with linear interpolation.
void PsPutCurve(PsBuffer *buffer, const uint16_t *table, int count);

// `curves` curves of `count` entries each; a curve equal to the one before
// it is written as "dup ".
void PsPutCurveSet(PsBuffer *buffer, int curves, uint16_t *const tables[], int count);

// A CIEBasedA array from one curve (intent line of intent 0). Always 1.
int PsPutCIEBasedA(PsBuffer *buffer, const uint16_t *table, int count, const tnwXYZ *black);

// A CIEBasedDEF (3 inputs) or CIEBasedDEFG (4 inputs) array from a LUT whose
// outputs are version 2 Lab. 1, or 0 with nothing written for another input
// count.
int PsPutCIEBasedDEF(PsBuffer *buffer, tnwLUT *lut, int intent, const tnwXYZ *black);

// The input tag a CSA reads for intent 0..3 (the absolute intent reads A2B1).
uint32_t PsDeviceToPcsTag(int intent);

// 1 when the intent is 0..3; else reports "Unsupported intent %d" and gives 0.
int PsCheckIntent(int intent);

#endif
