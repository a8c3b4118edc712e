// Named colour lists: creation, growth, lookup, and reading the ncl2 tag
// into a transform's list.
#include "icc/named_colors.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "icc/icc_numbers.h"
#include "icc/profile.h"

namespace tnw::detail {

namespace {

// Capacity of a list that has grown from 0.
constexpr int kFirstCapacity = 64;

// Bytes of one colour of an ncl2 tag before its device values: a 32-byte
// root name and three PCS values.
constexpr uint64_t kNcl2ColorHead = 32 + 3 * 2;

// Copies at most `width` characters of a fixed text field and terminates.
void CopyField(char *dest, const char *source, size_t width)
{
    // strnlen stops at the width, so a field filled to its last byte without a terminator is still
    // read within its bounds. The terminator goes to dest[n], so dest needs width + 1 bytes: a
    // full 32-character prefix takes 33.
    size_t n = strnlen(source, width);
    std::memcpy(dest, source, n);
    dest[n] = '\0';
}

// The capacity a list of `capacity` entries grows to so that it holds
// `needed`: from 0 the first capacity doubled as needed, otherwise the
// capacity doubled as needed. -1 when that passes the list limit.
int GrownCapacity(int capacity, int needed)
{
    // Doubling in long long cannot overflow before the limit is tested. From 0 with 65 needed, 64
    // becomes 128; from 1 << 20 the next doubling gives 2097152, which passes the limit, so the
    // result is -1.
    long long c = capacity == 0 ? kFirstCapacity : capacity;
    while (c < needed)
        c *= 2;
    return c > TNW_MAX_NAMED_COLORS ? -1 : int(c);
}

} // namespace

// A negative capacity would become a huge size_t here, so the callers clamp or check theirs first.
size_t _tnwNamedColorListBytes(int capacity)
{
    return sizeof(tnwNamedColorList) + size_t(capacity) * sizeof(tnwNamedColorEntry);
}

void _tnwFixNamedColorList(tnwNamedColorList *list)
{
    list->entries = reinterpret_cast<tnwNamedColorEntry *>(list + 1);
}

tnwNamedColorList *_tnwDuplicateNamedColorList(const tnwNamedColorList *list)
{
    // A negative count is taken as an empty list. Sizing by count drops spare room, so the first
    // colour added to the copy makes it grow.
    int count = list->count < 0 ? 0 : list->count;
    auto *copy = static_cast<tnwNamedColorList *>(std::calloc(1, _tnwNamedColorListBytes(count)));
    if (!copy)
        return nullptr;
    *copy = *list;
    // The header assignment has just brought over the source's entries pointer. It must be reset
    // before the memcpy below, which would otherwise copy the source's entries onto themselves.
    _tnwFixNamedColorList(copy);
    copy->count = count;
    copy->capacity = count;
    if (count > 0)
        std::memcpy(copy->entries, list->entries, size_t(count) * sizeof(tnwNamedColorEntry));
    return copy;
}

extern "C" tnwNamedColorList *tnwCreateNamedColorList(int n)
{
    tnwNamedColorList *list = nullptr;
    // An n out of range leaves the list null and ends in the same report and result as a failed
    // allocation.
    if (n >= 0 && n <= TNW_MAX_NAMED_COLORS)
        list = static_cast<tnwNamedColorList *>(std::calloc(1, _tnwNamedColorListBytes(n)));
    if (!list) {
        tnwReportError(TNW_SEV_FATAL, "Out of memory creating named color list");
        return nullptr;
    }
    _tnwFixNamedColorList(list);
    // The n zeroed entries count as present at once, and tnwAddNamedColor appends after them; a
    // list meant to be filled only by adding starts with n = 0.
    list->count = n;
    list->capacity = n;
    return list;
}

extern "C" void tnwDestroyNamedColorList(tnwNamedColorList *list)
{
    if (!list) {
        tnwReportError(TNW_SEV_ERROR, "Couldn't free a NULL named color list");
        return;
    }
    std::free(list);
}

namespace {

// Appends one colour to *list, growing the block as tnwAddNamedColor does
// (and updating *list). 1, or 0 after "Out of memory reallocating named color
// list" with the list unchanged.
int _tnwAppendNamedColor(tnwNamedColorList **listp, const char *name, const uint16_t pcs[3],
                         const uint16_t colorants[TNW_MAX_DEVICE_COLORANTS])
{
    tnwNamedColorList *list = *listp;
    // Growth builds a second block and frees the old one only after its entries are copied, so a
    // failed allocation leaves *listp as it was.
    if (list->count >= list->capacity) {
        int capacity = GrownCapacity(list->capacity, list->count + 1);
        tnwNamedColorList *grown = nullptr;
        if (capacity > 0)
            grown = static_cast<tnwNamedColorList *>(std::calloc(1, _tnwNamedColorListBytes(capacity)));
        if (!grown) {
            tnwReportError(TNW_SEV_FATAL, "Out of memory reallocating named color list");
            return 0;
        }
        *grown = *list;
        _tnwFixNamedColorList(grown);
        grown->capacity = capacity;
        if (list->count > 0)
            std::memcpy(grown->entries, list->entries, size_t(list->count) * sizeof(tnwNamedColorEntry));
        // From here on, older pointers to the list or into its entries are dead. This is why the
        // function takes the address of the list pointer and updates it.
        std::free(list);
        *listp = list = grown;
    }
    // Taken after the growth step, since that may have moved the entries.
    tnwNamedColorEntry *entry = &list->entries[list->count];
    std::memcpy(entry->colorants, colorants, sizeof entry->colorants);
    std::memcpy(entry->pcs, pcs, sizeof entry->pcs);
    CopyField(entry->name, name ? name : "", TNW_MAX_COLOR_NAME - 1);
    list->count++;
    return 1;
}

} // namespace

extern "C" int tnwAddNamedColor(tnwColorTransform *xform, const char *name, const uint16_t pcs[3],
                     const uint16_t colorants[TNW_MAX_DEVICE_COLORANTS])
{
    // No list is created here: without one attached to the transform, nothing is added. The
    // address of xform->namedColors is passed so that growth can replace the block.
    if (!xform->namedColors)
        return 0;
    return _tnwAppendNamedColor(&xform->namedColors, name, pcs, colorants);
}

extern "C" int tnwCountNamedColors(const tnwColorTransform *xform)
{
    return xform->namedColors ? xform->namedColors->count : 0;
}

extern "C" int tnwFindNamedColor(const tnwColorTransform *xform, const char *name)
{
    // The first match wins: with "Red" at 2 and "RED" at 5, "red" gives 2.
    const tnwNamedColorList *list = xform->namedColors;
    if (!list || !name)
        return -1;
    for (int i = 0; i < list->count; i++)
        if (strcasecmp(name, list->entries[i].name) == 0)
            return i;
    return -1;
}

extern "C" int tnwGetNamedColorLabels(const tnwColorTransform *xform, int index, char *name,
                           char *prefix, char *suffix)
{
    // A null output pointer skips that label; the others need TNW_NAMED_COLOR_LABEL bytes each.
    // Prefix and suffix belong to the list, so they are the same for every index.
    const tnwNamedColorList *list = xform->namedColors;
    if (!list || index < 0 || index >= list->count)
        return 0;
    if (name)
        CopyField(name, list->entries[index].name, TNW_NAMED_COLOR_LABEL - 1);
    if (prefix)
        CopyField(prefix, list->prefix, TNW_NAMED_COLOR_LABEL - 1);
    if (suffix)
        CopyField(suffix, list->suffix, TNW_NAMED_COLOR_LABEL - 1);
    return 1;
}

int _tnwNamedColorListAccepts(const tnwNamedColorList *list, const char *prefix, const char *suffix,
                              uint32_t devices)
{
    if (!list->prefix[0] && !list->suffix[0] && list->colorantCount == 0)
        return 1;
    if (strcasecmp(list->prefix, prefix) == 0 && strcasecmp(list->suffix, suffix) == 0 &&
        list->colorantCount == devices)
        return 1;
    tnwReportError(TNW_SEV_WARNING, "prefix/suffix/device for named color profiles mismatch.");
    return 0;
}

extern "C" int tnwReadNamedColorTag(tnwColorTransform *xform, tnwProfile *profile, uint32_t signature)
{
    int index = _tnwFindTag(profile, signature, 1);
    if (index < 0)
        return 0;

    int unusable = 0;
    // A fixedSize of 0 means a raw block is never taken for a list, whatever its size.
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_NAMED_COLORS, 0, 1, &unusable);
    if (copy) {
        // The duplicate is made before the old list is destroyed, so running out of memory keeps
        // the old one. The transform needs a block of its own, because adding colours may free it.
        tnwNamedColorList *fresh = _tnwDuplicateNamedColorList(static_cast<const tnwNamedColorList *>(copy));
        if (!fresh)
            return 0;
        if (xform->namedColors)
            tnwDestroyNamedColorList(xform->namedColors);
        xform->namedColors = fresh;
        return fresh->count;
    }
    if (unusable || !xform->namedColors)
        return 0;

