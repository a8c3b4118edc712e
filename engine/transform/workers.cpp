// Transform workers and the pixel cache.
#include "transform/workers.h"

#include <cstring>

#include "color/colorspaces.h"
#include "transform/fast_paths.h"
#include "tables/lut.h"

namespace tnw::detail {

namespace {

// Runs a colour transform over a buffer of pixels. tnwApplyTransform calls the worker stored in
// the transform; each generic loop reads a pixel into 16-bit channels, converts it and writes it
// out, with the reader and writer moving the buffer pointers along. The pipeline worker goes
// through the PCS with optional stages in between, while the precalculated ones evaluate a single
// device-link LUT, with or without a gamut LUT and a one-pixel cache. ChooseWorker must run once
// that LUT is in place, since it seeds the cache by evaluating it. The alarm colour is shared by
// all transforms.
void EvalPrecalcGamut(const tnwColorTransform *xform, const uint16_t in[TNW_MAX_CHANNELS],
                      uint16_t out[TNW_MAX_CHANNELS]);

// Not a multiple of 257, so a get followed by a set changes the stored code: tnwGetAlarmColor
// reports 143, and setting 143 stores 143 * 257 = 0x8F8F.
constexpr uint16_t kInitialAlarm = 0x8FFF;
// Looked up when a pixel is evaluated as out of gamut, not copied into a transform at creation.
uint16_t gAlarm[3] = {kInitialAlarm, kInitialAlarm, kInitialAlarm};

// A whole pixel, unused channels included. Clears, cache compares and cache copies all use this
// size, so they agree on what a pixel is.
constexpr size_t kChannelBytes = TNW_MAX_CHANNELS * sizeof(uint16_t);

// Only the exact code counts: a single channel at 0xFFFE sends the pixel through the normal
// conversion.
inline bool AllWhite(const uint16_t v[3])
{
    return v[0] == 0xFFFF && v[1] == 0xFFFF && v[2] == 0xFFFF;
}

// The white of the output space, in as many channels as the space's white
// table holds; the rest are 0. A space without a known white gives zeros.
void OutputWhite(const tnwColorTransform *xform, uint16_t white[TNW_MAX_CHANNELS])
{
    // Cleared before the early return, so that a transform without an output profile also gets a
    // defined white.
    std::memset(white, 0, kChannelBytes);
    if (!xform->outputProfile)
        return;
    const uint16_t *codes = nullptr;
    int channels = 0;
    if (tnwColorSpaceWhiteBlack(tnwGetProfileSpace(xform->outputProfile), &codes, nullptr,
                                &channels))
        std::memcpy(white, codes, size_t(channels) * sizeof(uint16_t));
}

// The alarm pixel: the alarm colour in channels 0..2, zero elsewhere.
void AlarmPixel(uint16_t out[TNW_MAX_CHANNELS])
{
    // The clear comes first because the alarm colour fills just three words; with four output
    // channels the last one is written as 0.
    std::memset(out, 0, kChannelBytes);
    _tnwAlarmColorWords(out);
}

// The per-pixel pipeline, stamped out per set of stages the transform has.
template <bool kStage1, bool kGamut, bool kPreview, bool kStage2>
void PipelineLoop(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                  uint32_t count)
{
    uint16_t in[TNW_MAX_CHANNELS] = {};
    uint16_t out[TNW_MAX_CHANNELS] = {};
    // white and alarm need no initialiser: OutputWhite and AlarmPixel each fill all the channels.
    uint16_t white[TNW_MAX_CHANNELS];
    uint16_t alarm[TNW_MAX_CHANNELS];
    // The device-to-PCS step's own output stays apart from the stages' work
    // buffer: a named colour out of range leaves it as the previous pixel
    // had it, and that pixel must not be converted a second time.
    uint16_t device[TNW_MAX_CHANNELS] = {};
    uint16_t pcs[TNW_MAX_CHANNELS] = {};
    uint16_t next[TNW_MAX_CHANNELS] = {};
    uint16_t gamut[TNW_MAX_CHANNELS] = {};
    // Depends on the output profile alone, so once per call is enough.
    OutputWhite(xform, white);

    const tnwPixelReader read = xform->reader;
    const tnwPixelWriter write = xform->writer;
    for (uint32_t i = 0; i < count; i++) {
        input = read(xform, in, input);
        xform->deviceToPcs(xform, in, device);
        // Only three channels travel between the steps; the rest of pcs stays 0 for the whole
        // call.
        std::memcpy(pcs, device, 3 * sizeof(uint16_t));

        if constexpr (kStage1) {
            xform->stage1(pcs, next, &xform->stage1Matrix, &xform->stage1Offset);
            // White after stage 1 goes straight to the output space's own white codes, skipping
            // the gamut check, the preview, stage 2 and the final conversion, so interpolation
            // cannot tint it.
            if (AllWhite(next)) {
                output = write(xform, white, output);
                continue;
            }
            // Stages write to next and are copied back, so no stage reads and writes the same
            // buffer.
            std::memcpy(pcs, next, 3 * sizeof(uint16_t));
        }
        // Runs before the preview, so it judges the colour the preview has not yet altered. Any
        // nonzero first channel means out of gamut.
        if constexpr (kGamut) {
            tnwApplyLUT(xform->gamutLut, pcs, gamut);
            if (gamut[0] != 0) {
                AlarmPixel(alarm);
                output = write(xform, alarm, output);
                continue;
            }
        }
        if constexpr (kPreview) {
            tnwApplyLUT(xform->previewLut, pcs, next);
            std::memcpy(pcs, next, 3 * sizeof(uint16_t));
        }
        if constexpr (kStage2) {
            // Here the test is on the stage's input, whereas stage 1 is tested on its result. It
            // also catches a white produced by the preview.
            if (AllWhite(pcs)) {
                output = write(xform, white, output);
                continue;
            }
            xform->stage2(pcs, next, &xform->stage2Matrix, &xform->stage2Offset);
            std::memcpy(pcs, next, 3 * sizeof(uint16_t));
        }
        xform->pcsToDevice(xform, pcs, out);
        output = write(xform, out, output);
    }
}

using LoopRoutine = void (*)(tnwColorTransform *, const uint8_t *, uint8_t *, uint32_t);

// Indexed by stage1 | gamut << 1 | preview << 2 | stage2 << 3.
constexpr LoopRoutine kPipelineLoops[16] = {
    PipelineLoop<false, false, false, false>, PipelineLoop<true, false, false, false>,
    PipelineLoop<false, true, false, false>,  PipelineLoop<true, true, false, false>,
    PipelineLoop<false, false, true, false>,  PipelineLoop<true, false, true, false>,
    PipelineLoop<false, true, true, false>,   PipelineLoop<true, true, true, false>,
    PipelineLoop<false, false, false, true>,  PipelineLoop<true, false, false, true>,
    PipelineLoop<false, true, false, true>,   PipelineLoop<true, true, false, true>,
    PipelineLoop<false, false, true, true>,   PipelineLoop<true, false, true, true>,
    PipelineLoop<false, true, true, true>,    PipelineLoop<true, true, true, true>,
};

// Evaluations of the precalculated workers.
struct BareGridEval {
    static void Run(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
    {
        // Calls the interpolation routine directly, which is valid only when the LUT has no stage
        // besides its grid; IsBareGrid must have been checked first.
        const tnwLUT *lut = xform->deviceLinkLut;
        lut->gridParams.routine(in, out, lut->grid, &lut->gridParams);
    }
};
struct StagedEval {
    static void Run(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
    {
        tnwApplyLUT(xform->deviceLinkLut, in, out);
    }
};
struct GamutEval {
    static void Run(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
    {
        EvalPrecalcGamut(xform, in, out);
    }
};

// Eval is a type, not a function pointer, so the choice of evaluation is made at compile time and
// costs nothing per pixel.
template <typename Eval>
void PrecalcLoop(tnwColorTransform *xform, const uint8_t *input, uint8_t *output, uint32_t count)
{
    uint16_t in[TNW_MAX_CHANNELS] = {};
    uint16_t out[TNW_MAX_CHANNELS] = {};
    const tnwPixelReader read = xform->reader;
    const tnwPixelWriter write = xform->writer;
    for (uint32_t i = 0; i < count; i++) {
        input = read(xform, in, input);
        Eval::Run(xform, in, out);
        output = write(xform, out, output);
    }
}

// The cache lives in locals for the call and goes back into the transform at
// the end, so the next call starts with the last pixel of this one. A hit
// writes the cached result itself; a miss evaluates straight into it.
template <typename Eval>
void CachedLoop(tnwColorTransform *xform, const uint8_t *input, uint8_t *output, uint32_t count)
{
    // Must start cleared: the compare below covers all channels, so a stray value in one the
    // reader does not fill would spoil cache hits.
    uint16_t in[TNW_MAX_CHANNELS] = {};
    uint16_t cacheIn[TNW_MAX_CHANNELS];
    uint16_t cacheOut[TNW_MAX_CHANNELS];
    std::memcpy(cacheIn, xform->cacheIn, kChannelBytes);
    std::memcpy(cacheOut, xform->cacheOut, kChannelBytes);

    const tnwPixelReader read = xform->reader;
    const tnwPixelWriter write = xform->writer;
    for (uint32_t i = 0; i < count; i++) {
        input = read(xform, in, input);
        // A run of 100 equal pixels costs one evaluation at most, and none if the previous call
        // ended on the same colour.
        if (std::memcmp(in, cacheIn, kChannelBytes) != 0) {
            // Key and result are replaced together, which keeps cacheOut the result for cacheIn.
            std::memcpy(cacheIn, in, kChannelBytes);
            Eval::Run(xform, in, cacheOut);
        }
        output = write(xform, cacheOut, output);
    }

    // With a count of 0 this stores back the same pair unchanged.
    std::memcpy(xform->cacheIn, cacheIn, kChannelBytes);
    std::memcpy(xform->cacheOut, cacheOut, kChannelBytes);
}

// A bare grid, as precalculation without prelinearization makes it, skips the
// stage dispatch of tnwApplyLUT.
inline bool IsBareGrid(const tnwColorTransform *xform)
{
    // Equality, not a bit test: any further flag means another stage that only tnwApplyLUT would
    // run.
    return xform->deviceLinkLut->flags == TNW_LUT_GRID;
}

} // namespace

void _tnwAlarmColorWords(uint16_t out[3])
{
    out[0] = gAlarm[0];
    out[1] = gAlarm[1];
    out[2] = gAlarm[2];
}

// Takes byte components and widens them by 257, so that 0 gives 0, 128 gives 0x8080 and 255 gives
// 0xFFFF exactly.
extern "C" void tnwSetAlarmColor(int r, int g, int b)
{
    const int v[3] = {r, g, b};
    for (int i = 0; i < 3; i++) {
        // A component outside a byte would wrap in the 16-bit code.
        const int c = v[i] < 0 ? 0 : (v[i] > 255 ? 255 : v[i]);
        gAlarm[i] = uint16_t(c * 257);
    }
}

extern "C" void tnwGetAlarmColor(int *r, int *g, int *b)
{
    int *dest[3] = {r, g, b};
    // The multiply and shift is a rounded division by 257. For 0xFFFF the sum is 4286578943, which
    // still fits in 32 bits and yields 255. Null pointers are skipped, so a caller can ask for one
    // component.
    for (int i = 0; i < 3; i++)
        if (dest[i])
            *dest[i] = int((uint32_t(gAlarm[i]) * 65281u + 0x800000u) >> 24);
}

extern "C" void tnwApplyTransform(tnwColorTransform *xform, const void *input, void *output, uint32_t count)
{
    // The reader and writer receive the transform but not count, so the strides must be set before
    // the worker starts. Since this writes to the transform, calls on the same transform must not
    // overlap.
    xform->inputStride = count;
    xform->outputStride = count;
    xform->worker(xform, static_cast<const uint8_t *>(input), static_cast<uint8_t *>(output),
                  count);
}

// --- Conversion steps --------------------------------------------------------

void DeviceToPCSByLUT(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
{
    tnwApplyLUT(xform->deviceToPcsLut, in, out);
}

void DeviceToPCSByShaper(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
{
    tnwApplyShaperMatrix(xform->inputShaper, in, out);
}

void NamedColorToPCS(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
{
    const tnwNamedColorList *list = xform->namedColors;
    // Comes from an unsigned 16-bit channel, so it cannot be negative and only the upper bound
    // needs a check.
    const int index = in[0];
    // A missing list is treated like an empty one: every index is out of range.
    if (!list || index >= list->count) {
        tnwReportError(TNW_SEV_WARNING, "Color %d out of range", index);
        return;
    }
    std::memcpy(out, list->entries[index].pcs, 3 * sizeof(uint16_t));
}

void PCSToDeviceByLUT(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
{
    tnwApplyLUT(xform->pcsToDeviceLut, in, out);
}

void PCSToDeviceByShaper(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[])
{
    tnwApplyShaperMatrix(xform->outputShaper, in, out);
}

namespace {

// The device-link LUT on in[16] with the gamut check: when the precalculated
// gamut LUT flags the colour, out[16] is cleared and channels 0..2 take the
// alarm colour; otherwise out gets tnwApplyLUT of the device link.
void EvalPrecalcGamut(const tnwColorTransform *xform, const uint16_t in[TNW_MAX_CHANNELS],
                      uint16_t out[TNW_MAX_CHANNELS])
{
    // This LUT takes the device input itself, unlike the pipeline's gamut LUT, which takes a PCS
    // colour.
    uint16_t gamut[TNW_MAX_CHANNELS] = {};
    tnwApplyLUT(xform->precalcGamutLut, in, gamut);
    if (gamut[0] != 0) {
        AlarmPixel(out);
        return;
    }
    tnwApplyLUT(xform->deviceLinkLut, in, out);
}

} // namespace

// --- Workers -----------------------------------------------------------------

void RunNullTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                      uint32_t count)
{
    // Nothing is converted between read and write, so only the pixel format can change.
    uint16_t channels[TNW_MAX_CHANNELS] = {};
    const tnwPixelReader read = xform->reader;
    const tnwPixelWriter write = xform->writer;
    for (uint32_t i = 0; i < count; i++) {
        input = read(xform, channels, input);
        output = write(xform, channels, output);
    }
}

void RunPipelineTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                          uint32_t count)
{
    // The bit values must match the order of kPipelineLoops. With stage 1 and stage 2 only, the
    // index is 1 | 8 = 9, which is PipelineLoop<true, false, false, true>.
    const int index = (xform->stage1 ? 1 : 0) | (xform->gamutLut ? 2 : 0) |
                      (xform->previewLut ? 4 : 0) | (xform->stage2 ? 8 : 0);
    kPipelineLoops[index](xform, input, output, count);
}

// Writes the entry's colorants directly, without passing through the PCS.
void RunNamedColorTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                            uint32_t count)
{
    uint16_t in[TNW_MAX_CHANNELS] = {};
    // An out-of-range index keeps the previous pixel's values; before the
    // first good pixel of a call those are zeros.
    uint16_t out[TNW_MAX_CHANNELS] = {};
    const tnwNamedColorList *list = xform->namedColors;
    // A null list counts as 0 colours, so the copy below can never dereference it.
    const int colors = list ? list->count : 0;
    const tnwPixelReader read = xform->reader;
    const tnwPixelWriter write = xform->writer;
    for (uint32_t i = 0; i < count; i++) {
        input = read(xform, in, input);
        const int index = in[0];
        if (index >= colors)
            tnwReportError(TNW_SEV_WARNING, "Color %d out of range", index);
        else
            std::memcpy(out, list->entries[index].colorants, sizeof list->entries[index].colorants);
        // Also runs after a bad index, so output pixels stay in step with input pixels.
        output = write(xform, out, output);
    }
}

void RunShaperTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                        uint32_t count)
{
    // A nonzero return means the specialised loop has handled the whole call; otherwise the loop
    // below starts again from the first pixel.
    if (_tnwRunFastLoop(xform, input, output, count, 0))
        return;
    uint16_t in[TNW_MAX_CHANNELS] = {};
    uint16_t out[TNW_MAX_CHANNELS] = {};
    const tnwShaperMatrix *shaper = xform->combinedShaper;
    const tnwPixelReader read = xform->reader;
    const tnwPixelWriter write = xform->writer;
    for (uint32_t i = 0; i < count; i++) {
        input = read(xform, in, input);
        tnwApplyShaperMatrix(shaper, in, out);
        output = write(xform, out, output);
    }
}

void RunPrecalcTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                         uint32_t count)
{
    if (_tnwRunFastLoop(xform, input, output, count, 0))
        return;
    // Tested on each call rather than stored, because refitting the device link to a new input
    // format can change the LUT.
    if (IsBareGrid(xform))
        PrecalcLoop<BareGridEval>(xform, input, output, count);
    else
        PrecalcLoop<StagedEval>(xform, input, output, count);
}

void RunPrecalcGamutTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                              uint32_t count)
{
    PrecalcLoop<GamutEval>(xform, input, output, count);
}

void RunPrecalcCachedTransform(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                               uint32_t count)
{
    // The cached worker passes 1 where the uncached ones pass 0, as the specialised loop must
    // leave the same cache behind.
    if (_tnwRunFastLoop(xform, input, output, count, 1))
        return;
    if (IsBareGrid(xform))
        CachedLoop<BareGridEval>(xform, input, output, count);
    else
        CachedLoop<StagedEval>(xform, input, output, count);
}

void RunPrecalcGamutCachedTransform(tnwColorTransform *xform, const uint8_t *input,
                                    uint8_t *output, uint32_t count)
{
    CachedLoop<GamutEval>(xform, input, output, count);
}

void ChooseWorker(tnwColorTransform *xform)
{
    const bool cached = !(xform->flags & TNW_XF_NO_CACHE);
    std::memset(xform->cacheIn, 0, kChannelBytes);
    std::memset(xform->cacheOut, 0, kChannelBytes);
    // The flag alone is not enough: without a precalculated gamut LUT the transform gets a plain
    // worker.
    if ((xform->flags & TNW_XF_GAMUT_CHECK) && xform->precalcGamutLut) {
        xform->worker = RunPrecalcGamutTransform;
        if (cached) {
            // The zeroed cacheIn is a valid key, so it needs its true result. Otherwise a first
            // pixel of all zeros would hit the cache and come out as zeros.
            EvalPrecalcGamut(xform, xform->cacheIn, xform->cacheOut);
            xform->worker = RunPrecalcGamutCachedTransform;
        }
    } else {
        xform->worker = RunPrecalcTransform;
        if (cached) {
            tnwApplyLUT(xform->deviceLinkLut, xform->cacheIn, xform->cacheOut);
            xform->worker = RunPrecalcCachedTransform;
        }
    }
    // Comes last because the specialised loop is chosen for the worker set above.
    _tnwChooseFastLoop(xform);
}

const char *_tnwTransformWorkerName(tnwTransformWorker worker)
{
// Expands to one comparison per entry of TNW_TRANSFORM_WORKERS, so a worker added to that list
// gets its name here without further edits.
#define TNW_WORKER_NAME(name) \
    if (worker == name)       \
        return #name;
    TNW_TRANSFORM_WORKERS(TNW_WORKER_NAME)
#undef TNW_WORKER_NAME
    return nullptr;
}

} // namespace tnw::detail
