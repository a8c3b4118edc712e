// A TIFF written through descriptors the program watches: libtiff's
// TIFFClose reports nothing, and its error handler does not tell a write
// error of the output from a read error of the input, so every write, seek
// and the close of the output are checked here.
#ifndef TNW_TIFF_OUTPUT_H
#define TNW_TIFF_OUTPUT_H

#include <tiffio.h>

#include "safe_output.h"

// Opens a new TIFF ("w") for `target` through `output` (a temporary beside
// it, committed by the caller once the TIFF is closed); libtiff's messages
// call it `target`. NULL when it cannot be opened (nothing changed).
TIFF *OpenTiffOutput(SafeOutput *output, const char *target);

// Writes what is pending and closes the TIFF; 1 when every write and the
// close succeeded since it was opened, else 0.
int CloseTiffOutput(TIFF *tiff);

// Frees the TIFF and closes its file without writing anything more: for a
// run that ends on an error, whose output is not kept.
void DiscardTiffOutput(TIFF *tiff);

// 1 once a write to the output has failed.
int TiffOutputFailed(TIFF *tiff);

#endif