    tnwTagSpan span;
    if (!_tnwSeekTag(profile, index, 1, &span))
        return 0;
    uint32_t type = ReadTypeSignature(profile);
    if (type == TNW_SIG("ncol")) {
        tnwReportError(TNW_SEV_WARNING, "Ancient named color profiles are not supported.");
        return 0;
    }
    if (type != TNW_SIG("ncl2")) {
        tnwReportError(TNW_SEV_WARNING, "Bad tag signature '%lx' found.", (unsigned long)type);
        return 0;
    }

    // vendor flags, colour count, device coordinate count, prefix, suffix
    uint8_t header[76];
    // Three 4-byte words and two 32-byte text fields make 76 bytes; the first word, the vendor
    // flags, is not used.
    if (profile->Read(header, sizeof header, 1, profile) != 1)
        return 0;
    uint32_t word[3];
    std::memcpy(word, header, sizeof word);
    uint32_t count = SwapValue32(word[1]);
    uint32_t devices = SwapValue32(word[2]);
    const char *tagPrefix = reinterpret_cast<const char *>(header + 12);
    const char *tagSuffix = reinterpret_cast<const char *>(header + 44);
    char prefix[TNW_NAMED_COLOR_AFFIX], suffix[TNW_NAMED_COLOR_AFFIX];
    CopyField(prefix, tagPrefix, 32);
    CopyField(suffix, tagSuffix, 32);

