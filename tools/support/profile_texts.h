// Profile texts for a program's verbose report.
#ifndef TNW_PROFILE_TEXTS_H
#define TNW_PROFILE_TEXTS_H

#include "tintwell.h"

// `getter`'s text of `profile` (tnwGetProductName, tnwGetProductDescription
// and the like), or "" when the engine cannot read it, for instance a tag
// that lies outside the profile. The engine's report of that is held back,
// so that a verbose run goes as far as a quiet one; `programHandler`, the
// program's own engine error handler, is put back afterwards.
const char *ProfileTextForReport(const char *(*getter)(tnwProfile *), tnwProfile *profile,
                                 tnwErrorHandler programHandler);

#endif
