// Fuzz target: photoapply's bounded marker reader inside libjpeg's header
// read, over a hostile JPEG stream held in memory, and then the marker
// readers over the list it saved (profile assembly, Photoshop resolution,
// fax flag, carry-over filter). libjpeg's errors jump back here; its
// warnings are dropped. The source ends, as stdio's does, in a made-up end
// of image.
//
// The seeds in fuzz/corpus/jpeg_header: a small RGB JPEG with JFIF, a
// comment, a Photoshop resolution block and a profile in two pieces; one
// with an Adobe marker; and one whose last marker runs past the end.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jpeg_markers.h"
#include "marker_reader.h"

namespace {

struct JumpingErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JumpOut(j_common_ptr c) { std::longjmp(reinterpret_cast<JumpingErrors *>(c->err)->jump, 1); }
void Drop(j_common_ptr) {}

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr c)
{
    c->src->next_input_byte = kEndOfImage;
    c->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInput(j_decompress_ptr c, long count)
{
    while (count > 0) {
        if (c->src->bytes_in_buffer == 0)
            FillInput(c);
        const size_t n = size_t(count) < c->src->bytes_in_buffer ? size_t(count)
                                                                 : c->src->bytes_in_buffer;
        c->src->next_input_byte += n;
        c->src->bytes_in_buffer -= n;
        count -= long(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    jpeg_decompress_struct c;
    JumpingErrors errors;
    c.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpOut;
    errors.manager.output_message = Drop;
    jpeg_source_mgr source{};
    source.init_source = InitSource;
    source.fill_input_buffer = FillInput;
    source.skip_input_data = SkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    SavedMarkerList list;

    jpeg_create_decompress(&c);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&c);
        return 0;
    }
    c.src = &source;
    SaveMarkersBounded(&c, &list);
    jpeg_read_header(&c, TRUE);

    if (list.profileMarkers > kMaxProfileMarkers || list.otherMarkers > kMaxOtherMarkers ||
        list.nodes.size() != size_t(list.profileMarkers) + list.otherMarkers)
        std::abort();
    size_t saved = 0;
    for (const jpeg_marker_struct *m = list.head; m != nullptr; m = m->next) {
        if (m->data_length != m->original_length || m->data == nullptr)
            std::abort();
        saved += m->data_length;
    }
    if (saved > size)
        std::abort();

    uint8_t *profile = nullptr;
    size_t length = 0;
    if (AssembleProfileFromList(list.head, &profile, &length))
        std::free(profile);
    (void)FindPhotoshopResolution(list.head);
    (void)HasFaxMarker(list.head);
    for (const jpeg_marker_struct *m = list.head; m != nullptr; m = m->next)
        (void)FateOfSavedMarker(m, 0);
    jpeg_destroy_decompress(&c);
    return 0;
}