    // This must come before the colour loop, which reads `devices` values into an array of
    // TNW_MAX_DEVICE_COLORANTS.
    if (devices > uint32_t(TNW_MAX_DEVICE_COLORANTS)) {
        tnwReportError(TNW_SEV_WARNING, "Named color tag with %lu device coordinates is not supported.",
                       (unsigned long)devices);
        return 0;
    }
    // Like the tag's other oddities, a count the tag cannot hold is a warning.
    if (uint64_t(count) > _tnwTagBytesLeft(profile, &span) / (kNcl2ColorHead + 2 * uint64_t(devices))) {
        tnwReportError(TNW_SEV_WARNING, "Tag '%lx' is too small for %lu entries", (unsigned long)signature,
                       (unsigned long)count);
        return 0;
    }

    tnwNamedColorList *list = xform->namedColors;
    if (!_tnwNamedColorListAccepts(list, prefix, suffix, devices))
        return 0;
    std::memcpy(list->prefix, prefix, sizeof prefix);
    std::memcpy(list->suffix, suffix, sizeof suffix);
    list->colorantCount = devices;

    for (uint32_t i = 0; i < count; i++) {
        char root[33];
        uint16_t pcs[3];
        // Zeroed for each colour, so the slots from `devices` upward are stored as 0.
        uint16_t colorants[TNW_MAX_DEVICE_COLORANTS] = {};
        if (profile->Read(root, 32, 1, profile) != 1)
            return 0;
        root[32] = '\0';
        if (profile->Read(pcs, sizeof pcs, 1, profile) != 1)
            return 0;
        if (devices > 0 && profile->Read(colorants, sizeof(uint16_t), devices, profile) != devices)
            return 0;
        for (auto &v : pcs)
            SwapInPlace16(&v);
        for (uint32_t k = 0; k < devices; k++)
            SwapInPlace16(&colorants[k]);
        // Adding may move the list, after which the local `list` no longer points at a live block.
        // The return below therefore goes through xform->namedColors.
        if (!tnwAddNamedColor(xform, root, pcs, colorants))
            return 0;
    }
    return xform->namedColors->count;
}

} // namespace tnw::detail
