// Text tags and profile information: the text body reader shared by the
// text getters, the profile sequence reader and the gamut tag reader.
#ifndef TNW_TEXT_TAGS_H
#define TNW_TEXT_TAGS_H

#include <cstdint>

#include "tintwell.h"

// Buffer size of the text getters: texts of at most 511 characters.
constexpr int TNW_TEXT_LIMIT = TNW_PROFILE_TEXT;
// The most records a gmtA tag may hold.
constexpr uint32_t TNW_MAX_GAMUT_STRUCTURES = 255;

// Reads a text, textDescription or multiLocalizedUnicode body at the
// stream's current position (the element's type header) into `buffer` of
// `limit` characters, for a tag of `tagSize` bytes. A count of 0 or more, or
// -1 after a report ("Bad tag signature %lx found.", "multiLocalizedUnicodeType
// of len != 12 is not supported.", a record outside the tag) or a failed Read.
int ReadTextBody(tnwProfile *profile, uint32_t tagSize, char *buffer, int limit);

// The same for an element inside a larger tag (pseq), whose own size is not
// given: `room` bytes are left in the enclosing tag from the element's start.
// On success the stream is left just after the element: a text element ends
// at its NUL, a textDescription after its ScriptCode part, a
// multiLocalizedUnicode element after its last record's text.
int ReadTextElement(tnwProfile *profile, uint64_t room, char *buffer, int limit);

#endif
