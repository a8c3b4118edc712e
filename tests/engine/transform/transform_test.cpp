// Transform creation: intents, the creation messages, the pipeline each case
// builds, the combined shaper, 8-bit tables, automatic black point
// compensation, and known colorimetry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bradford_reference.h"
#include "error_recorder.h"
#include "errors.h"
#include "tables/grid_interp.h"
#include "icc_builder.h"
#include "tables/lut8.h"
#include "color/matrix.h"
#include "transform/pcs_stages.h"
#include "pixels/pixel_formats.h"
#include "transform/precalc.h"
#include "transform/shaper_pipeline.h"
#include "tintwell.h"
#include "transform/transform.h"
#include "transform/workers.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::ProfilePtr;
using xf::TransformPtr;

// Creation reports and returns under action 1, as the must-show asks.
class TransformTest : public EngineTest {
protected:
    // Being a fixture member, the scope is in force before the test body starts and lasts until
    // the fixture goes. Refused creations can therefore be checked as null pointers plus recorded
    // reports.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// Turns the transform's worker pointer into a name the tables below can hold as text. A worker
// without a name gives "?", because building a std::string from a null pointer is undefined
// behaviour.
std::string WorkerName(const tnwColorTransform *x)
{
    const char *n = _tnwTransformWorkerName(x->worker);
    return n ? n : "?";
}

// --- Intents -----------------------------------------------------------------

struct IntentCase {
    // One pair of intents, of which the test makes exactly one invalid, so a refusal can be pinned
    // on that value.
    int intent, proofIntent;
};

TEST_F(TransformTest, IntentsOutsideZeroToThreeAreRefusedBeforeAnything)
{
    // The same RGB profile and RGB format serve both sides, so spaces and formats agree and only
    // the intents are left to object to.
    ProfilePtr rgb(xf::SRGB());
    // The values sit just outside both ends of the range 0 to 3. In {4, 3} and {-1, 3} the proof
    // intent is valid and the intent is not; in {0, -1} and {0, 4} it is the other way round.
    for (IntentCase c : {IntentCase{4, 3}, IntentCase{-1, 3}, IntentCase{0, -1}, IntentCase{0, 4}}) {
        errors.Clear();
        TransformPtr x(tnwCreateTransformWithProof(rgb.get(), xf::kRGB8, rgb.get(), xf::kRGB8,
                                                   nullptr, c.intent, c.proofIntent, 0));
        EXPECT_EQ(x, nullptr) << c.intent << " " << c.proofIntent;
        EXPECT_TRUE(errors.Saw("tnwCreateTransform: intent mismatch")) << DescribeReports(errors);
        // A single report shows that creation stops at the intents. Text alone would not prove it,
        // since Saw also passes when other reports follow.
        EXPECT_EQ(errors.Count(), 1u);
    }
    // tnwCreateTransform passes proof intent 3, which is valid.
    errors.Clear();
    // Intent 3 is the upper end of the range, so this call also shows that the limit itself is
    // accepted for both intents.
    TransformPtr ok(tnwCreateTransform(rgb.get(), xf::kRGB8, rgb.get(), xf::kRGB8, 3, 0));
    EXPECT_NE(ok, nullptr) << DescribeReports(errors);
    EXPECT_EQ(ok->proofIntent, 3);
}

// --- Creation messages -----------------------------------------------------

// The profiles one creation case works on; each is built fresh.
struct Profiles {
    // Aggregate initialisation in the tables follows this order: input, output, proof. A nullptr
    // entry means that the argument is left out of the call, and the unique owners free the rest
    // at the end of each case.
    ProfilePtr input, output, proof;
};

// One creation with the reports it must make. A report does not imply failure: some rows expect
// messages and still a transform, which is why the outcome has its own field.
struct MessageCase {
    const char *name;
    // A function instead of ready profiles, so that nothing is built until the case runs and no
    // case sees a profile that another one changed.
    std::function<Profiles()> make;
    tnwPixelFormat inFormat, outFormat;
    int intent;
    uint32_t flags;
    // Reports that are not listed here are ignored by the order check, so a row names only the
    // texts it is about.
    std::vector<std::string> expected;  // report texts, in order
    bool created;
};

// These makers return raw pointers that the caller owns; the tables wrap each one in a ProfilePtr
// at once.
tnwProfile *RgbShaper() { return xf::SRGB(); }
tnwProfile *Cmyk() { return xf::SyntheticCMYK(); }
// The list names the tags to leave out. Without B2A0 to B2A2 the profile can still be read from
// device to PCS, but nothing can be rendered to it.
tnwProfile *CmykWithoutOutput() { return xf::SyntheticCMYK(xf::kV2, {"B2A0", "B2A1", "B2A2"}); }

// An RGB shaper profile without one of its tags.
tnwProfile *RgbShaperWithout(const char *tag)
{
    // The tag is compared with all six shaper tag names, so exactly one is skipped when it
    // matches. A name outside the six would leave the profile complete.
    tnwProfile *p = xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_XYZ);
    const char *xyz[3] = {"rXYZ", "gXYZ", "bXYZ"};
    const char *trc[3] = {"rTRC", "gTRC", "bTRC"};
    for (int i = 0; i < 3; i++) {
        if (std::string(xyz[i]) != tag) {
            // The colorant matrix holds X, Y, Z in its rows and the red, green, blue primaries in
            // its columns, so the tag of primary i takes column i.
            tnwXYZ c = {xf::kSRGBColorants[0][i], xf::kSRGBColorants[1][i],
                        xf::kSRGBColorants[2][i]};
            tnwAddTag(p, TNW_SIG(xyz[i]), &c);
        }
        if (std::string(trc[i]) != tag)
            xf::AddCurve(p, TNW_SIG(trc[i]), xf::Curve::kSRGB);
    }
    return p;
}

// An RGB input profile whose A2B0 has four inputs: does not fit RGB.
tnwProfile *RgbWithCmykSizedA2B()
{
    // The header promises three device channels while the table takes four. Only A2B0 is added, so
    // the case that uses this profile asks for intent 0, which reads that table.
    tnwProfile *p = xf::NewProfile(TNW_CLASS_INPUT, TNW_SPACE_RGB, TNW_SPACE_LAB);
    xf::AddLUT(p, TNW_SIG("A2B0"), xf::SyntheticA2B(3));
    return p;
}

const std::vector<MessageCase> &MessageCases()
{
    // Built once, on the first call; the lambdas only run inside the test. The last two rows take
    // the grid size to its extremes: one point leaves no cell to interpolate in, and 255 points
    // for four channels would be 255^4 = 4,228,250,625 nodes.
    static const std::vector<MessageCase> cases = {
        {"no input", [] { return Profiles{nullptr, ProfilePtr(RgbShaper()), nullptr}; },
         xf::kRGB8, xf::kRGB8, 0, 0, {"Input profile cannot be NULL!"}, false},
        {"link, wrong input space", [] { return Profiles{ProfilePtr(xf::RgbToCmykLink()), nullptr, nullptr}; },
         xf::kCMYK8, xf::kCMYK8, 0, 0, {"Device link is operating on wrong colorspace on input"}, false},
        {"link, wrong output space", [] { return Profiles{ProfilePtr(xf::RgbToCmykLink()), nullptr, nullptr}; },
         xf::kRGB8, xf::kRGB8, 0, 0, {"Device link is operating on wrong colorspace on output"}, false},
        {"link without A2B0",
         [] { return Profiles{ProfilePtr(xf::NewProfile(TNW_CLASS_LINK, TNW_SPACE_RGB, TNW_SPACE_CMYK)), nullptr, nullptr}; },
         xf::kRGB8, xf::kCMYK8, 0, 0, {"Noncompliant device-link profile"}, false},
        {"link with output and proof",
         [] { return Profiles{ProfilePtr(xf::RgbToCmykLink()), ProfilePtr(Cmyk()), ProfilePtr(Cmyk())}; },
         xf::kRGB8, xf::kCMYK8, 0, 0,
         {"Proofing not supported on device link transforms",
          "Output profile should be NULL, since this is a device-link transform"}, true},
        {"input space", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kCMYK8, xf::kCMYK8, 0, 0, {"Input profile is operating on wrong colorspace"}, false},
        {"no output", [] { return Profiles{ProfilePtr(RgbShaper()), nullptr, nullptr}; },
         xf::kRGB8, xf::kRGB8, 0, 0, {"Output profile cannot be NULL!"}, false},
        {"output space", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kRGB8, 0, 0, {"Output profile is operating on wrong colorspace"}, false},
        {"named output", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(xf::NamedColorProfile(2)), nullptr}; },
         xf::kRGB8, xf::kRGB8, 0, 0, {"Named color profiles are not supported as output"}, false},
        {"invalid PCS goes on",
         [] {
             ProfilePtr in(RgbShaper());
             // RGB is a device space and so no valid connection space. Creation reports it but
             // goes on, hence the row expects both a message and a transform.
             tnwSetProfilePCS(in.get(), TNW_SPACE_RGB);
             return Profiles{std::move(in), ProfilePtr(Cmyk()), nullptr};
         },
         xf::kRGB8, xf::kCMYK8, 1, 0, {"Invalid PCS"}, true},
        // A proof that cannot be rendered to (no B2A tables) gives neither a
        // proof grid nor a gamut grid, and has no pre0 or gamt tag either.
        {"proof without preview",
         [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), ProfilePtr(CmykWithoutOutput())}; },
         xf::kRGB8, xf::kCMYK8, 1, TNW_XF_SOFT_PROOF,
         {"Sorry, the proof profile has not previewing capabilities"}, true},
        {"proof without gamut check",
         [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), ProfilePtr(CmykWithoutOutput())}; },
         xf::kRGB8, xf::kCMYK8, 1, TNW_XF_GAMUT_CHECK | TNW_XF_NO_PRECALC,
         {"Sorry, the proof profile has not gamut checking capabilities"}, true},
        {"combined shaper, output curve missing",
         [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(RgbShaperWithout("bTRC")), nullptr}; },
         xf::kRGB8, xf::kRGB8, 1, 0, {"unable to smelt shaper-matrix, required tags missing"}, false},
        {"combined shaper, input colorant missing",
         [] { return Profiles{ProfilePtr(RgbShaperWithout("gXYZ")), ProfilePtr(RgbShaper()), nullptr}; },
         xf::kRGB8, xf::kRGB8, 1, 0, {"unable to smelt shaper-matrix, required tags missing"}, false},
        {"CMYK without LUTs as input",
         [] { return Profiles{ProfilePtr(xf::SyntheticCMYK(xf::kV2, {"A2B0", "A2B1", "A2B2"})), ProfilePtr(RgbShaper()), nullptr}; },
         xf::kCMYK8, xf::kRGB8, 1, 0, {"profile is unsuitable for input"}, false},
        {"A2B0 of the wrong channel count",
         [] { return Profiles{ProfilePtr(RgbWithCmykSizedA2B()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 0, 0, {"profile is unsuitable for input"}, false},
        {"CMYK without LUTs as output",
         [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(xf::SyntheticCMYK(xf::kV2, {"B2A0", "B2A1", "B2A2"})), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 1, 0, {"profile is unsuitable for output"}, false},
        {"grid of one point",
         [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 1, TNW_XF_GRID_SIZE(1), {"Cannot precalculate 3->4 channels transform!"}, false},
        {"grid beyond the size cap",
         [] { return Profiles{ProfilePtr(Cmyk()), ProfilePtr(RgbShaper()), nullptr}; },
         xf::kCMYK16, xf::kRGB16, 1, TNW_XF_GRID_SIZE(255), {"Grid of 255 points for 4 channels is too large"}, false},
    };
    return cases;
}

TEST_F(TransformTest, EveryCreationMessageAppearsAndFailuresLeaveNothing)
{
    for (const MessageCase &c : MessageCases()) {
        SCOPED_TRACE(c.name);
        // Declared before the transform, so it is destroyed after it. The transform keeps pointers
        // to profiles, and this order keeps them valid for its whole life.
        Profiles p = c.make();
        // Cleared after the profiles are built, so that only reports from the creation itself are
        // judged.
        errors.Clear();
        // The proof intent is fixed at the valid value 1, which keeps the intent check from
        // answering before the message under test.
        TransformPtr x(tnwCreateTransformWithProof(p.input.get(), c.inFormat, p.output.get(),
                                                   c.outFormat, p.proof.get(), c.intent, 1,
                                                   c.flags));
        EXPECT_EQ(x != nullptr, c.created) << DescribeReports(errors);
        // This loop only gives a readable failure for a missing text. Order and repetition are
        // left to the comparison further down.
        for (const std::string &text : c.expected)
            EXPECT_TRUE(errors.Saw(text)) << text << "\n" << DescribeReports(errors);
        // The creator's own messages, in order, and each once.
        std::vector<std::string> mine;
        // Walks the reports in the order they were made and keeps those that the case lists. A
        // text reported twice is pushed twice, so the result then differs from the expected list,
        // as it does when two texts swap places.
        for (const ErrorReport &r : errors.Reports())
            for (const std::string &text : c.expected)
                if (r.text == text)
                    mine.push_back(r.text);
        EXPECT_EQ(mine, c.expected) << DescribeReports(errors);
    }
}

TEST_F(TransformTest, DeviceLinkIgnoresOutputAndProofAndUsesItsOwnLUT)
{
    ProfilePtr link(xf::RgbToCmykLink());
    ProfilePtr cmyk(Cmyk());
    // Output and proof are passed on purpose. The link goes straight from device to device, so
    // both must be dropped, which the two null profile pointers below confirm.
    TransformPtr x(tnwCreateTransformWithProof(link.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16,
                                               cmyk.get(), 0, 1, 0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->outputProfile, nullptr);
    EXPECT_EQ(x->proofProfile, nullptr);
    EXPECT_EQ(x->entrySpace, TNW_SPACE_RGB);
    EXPECT_EQ(x->exitSpace, TNW_SPACE_CMYK);
    // All three phases stay at -1 because a link has no connection space between its ends.
    EXPECT_EQ(x->inputPhase, -1);
    EXPECT_EQ(x->outputPhase, -1);
    EXPECT_EQ(x->proofPhase, -1);
    EXPECT_EQ(x->deviceLinkLut->gridParams.routine, GridTetrahedral16);
    EXPECT_EQ(WorkerName(x.get()), "RunPrecalcCachedTransform");
    // C, M, Y = 1 - R, G, B on grid nodes.
    const uint16_t in[3] = {0, 32768, 65535};  // nodes 0, 8 and 16 of 17
    uint16_t out[4];
    // Each input lies on a grid node, so no interpolation error enters and the outputs can be
    // compared exactly. The middle channel gives 65535 - 32768 = 32767, and the link leaves black
    // at 0.
    tnwApplyTransform(x.get(), in, out, 1);
    EXPECT_EQ(out[0], 0xFFFF);
    EXPECT_EQ(out[1], 0xFFFF - 32768);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
}

// --- The pipeline of each case -------------------------------------------------

struct PipelineCase {
    // Describes which road a set of arguments must take: the worker that runs it and the two
    // conversion steps it plugs in.
    const char *name;
    std::function<Profiles()> make;
    tnwPixelFormat inFormat, outFormat;
    int intent;
    uint32_t flags;
    const char *worker;
    // Null means that the worker does not use the slot. Such rows compare against nullptr, so a
    // slot filled by mistake is noticed too.
    tnwConversionStep deviceToPcs, pcsToDevice;
    // Only true is checked, as the presence of a grid LUT. False makes no claim: the device link
    // row has it false although that transform owns a LUT.
    bool precalculated;
};

const std::vector<PipelineCase> &PipelineCases()
{
    // Two profiles that are both null give a null transform, whereas a missing input beside a real
    // output is refused in the message table. The CMYK rows differ mostly in flags, which shows
    // how one pair of profiles moves between the per-pixel, precalculated and cached workers.
    static const std::vector<PipelineCase> cases = {
        {"null flag", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 0, TNW_XF_NULL, "RunNullTransform", nullptr, nullptr, false},
        {"no profiles", [] { return Profiles{}; },
         xf::kRGB8, xf::kRGB16, 0, 0, "RunNullTransform", nullptr, nullptr, false},
        {"device link", [] { return Profiles{ProfilePtr(xf::RgbToCmykLink()), nullptr, nullptr}; },
         xf::kRGB8, xf::kCMYK8, 0, 0, "RunPrecalcCachedTransform", nullptr, nullptr, false},
        {"named, no output", [] { return Profiles{ProfilePtr(xf::NamedColorProfile(4)), nullptr, nullptr}; },
         TYPE_NAMED_COLOR_INDEX, xf::kRGB16, 0, 0, "RunNamedColorTransform", nullptr, nullptr, false},
        {"named with output", [] { return Profiles{ProfilePtr(xf::NamedColorProfile(4)), ProfilePtr(Cmyk()), nullptr}; },
         TYPE_NAMED_COLOR_INDEX, xf::kCMYK16, 1, 0, "RunPipelineTransform", NamedColorToPCS,
         PCSToDeviceByLUT, false},
        {"combined shaper", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(RgbShaper()), nullptr}; },
         xf::kRGB8, xf::kRGB8, 1, 0, "RunShaperTransform", nullptr, nullptr, false},
        {"no precalculation", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 1, TNW_XF_NO_PRECALC, "RunPipelineTransform", DeviceToPCSByShaper,
         PCSToDeviceByLUT, false},
        {"no precalculation, LUT in", [] { return Profiles{ProfilePtr(Cmyk()), ProfilePtr(RgbShaper()), nullptr}; },
         xf::kCMYK8, xf::kRGB8, 1, TNW_XF_NO_PRECALC, "RunPipelineTransform", DeviceToPCSByLUT,
         PCSToDeviceByShaper, false},
        {"precalculated", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 1, 0, "RunPrecalcCachedTransform", DeviceToPCSByShaper,
         PCSToDeviceByLUT, true},
        {"precalculated, no cache", [] { return Profiles{ProfilePtr(RgbShaper()), ProfilePtr(Cmyk()), nullptr}; },
         xf::kRGB8, xf::kCMYK8, 1, TNW_XF_NO_CACHE, "RunPrecalcTransform", DeviceToPCSByShaper,
         PCSToDeviceByLUT, true},
    };
    return cases;
}

TEST_F(TransformTest, EachCaseGetsItsWorkerAndSlots)
{
    for (const PipelineCase &c : PipelineCases()) {
        SCOPED_TRACE(c.name);
        Profiles p = c.make();
        // No row has a proof, so the plain entry point is enough. The profiles in p outlive the
        // transform here as well, since x is declared later.
        TransformPtr x(tnwCreateTransform(p.input.get(), c.inFormat, p.output.get(), c.outFormat,
                                          c.intent, c.flags));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        EXPECT_EQ(WorkerName(x.get()), c.worker);
        EXPECT_EQ(x->deviceToPcs, c.deviceToPcs);
        EXPECT_EQ(x->pcsToDevice, c.pcsToDevice);
        // Reader and writer are needed by every road, the null transform included, because formats
        // still have to be unpacked and packed.
        EXPECT_NE(x->reader, nullptr);
        EXPECT_NE(x->writer, nullptr);
        if (c.precalculated) {
            EXPECT_NE(x->deviceLinkLut, nullptr);
        }
        // Creation sets the flag itself when it settles on one of these roads. The combined shaper
        // row and the named row with an output pass flags 0 and must still end up with it, so code
        // that reads x->flags later sees no grid promised.
        if (std::string(c.worker) == "RunShaperTransform" || std::string(c.worker) == "RunPipelineTransform") {
            EXPECT_TRUE(x->flags & TNW_XF_NO_PRECALC);
        }
    }
}

TEST_F(TransformTest, NamedColourWithoutOutputGivesTheColorants)
{
    ProfilePtr named(xf::NamedColorProfile(4));
    TransformPtr x(tnwCreateTransform(named.get(), TYPE_NAMED_COLOR_INDEX, nullptr, xf::kRGB16, 0, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    // Without an output profile the result is the list's own device colorants, so the transform
    // leaves in the space it entered in.
    EXPECT_EQ(x->exitSpace, x->entrySpace);
    // A named colour pixel is a single word, the index into the list, so two words here make two
    // pixels and six output words.
    const uint16_t index[2] = {2, 3};
    uint16_t out[6];
    tnwApplyTransform(x.get(), index, out, 2);
    // The synthetic list stores index * 100, * 200 and * 300 in its three channels: index 2 gives
    // 200, 400, 600 and index 3 gives 300, 600, 900.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6),
              (std::vector<uint16_t>{200, 400, 600, 300, 600, 900}));
}

// With an output profile in another PCS, stage 1 converts every pixel's PCS.
// An out-of-range index keeps the previous pixel's PCS, so it must come out
// as the previous pixel did, not as that PCS converted a second time.
TEST_F(TransformTest, NamedColourOutOfRangeRepeatsThePreviousPixelThroughTheStages)
{
    // With 30 colours, index 20 is valid and 99 is not. The Lab list against an XYZ output forces
    // a conversion between the two spaces.
    ProfilePtr named(xf::NamedColorProfile(30));  // PCS Lab
    ProfilePtr srgb(RgbShaper());                  // PCS XYZ
    TransformPtr x(tnwCreateTransform(named.get(), TYPE_NAMED_COLOR_INDEX, srgb.get(), xf::kRGB16,
                                      1, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    // Without a first stage there would be nothing to apply twice, and the comparison below would
    // pass without testing anything.
    ASSERT_NE(x->stage1, nullptr);
    // Two bad indices in a row matter: a PCS value converted in place would drift once for the
    // second pixel and again for the third.
    const uint16_t index[3] = {20, 99, 99};
    uint16_t out[9];
    tnwApplyTransform(x.get(), index, out, 3);
    EXPECT_TRUE(errors.Saw("Color 99 out of range")) << DescribeReports(errors);
    const std::vector<uint16_t> first(out, out + 3);
    EXPECT_EQ(std::vector<uint16_t>(out + 3, out + 6), first);
    EXPECT_EQ(std::vector<uint16_t>(out + 6, out + 9), first);
}

// Two RGB shaper profiles, relative, no flags, no proof: the combined shaper.
// Each exception below gets a precalculated LUT instead.
TEST_F(TransformTest, CombinedShaperOnlyWithoutBpcAbsoluteOrProof)
{
    // The curves of the two profiles differ, so the plain case is a real conversion and not a
    // shortcut for equal profiles.
    ProfilePtr a(RgbShaper());
    ProfilePtr b(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22));
    ProfilePtr proof(RgbShaper());
    struct Case {
        const char *name;
        int intent;
        uint32_t flags;
        tnwProfile *proof;
        const char *worker;
    };
    // Each row after the first changes one thing against "plain". The last one passes a proof
    // profile with no proofing flag, and its mere presence is enough to lose the combined shaper.
    const Case cases[] = {
        {"plain", 1, 0, nullptr, "RunShaperTransform"},
        {"bpc", 1, TNW_XF_BPC, nullptr, "RunPrecalcCachedTransform"},
        {"absolute", 3, 0, nullptr, "RunPrecalcCachedTransform"},
        {"proof without flags", 1, 0, proof.get(), "RunPrecalcCachedTransform"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TransformPtr x(tnwCreateTransformWithProof(a.get(), xf::kRGB8, b.get(), xf::kRGB8, c.proof,
                                                   c.intent, 1, c.flags));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        EXPECT_EQ(WorkerName(x.get()), c.worker);
        // A proof profile without proofing flags builds no proof stage.
        EXPECT_EQ(x->previewLut, nullptr);
        // Together with the null preview this shows that the proof changes the road taken but adds
        // no work of its own.
        EXPECT_EQ(x->stage2, nullptr);
    }
}

// A proof that no grid can be built for (it has no B2A tables) falls back on
// its own pre0 and gamt tags, when they have the shapes of their roles.
TEST_F(TransformTest, ProofTagsServeWhenNoGridCanBeBuilt)
{
    // The proof below lacks B2A tables, so no preview or gamut grid can be computed from it. Its
    // own tags are then the only source left.
    ProfilePtr rgb(RgbShaper());
    ProfilePtr cmyk(Cmyk());
    ProfilePtr proof(CmykWithoutOutput());
    // A preview goes from PCS to PCS, so its table needs three inputs and three outputs. Two
    // points per axis are enough because copying is linear.
    xf::AddLUT(proof.get(), TNW_SIG("pre0"), xf::GridLUT(2, 3, 3, [](const uint16_t in[], uint16_t out[]) {
                   std::memcpy(out, in, 3 * sizeof(uint16_t));
               }));
    // Flags colours lighter than about L* 50 (33 points keep the step sharp).
    xf::AddLUT(proof.get(), TNW_SIG("gamt"), xf::GridLUT(33, 3, 1, [](const uint16_t in[], uint16_t out[]) {
                   // With 33 points the nodes are 2048 codes apart. Node 16 lies at about 0x8000
                   // and gives 0, node 17 gives 0xFFFF, so the whole transition falls within one
                   // cell.
                   out[0] = in[0] > 0x8000 ? 0xFFFF : 0;
               }));
    // Small values that differ by channel make the alarm easy to recognise: 1, 2, 3 widen by 257
    // to 257, 514, 771 in the output words.
    tnwSetAlarmColor(1, 2, 3);
    TransformPtr x(tnwCreateTransformWithProof(rgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, proof.get(), 1,
                                               1, TNW_XF_SOFT_PROOF | TNW_XF_GAMUT_CHECK | TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    EXPECT_NE(x->previewLut, nullptr);
    EXPECT_NE(x->gamutLut, nullptr);
    EXPECT_EQ(x->proofProfile, proof.get());
    EXPECT_EQ(x->proofPhase, TNW_PHASE_LAB);
    // Two pixels, one on each side of the threshold: white at L* 100 and a gray of 0x1000, about
    // 6% of full scale, whose L* is only about 5.
    const uint16_t in[6] = {0xFFFF, 0xFFFF, 0xFFFF, 0x1000, 0x1000, 0x1000};
    uint16_t out[8];
    tnwApplyTransform(x.get(), in, out, 2);
    // Stage 1 takes sRGB white to Lab L* 100, which the gamt tag flags: the
    // alarm colour in C, M, Y and no black.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{257, 514, 771, 0}));
    EXPECT_NE(out[4], 257);  // dark gray is in gamut
    // The alarm colour is set without naming a transform, so it outlives this one. Setting it
    // again keeps 1, 2, 3 from reaching later tests in the same process.
    tnwSetAlarmColor(0x8F, 0x8F, 0x8F);

    // A pre0 of the wrong shape is no preview: the proof is dropped.
    ProfilePtr odd(CmykWithoutOutput());
    // Four outputs cannot be a preview, which must return three PCS channels. The values do not
    // matter here, only the shape.
    xf::AddLUT(odd.get(), TNW_SIG("pre0"), xf::GridLUT(2, 3, 4, [](const uint16_t[], uint16_t values[]) { values[0] = 0; }));
    errors.Clear();
    TransformPtr y(tnwCreateTransformWithProof(rgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, odd.get(), 1, 1,
                                               TNW_XF_SOFT_PROOF));
    // Dropping the proof is not a failure: the caller gets a transform without proofing, plus the
    // report.
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(errors.Saw("Sorry, the proof profile has not previewing capabilities")) << DescribeReports(errors);
    EXPECT_EQ(y->proofProfile, nullptr);
    EXPECT_EQ(y->previewLut, nullptr);
}

// Under soft proofing the output side reads the table of the proof intent,
// also when the proof is dropped for want of a preview.
TEST_F(TransformTest, SoftProofReadsTheOutputTableOfTheProofIntent)
{
    ProfilePtr rgb(RgbShaper());
    // B2A1 is left out here and then added by hand as a table that ignores its input, so its use
    // can be recognised in the output.
    ProfilePtr cmyk(xf::SyntheticCMYK(xf::kV2, {"B2A1"}));
    xf::AddLUT(cmyk.get(), TNW_SIG("B2A1"), xf::GridLUT(2, 3, 4, [](const uint16_t[], uint16_t out[]) {
                   for (int c = 0; c < 4; c++)
                       out[c] = uint16_t(1000 * (c + 1));
               }));
    ProfilePtr proof(CmykWithoutOutput());
    const std::vector<uint16_t> marker = {1000, 2000, 3000, 4000};
    for (int proofIntent : {0, 1}) {
        SCOPED_TRACE(proofIntent);
        errors.Clear();
        // The intent stays at 0 in both rounds. If the output side followed it, B2A0 would be read
        // each time, so only the proof intent can lead to B2A1. Working per pixel avoids any
        // rounding by a precalculated grid.
        TransformPtr x(tnwCreateTransformWithProof(rgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16,
                                                   proof.get(), 0, proofIntent,
                                                   TNW_XF_SOFT_PROOF | TNW_XF_NO_PRECALC));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        EXPECT_TRUE(errors.Saw("Sorry, the proof profile has not previewing capabilities"));
        EXPECT_EQ(x->proofProfile, nullptr);
        const uint16_t gray[3] = {0x8000, 0x8000, 0x8000};
        uint16_t out[4];
        tnwApplyTransform(x.get(), gray, out, 1);
        // One line checks both directions: with proof intent 1 the output must be the marker, with
        // proof intent 0 it must be something else.
        EXPECT_EQ(std::vector<uint16_t>(out, out + 4) == marker, proofIntent == 1);
    }
}

// --- 8-bit tables and tetrahedral interpolation ------------------------------

TEST_F(TransformTest, EightBitTablesOnlyForThreeByteRgbOrCmyInput)
{
    ProfilePtr rgb(RgbShaper());
    ProfilePtr cmyk(Cmyk());
    ProfilePtr lab(xf::LabIdentity());
    struct Case {
        const char *name;
        tnwProfile *in;
        tnwPixelFormat inFormat;
        tnwGridInterpolator routine;
    };
    // The rows vary input space and sample size and expect a routine for each pair. Only RGB bytes
    // get the 8-bit routine, and Lab input is interpolated trilinearly at either size.
    const Case cases[] = {
        {"RGB bytes", rgb.get(), xf::kRGB8, GridTetrahedral8},
        {"RGB words", rgb.get(), xf::kRGB16, GridTetrahedral16},
        // Lab bytes arrive as b << 8: the tables would not equal the 16-bit path.
        {"Lab bytes", lab.get(), xf::kLab8, GridTrilinear16},
        {"Lab words", lab.get(), xf::kLab16, GridTrilinear16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes CMYK bytes, so an 8-bit output alone is shown not to bring the 8-bit
        // tables.
        TransformPtr x(tnwCreateTransform(c.in, c.inFormat, cmyk.get(), xf::kCMYK8, 1, 0));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        EXPECT_EQ(x->deviceLinkLut->gridParams.routine, c.routine);
    }
}

// --- Automatic black point compensation --------------------------------------

// The stage matrix of a transform is the identity exactly when no BPC scaling
// (nor absolute mapping) was set up.
bool HasScaling(const tnwColorTransform *x)
{
    // Compared with a tolerance because the matrix is held in fixed point. The answer covers any
    // scaling, so a case that expects none needs equal media whites at the absolute intent too.
    return !_tnwFixedMatrixIsIdentity(&x->stage1Matrix, 1e-5);
}

TEST_F(TransformTest, VersionFourGetsBpcAtPerceptualAndSaturationOnly)
{
    ProfilePtr rgb(RgbShaper());
    ProfilePtr v4(xf::SyntheticCMYK(xf::kV4));
    ProfilePtr v2(xf::SyntheticCMYK(xf::kV2));
    struct Case {
        const char *name;
        tnwProfile *output;
        int intent;
        uint32_t flags;
        bool scaled;
    };
    // The input profile is the same in every row, so the version of the output decides. A version
    // 4 output gets compensation unasked at intents 0 and 2, a version 2 output only with the
    // flag, and the absolute intent refuses even the flag.
    const Case cases[] = {
        {"v4 perceptual", v4.get(), 0, 0, true},
        {"v4 saturation", v4.get(), 2, 0, true},
        {"v4 relative", v4.get(), 1, 0, false},
        {"v4 absolute, even with the flag", v4.get(), 3, TNW_XF_BPC, false},
        {"v2 perceptual", v2.get(), 0, 0, false},
        {"v2 relative with the flag", v2.get(), 1, TNW_XF_BPC, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The per-pixel road is forced so that each row sets up its stages the same way, whatever
        // worker the flags would otherwise lead to.
        TransformPtr x(tnwCreateTransform(rgb.get(), xf::kRGB16, c.output, xf::kCMYK16, c.intent,
                                          c.flags | TNW_XF_NO_PRECALC));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        EXPECT_EQ(HasScaling(x.get()), c.scaled);
    }
}

TEST_F(TransformTest, BpcIsDroppedWhenBothBlackPointsAreEqual)
{
    // Two version 4 shaper profiles measure the same black (0, 0, 0).
    ProfilePtr a(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kSRGB, xf::kV4));
    // Version 4 at intent 0 is a combination that turns compensation on by itself, so it is the
    // equality of the black points that removes it here.
    ProfilePtr b(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22, xf::kV4));
    TransformPtr x(tnwCreateTransform(a.get(), xf::kRGB16, b.get(), xf::kRGB16, 0,
                                      TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    EXPECT_FALSE(HasScaling(x.get()));
    // Both shaper profiles connect through XYZ, so with an identity matrix no conversion is left
    // and the stage is omitted altogether.
    EXPECT_EQ(x->stage1, nullptr);
}

TEST_F(TransformTest, DeviceLinksNeverGetBpc)
{
    ProfilePtr link(xf::RgbToCmykLink());
    // Version 4 together with the perceptual intent would earn an ordinary profile compensation,
    // so the link is put into exactly that position.
    tnwSetICCVersion(link.get(), xf::kV4);
    TransformPtr plain(tnwCreateTransform(link.get(), xf::kRGB16, nullptr, xf::kCMYK16, 0, 0));
    TransformPtr bpc(tnwCreateTransform(link.get(), xf::kRGB16, nullptr, xf::kCMYK16, 0, TNW_XF_BPC));
    ASSERT_NE(plain, nullptr) << DescribeReports(errors);
    ASSERT_NE(bpc, nullptr);
    EXPECT_EQ(bpc->stage1, nullptr);
    // Black is where compensation shows most; the second pixel covers a colour from the middle of
    // the range.
    const uint16_t in[6] = {0, 0, 0, 1000, 20000, 40000};
    uint16_t a[8], b[8];
    tnwApplyTransform(plain.get(), in, a, 2);
    tnwApplyTransform(bpc.get(), in, b, 2);
    EXPECT_EQ(std::vector<uint16_t>(a, a + 8), std::vector<uint16_t>(b, b + 8));
}

// --- Known colorimetry ---------------------------------------------------------

// sRGB (IEC 61966-2-1) primaries through the published D65 matrix, Bradford
// adapted to D50 (cone matrix as published by Lam and by Lindbloom), then CIE
// Lab against D50. Computed here from the published numbers alone.
tnwLab ExpectedSrgbLab(double r, double g, double b)
{
    // The sRGB decoding curve: linear below 0.04045, a power of 2.4 with an offset above. An input
    // of 0.5 becomes about 0.214.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double rgb[3] = {lin(r), lin(g), lin(b)};
    const double m[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    double xyz[3];
    for (int i = 0; i < 3; i++)
        xyz[i] = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
    const double d50[3] = {0.9642, 1.0, 0.8249};
    // The first argument is the white the matrix was made for, the second the white to adapt to.
    // The D65 white therefore lands on D50, and white comes out as L* 100 with a* and b* near 0.
    const tnwXYZ adapted = tnwtest::BradfordAdapt({0.95047, 1.0, 1.08883}, {d50[0], d50[1], d50[2]},
                                                  {xyz[0], xyz[1], xyz[2]});
    const double out[3] = {adapted.X, adapted.Y, adapted.Z};
    // The two branches meet at 216 / 24389: the cube root there is 6 / 29, and the line gives (8 +
    // 16) / 116, the same 0.2069.
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(out[0] / d50[0]), fy = f(out[1] / d50[1]), fz = f(out[2] / d50[2]);
    return tnwLab{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The CIE 1976 colour difference, a plain Euclidean distance in Lab.
double DeltaE(const tnwLab &p, const tnwLab &q)
{
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

void ExpectSrgbColorimetry(tnwProfile *srgb, tnwProfile *lab, uint32_t flags)
{
    // Relative intent, so white must reach L* 100. Lab is written as doubles, which leaves out the
    // rounding that an integer writer would add.
    TransformPtr x(tnwCreateTransform(srgb, xf::kRGB16, lab, TNW_FORMAT_LAB_DOUBLE, 1, flags));
    ASSERT_NE(x, nullptr);
    // The three primaries stress the colorant matrix and the adaptation. White fixes the scale,
    // and mid gray, expected near L* 53.4, tests the curve.
    const double patches[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5, 0.5, 0.5}};
    for (const auto &p : patches) {
        const uint16_t in[3] = {xf::Word(p[0]), xf::Word(p[1]), xf::Word(p[2])};
        tnwLab got;
        tnwApplyTransform(x.get(), in, &got, 1);
        const tnwLab want = ExpectedSrgbLab(p[0], p[1], p[2]);
        // 0.5 dE: the D50 constants of the adapted colorants (0.96422 vs
        // 0.9642) and 16-bit encodings move results by about 0.1.
        EXPECT_LT(DeltaE(got, want), 0.5) << p[0] << " " << p[1] << " " << p[2] << ": got L "
                                          << got.L << " a " << got.a << " b " << got.b
                                          << ", want L " << want.L << " a " << want.a << " b "
                                          << want.b;
    }
}

TEST_F(TransformTest, SrgbPrimariesReachTheirPublishedLab)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr lab(xf::LabIdentity());
    // Run twice, through the grid and per pixel, against the same expected values, so an error
    // shared by both roads shows up as well.
    ExpectSrgbColorimetry(srgb.get(), lab.get(), 0);
    ExpectSrgbColorimetry(srgb.get(), lab.get(), TNW_XF_NO_PRECALC);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The same through the built-in sRGB profile.
TEST_F(TransformTest, BuiltInSrgbToLabMatchesPublishedValues)
{
    // The helper takes ordinary profile pointers, so the built-in profiles meet the same tolerance
    // as the ones assembled by the test code.
    ProfilePtr srgb(tnwCreateSRGBVirtualProfile());
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    ASSERT_NE(srgb, nullptr);
    ASSERT_NE(lab, nullptr);
    ExpectSrgbColorimetry(srgb.get(), lab.get(), 0);
    ExpectSrgbColorimetry(srgb.get(), lab.get(), TNW_XF_NO_PRECALC);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Precalculated against per-pixel -----------------------------------------

// The largest per-channel difference between a precalculated transform and
// the same without precalculation, over a 17^3 lattice of 16-bit inputs.
int MaxPrecalcDifference(tnwProfile *in, tnwPixelFormat inFormat, tnwProfile *out,
                         tnwPixelFormat outFormat, int intent, uint32_t flags)
{
    TransformPtr pre(tnwCreateTransform(in, inFormat, out, outFormat, intent, flags));
    // Adding the flag is the only difference between the two transforms, so any gap in their
    // output comes from interpolating in the grid.
    TransformPtr ref(tnwCreateTransform(in, inFormat, out, outFormat, intent, flags | TNW_XF_NO_PRECALC));
    if (!pre || !ref)
        return -1;
    // The channel count and sample size are taken from the format, so the same loop serves RGB and
    // CMYK, bytes and words.
    const int channels = int(tnwFormatChannels(outFormat));
    const int bytes = int(tnwFormatSample(outFormat));
    int worst = 0;
    for (int r = 0; r < 17; r++)
        for (int g = 0; g < 17; g++)
            for (int b = 0; b < 17; b++) {
                // Steps of 4095 run from 0 to 65520, and the bytes below step by 15 from 0 to 240.
                // Both lattices are built each time and the input format picks one.
                uint16_t w[3] = {uint16_t(r * 4095), uint16_t(g * 4095), uint16_t(b * 4095)};
                uint8_t bytes8[3] = {uint8_t(r * 15), uint8_t(g * 15), uint8_t(b * 15)};
                const void *src = tnwFormatSample(inFormat) == 1 ? static_cast<const void *>(bytes8) : w;
                // 32 bytes hold up to 16 channels of two bytes each, enough for any format used
                // here.
                uint8_t o1[32] = {}, o2[32] = {};
                tnwApplyTransform(pre.get(), src, o1, 1);
                tnwApplyTransform(ref.get(), src, o2, 1);
                for (int c = 0; c < channels; c++) {
                    // Words are put together low byte first, the layout of a little-endian
                    // machine; byte formats are read directly.
                    int v1 = bytes == 1 ? o1[c] : o1[2 * c] | (o1[2 * c + 1] << 8);
                    int v2 = bytes == 1 ? o2[c] : o2[2 * c] | (o2[2 * c + 1] << 8);
                    worst = std::max(worst, std::abs(v1 - v2));
                }
            }
    return worst;
}

TEST_F(TransformTest, PrecalculatedAgreesWithPerPixel)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr display(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22));
    ProfilePtr cmyk(Cmyk());
    // sRGB to a gamma 2.2 display: BPC forces the grid road (the black points
    // are equal, so nothing is scaled). The 33-point grid over two smooth
    // curves stays within 1 code at 8 bits and 0.25% of full scale at 16.
    EXPECT_LE(MaxPrecalcDifference(srgb.get(), xf::kRGB8, display.get(), xf::kRGB8, 1, TNW_XF_BPC), 1);
    // 160 of 65535 is 0.244% of full scale, just under the quarter percent allowed.
    EXPECT_LE(MaxPrecalcDifference(srgb.get(), xf::kRGB16, display.get(), xf::kRGB16, 1, TNW_XF_BPC), 160);
    // RGB to the synthetic CMYK: its inverse clips and takes a minimum, kinks
    // that a 33-point grid rounds off by up to 0.6% of full scale (4 codes
    // at 8 bits).
    EXPECT_LE(MaxPrecalcDifference(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, 1, 0), 400);
    EXPECT_LE(MaxPrecalcDifference(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, 1, 0), 4);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TransformTest, SrgbToSrgbIsTheIdentityWithinOneCode)
{
    ProfilePtr srgb(xf::SRGB());
    // Each set of flags selects another road: none gives the combined shaper, BPC the
    // precalculated grid, and BPC with no precalculation the per-pixel pipeline.
    for (uint32_t flags : {0u, uint32_t(TNW_XF_BPC), uint32_t(TNW_XF_NO_PRECALC | TNW_XF_BPC)}) {
        SCOPED_TRACE(flags);
        TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, srgb.get(), xf::kRGB8, 1, flags));
        ASSERT_NE(x, nullptr);
        int worst = 0;
        std::vector<uint8_t> in(256 * 3), out(256 * 3);
        for (int v = 0; v < 256; v++)
            for (int shift = 0; shift < 3; shift++) {
                for (int i = 0; i < 256; i++) {
                    in[3 * i] = uint8_t(v);
                    in[3 * i + 1] = uint8_t(i);
                    // Blue is a shifted copy of green, so the 768 rows of 256 pixels cross the
                    // cube along different diagonals without visiting all 16.7 million colours.
                    // For v = 10, i = 250 and shift 2 it is 270 & 255 = 14.
                    in[3 * i + 2] = uint8_t((i + v * shift) & 255);
                }
                tnwApplyTransform(x.get(), in.data(), out.data(), 256);
                for (size_t k = 0; k < in.size(); k++)
                    worst = std::max(worst, std::abs(int(in[k]) - int(out[k])));
            }
        EXPECT_LE(worst, 1);
    }
}

// --- The 8-bit path equals the 16-bit path ----------------------------------

// Every 8-bit RGB input against the same transform fed b * 257 in 16 bits,
// both writing 16-bit output, so the grid results are compared whole.
void ExpectEightBitEqualsSixteen(tnwProfile *in, tnwProfile *out, tnwPixelFormat out16,
                                 uint32_t flags)
{
    TransformPtr x8(tnwCreateTransform(in, xf::kRGB8, out, out16, 1, flags));
    TransformPtr x16(tnwCreateTransform(in, xf::kRGB16, out, out16, 1, flags));
    ASSERT_NE(x8, nullptr);
    ASSERT_NE(x16, nullptr);
    // Guards the purpose of the comparison: if the 8-bit routine were not chosen, the 16-bit path
    // would only be compared with itself.
    ASSERT_EQ(x8->deviceLinkLut->gridParams.routine, GridTetrahedral8);
    const int channels = int(tnwFormatChannels(out16));
    std::vector<uint8_t> row8(256 * 3);
    std::vector<uint16_t> row16(256 * 3);
    std::vector<uint16_t> o8(256 * channels), o16(256 * channels);
    long mismatches = 0;
    for (int r = 0; r < 256; r++)
        for (int g = 0; g < 256; g++) {
            for (int b = 0; b < 256; b++) {
                const uint8_t px[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                for (int c = 0; c < 3; c++) {
                    row8[3 * b + c] = px[c];
                    // Multiplying by 257 repeats the byte in both halves of the word, so 0x80
                    // becomes 0x8080 and 255 becomes 65535. That is the value an RGB byte stands
                    // for in 16 bits.
                    row16[3 * b + c] = uint16_t(px[c] * 257);
                }
            }
            tnwApplyTransform(x8.get(), row8.data(), o8.data(), 256);
            tnwApplyTransform(x16.get(), row16.data(), o16.data(), 256);
            // Whole rows are compared, so the count is of rows with at least one difference, out
            // of 65536, and not of pixels.
            if (o8 != o16)
                mismatches++;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(TransformTest, EightBitPathEqualsSixteenBitPathOnEveryInput)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(Cmyk());
    // A gamma unlike that of sRGB keeps the RGB to RGB grid from being a mere identity.
    ProfilePtr display(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma18));
    ExpectEightBitEqualsSixteen(srgb.get(), cmyk.get(), xf::kCMYK16, 0);
    // RGB to RGB on the grid road (BPC) without prelinearization curves.
    ExpectEightBitEqualsSixteen(srgb.get(), display.get(), xf::kRGB16, TNW_XF_BPC | TNW_XF_NO_PRELIN);
}

// With prelinearization curves, only the 8-bit LUT (whose curves are folded
// into its tables) is white-fixed: the 16-bit LUT keeps its curves and the fix
// passes it by.
TEST_F(TransformTest, PrelinearizedRgbOnlyTheEightBitLutIsWhiteFixed)
{
    ProfilePtr in(xf::RgbLutProfile(2.2));
    ProfilePtr out(xf::RgbLutProfile(1.0));
    TransformPtr x8(tnwCreateTransform(in.get(), xf::kRGB8, out.get(), xf::kRGB8, 1, 0));
    TransformPtr x16(tnwCreateTransform(in.get(), xf::kRGB16, out.get(), xf::kRGB16, 1, 0));
    ASSERT_NE(x8, nullptr);
    ASSERT_NE(x16, nullptr);
    // Folding the curves into the 8-bit tables removes the need to run them per pixel, so the flag
    // must be cleared; otherwise they would be applied twice. The 16-bit LUT has no such tables
    // and keeps the flag.
    EXPECT_FALSE(x8->deviceLinkLut->flags & TNW_LUT_CURVES_IN);
    EXPECT_TRUE(x16->deviceLinkLut->flags & TNW_LUT_CURVES_IN);

    // Spoil the white node of each and run the fix again, as creation does.
    for (tnwColorTransform *x : {x8.get(), x16.get()}) {
        tnwLUT *lut = x->deviceLinkLut;
        // The last node on all three axes. With 33 points and three outputs the packed strides are
        // 3, 99 and 3267, their sum 3369 times 32 is 107808, and the three words from there are
        // the last of the 107811 in the grid.
        const size_t white = size_t(lut->gridParams.strides[2] + lut->gridParams.strides[1] +
                                    lut->gridParams.strides[0]) * size_t(lut->gridPoints - 1);
        for (int c = 0; c < 3; c++)
            lut->grid[white + c] = 0x1234;
        // Success is returned for both LUTs, also where nothing was changed, so only the node
        // values below tell them apart.
        EXPECT_EQ(_tnwFixWhiteOnLUT(x), 1);
        const uint16_t expect = x == x8.get() ? 0xFFFF : 0x1234;
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(lut->grid[white + c], expect) << (x == x8.get() ? "8-bit" : "16-bit");
    }
}

// Node values alternating between 0 and 0xFFFF make the weighted sums of the
// tetrahedral kernel wrap in 32 bits; the 8-bit tables must still give the
// 16-bit routine's bits on every input.
TEST_F(TransformTest, EightBitPathEqualsSixteenBitPathOnExtremeGrids)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(Cmyk());
    // The grids are overwritten after creation, so the cache is off lest it return a result from
    // the old nodes. Without prelinearization both LUTs have plain grids, and 9 points keep them
    // small while still giving many cells.
    const uint32_t flags = TNW_XF_NO_CACHE | TNW_XF_GRID_SIZE(9) | TNW_XF_NO_PRELIN;
    TransformPtr x8(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK16, 1, flags));
    TransformPtr x16(tnwCreateTransform(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, 1, flags));
    ASSERT_NE(x8, nullptr);
    ASSERT_NE(x16, nullptr);
    for (tnwColorTransform *x : {x8.get(), x16.get()}) {
        tnwLUT *lut = x->deviceLinkLut;
        // The seed is set again for each transform, so both grids receive the same sequence.
        // Different nodes would make every comparison meaningless.
        uint32_t s = 12345;
        // gridBytes counts bytes and the nodes are 16-bit words, hence the half.
        for (size_t i = 0; i < lut->gridBytes / 2; i++) {
            // A linear congruential generator that wraps modulo 2^32. Bit 16 is taken because the
            // lowest bits of such a generator repeat after very few steps.
            s = s * 1103515245u + 12345u;
            lut->grid[i] = (s >> 16) & 1 ? 0xFFFF : 0;
        }
    }
    std::vector<uint8_t> row8(256 * 3);
    std::vector<uint16_t> row16(256 * 3), o8(256 * 4), o16(256 * 4);
    long mismatches = 0;
    for (int r = 0; r < 256; r++)
        for (int g = 0; g < 256; g++) {
            for (int b = 0; b < 256; b++) {
                const int px[3] = {r, g, b};
                for (int c = 0; c < 3; c++) {
                    row8[3 * b + c] = uint8_t(px[c]);
                    row16[3 * b + c] = uint16_t(px[c] * 257);
                }
            }
            // The nodes were replaced after the 8-bit tables had been built, so equality here also
            // relies on those tables holding no node values of their own.
            tnwApplyTransform(x8.get(), row8.data(), o8.data(), 256);
            tnwApplyTransform(x16.get(), row16.data(), o16.data(), 256);
            mismatches += o8 != o16;
        }
    EXPECT_EQ(mismatches, 0);
}

// --- Shaper pipelines ----------------------------------------------------------

struct ShaperDeleter {
    // unique_ptr calls this only for a non-null pointer, so a builder that refused leaves nothing
    // to destroy.
    void operator()(tnwShaperMatrix *s) const { tnwDestroyShaperMatrix(s); }
};
using ShaperPtr = std::unique_ptr<tnwShaperMatrix, ShaperDeleter>;

tnwProfile *LinearGray(uint32_t pcs)
{
    // Exponent 1.0 makes a straight line, so expected values follow from the PCS alone. The table
    // is freed here once the profile has been made, so it does not belong to the profile.
    tnwGammaTable *g = tnwNewGammaFromExponent(4096, 1.0);
    tnwProfile *p = xf::GrayProfile(pcs, g);
    tnwDestroyGamma(g);
    return p;
}

TEST_F(TransformTest, GrayShaperWithXyzPcsMapsWhiteToTheIlluminantAndBack)
{
    ProfilePtr gray(LinearGray(TNW_SPACE_XYZ));
    ShaperPtr in(tnwMakeDeviceToPcsShaper(gray.get()));
    ShaperPtr out(tnwMakePcsToDeviceShaper(gray.get()));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    const uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t xyz[3], back[3];
    tnwApplyShaperMatrix(in.get(), white, xyz);
    // D50 in XYZ 1.15 is (0x7B6B, 0x8000, 0x6996); a curve's full output
    // enters the matrix as 0xFFFF / 0x10000, one code short.
    EXPECT_NEAR(xyz[0], 0x7B6B, 2);
    EXPECT_NEAR(xyz[1], 0x8000, 2);
    EXPECT_NEAR(xyz[2], 0x6996, 2);
    // The way back starts from the measured XYZ and not from the ideal one, so the errors of both
    // directions add up. That is why 3 codes are allowed here against 2 above.
    tnwApplyShaperMatrix(out.get(), xyz, back);
    for (uint16_t v : back)
        EXPECT_NEAR(v, 0xFFFF, 3);
}

TEST_F(TransformTest, GrayShaperWithLabPcsReadsTheCurveAsLightness)
{
    ProfilePtr gray(LinearGray(TNW_SPACE_LAB));
    ShaperPtr in(tnwMakeDeviceToPcsShaper(gray.get()));
    ASSERT_NE(in, nullptr);
    // Gray g gives L* = 100 g / 65535 (linear kTRC), a* = b* = 0: the XYZ of
    // that L* (CIE: Y = ((L* + 16) / 116)^3 above L* 8) times D50.
    for (double lstar : {20.0, 50.0, 80.0}) {
        // For L* 50 the gray is about 0x8000 and y is (66 / 116)^3 = 0.1842, so the Y channel
        // should be close to 6035 of 32768.
        const uint16_t g = xf::Word(lstar / 100.0);
        const uint16_t in3[3] = {g, g, g};
        uint16_t xyz[3];
        tnwApplyShaperMatrix(in.get(), in3, xyz);
        const double y = std::pow((lstar + 16) / 116, 3);
        // 6 codes of 32768: the 4096-entry lightness curves and the fixed point.
        EXPECT_NEAR(xyz[1], y * 32768, 6) << lstar;
        EXPECT_NEAR(xyz[0], y * TNW_D50_X * 32768, 6) << lstar;
        EXPECT_NEAR(xyz[2], y * TNW_D50_Z * 32768, 6) << lstar;
    }
    // And back through the inverted lightness curves.
    ShaperPtr out(tnwMakePcsToDeviceShaper(gray.get()));
    ASSERT_NE(out, nullptr);
    // The XYZ of L* 50 worked out by hand, with Y = 0.18419 scaled by D50. The casts truncate, so
    // each word may be up to one code low.
    const uint16_t mid[3] = {uint16_t(0.18419 * TNW_D50_X * 32768), uint16_t(0.18419 * 32768),
                             uint16_t(0.18419 * TNW_D50_Z * 32768)};
    uint16_t g[3];
    tnwApplyShaperMatrix(out.get(), mid, g);
    // The lightness curve magnifies small errors: near L* 50 one code of Y moves the gray by about
    // 2.4 codes, which the tolerance has to cover along with the steps of the curve table.
    EXPECT_NEAR(g[1], 0x8000, 40);  // L* 50
}

TEST_F(TransformTest, ShaperBuildersRefuseMissingOrSingularTags)
{
    ProfilePtr noBlue(RgbShaperWithout("bXYZ"));
    // Wrapping the result in a temporary ShaperPtr frees the shaper at the end of the statement
    // should a builder return one after all.
    EXPECT_EQ(ShaperPtr(tnwMakeDeviceToPcsShaper(noBlue.get())), nullptr);
    EXPECT_EQ(ShaperPtr(tnwMakePcsToDeviceShaper(noBlue.get())), nullptr);

    // Equal red and green colorants: singular, so no output side.
    const double singular[3][3] = {{0.4, 0.4, 0.1}, {0.2, 0.2, 0.1}, {0.01, 0.01, 0.7}};
    ProfilePtr flat(xf::MatrixShaperRGB(singular, xf::Curve::kGamma22));
    // Going from device to PCS only multiplies by the matrix, so a singular one is acceptable
    // there. The opposite direction needs its inverse, which does not exist.
    EXPECT_NE(ShaperPtr(tnwMakeDeviceToPcsShaper(flat.get())), nullptr);
    EXPECT_EQ(ShaperPtr(tnwMakePcsToDeviceShaper(flat.get())), nullptr);

    // CMYK has no colorant tags.
    ProfilePtr cmyk(xf::SyntheticCMYK());
    EXPECT_EQ(ShaperPtr(tnwMakeDeviceToPcsShaper(cmyk.get())), nullptr);

    // Gray without kTRC.
    ProfilePtr gray(xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_GRAY, TNW_SPACE_LAB));
    // The new profile carries no curve tag, and without that curve neither direction can be built.
    EXPECT_EQ(ShaperPtr(tnwMakeDeviceToPcsShaper(gray.get())), nullptr);
    EXPECT_EQ(ShaperPtr(tnwMakePcsToDeviceShaper(gray.get())), nullptr);
}

TEST_F(TransformTest, GrayToGrayThroughShapersKeepsTheRamp)
{
    // The connection spaces differ on purpose: one profile's curve is linear in Y, the other's in
    // L*, so the expected ramp is the CIE lightness curve and not a straight line.
    ProfilePtr a(LinearGray(TNW_SPACE_XYZ));
    ProfilePtr b(LinearGray(TNW_SPACE_LAB));
    for (uint32_t flags : {0u, uint32_t(TNW_XF_NO_PRECALC)}) {
        TransformPtr x(tnwCreateTransform(a.get(), xf::kGray8, b.get(), xf::kGray8, 1, flags));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        // Both linear in their own PCS: XYZ Y in, L* out.
        for (int v : {0, 64, 128, 255}) {
            const uint8_t in = uint8_t(v);
            uint8_t out = 0;
            tnwApplyTransform(x.get(), &in, &out, 1);
            const double y = v / 255.0;
            // The upper branch is the cube root law, the lower one the straight part near black.
            // Input 128 has Y 0.502, which is L* 76.2 and an output near 194.
            const double lstar = y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27;
            EXPECT_NEAR(out, lstar / 100 * 255, 1.5) << v << " flags " << flags;
        }
    }
}

// --- Abstract profiles ---------------------------------------------------------

// An abstract Lab identity as a file would hold it: an mAB with identity B
// curves only, or a lut16 with ramps and a 2-point identity grid.
icc::Bytes AbstractIdentityBytes(uint32_t version, bool mab)
{
    return icc::LabIdentityTables("abst", version, mab);
}

tnwProfile *OpenBytes(const icc::Bytes &bytes) { return tnwOpenMemoryProfile(bytes.data(), uint32_t(bytes.size())); }

TEST_F(TransformTest, LabIdentitiesGiveTheirInputBack)
{
    struct Case {
        const char *name;
        std::function<tnwProfile *()> in, out;
    };
    const Case cases[] = {
        {"v4 abstract mAB", [] { return OpenBytes(AbstractIdentityBytes(0x04200000, true)); },
         [] { return tnwCreateLabIdentityProfile(nullptr); }},
        // The table type fixes the encoding, not the header.
        {"mAB under a v2 header", [] { return OpenBytes(AbstractIdentityBytes(0x02100000, true)); },
         [] { return tnwCreateLabIdentityProfile(nullptr); }},
        {"v2 abstract lut16", [] { return OpenBytes(AbstractIdentityBytes(0x02100000, false)); },
         [] { return tnwCreateLabIdentityProfile(nullptr); }},
        {"*Lab4 to *Lab4", [] { return tnwCreateLabIdentityProfileV4(nullptr); },
         [] { return tnwCreateLabIdentityProfileV4(nullptr); }},
    };
    // The relative intent: at the perceptual intent a version 4 profile gets
    // black point compensation, which is no identity.
    const int intent = TNW_RENDER_RELATIVE;
    // The per-pixel pipeline on L* 10 to 100. The precalculated 33-point
    // grid on L* up to 97: its top cell along L* spans v2 L* 97.2 to 100.4,
    // and a version 4 table clamps at L* 100 inside it.
    struct Run {
        // The flags choose the road and maxL the lightest sample that road is held to.
        uint32_t flags;
        double maxL;
    };
    for (Run run : {Run{TNW_XF_NO_PRECALC, 100}, Run{0, 97}}) {
        // Nine fixed levels plus the limit of the run. With nine steps each for a* and b* this
        // makes 10 * 81 = 810 pixels.
        std::vector<double> lightness = {10, 20, 30, 40, 50, 60, 70, 80, 90, run.maxL};
        std::vector<uint16_t> grid;
        for (double L : lightness)
            for (double a = -100; a <= 100; a += 25)
                for (double b = -100; b <= 100; b += 25) {
                    const tnwLab lab = {L, a, b};
                    uint16_t w[3];
                    // The encoded words serve both as the input and as the expected output, so
                    // rounding in the encoding itself cannot count as an error.
                    tnwEncodeLab(w, &lab);
                    grid.insert(grid.end(), w, w + 3);
                }
        const uint32_t n = uint32_t(grid.size() / 3);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ProfilePtr in(c.in()), out(c.out());
            ASSERT_NE(in, nullptr) << DescribeReports(errors);
            // Input and output share one format, so both ends use the same Lab encoding, whatever
            // encoding the profile tables use inside.
            TransformPtr x(tnwCreateTransform(in.get(), xf::kLab16, out.get(), xf::kLab16, intent, run.flags));
            ASSERT_NE(x, nullptr) << DescribeReports(errors);
            std::vector<uint16_t> got(grid.size());
            tnwApplyTransform(x.get(), grid.data(), got.data(), n);
            int worst = 0;
            for (size_t i = 0; i < grid.size(); i++)
                worst = std::max(worst, std::abs(int(got[i]) - int(grid[i])));
            EXPECT_LE(worst, 1) << "flags " << run.flags;
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TransformTest, SrgbThroughVersionFourAbstractIdentityComesBack)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr abstract(OpenBytes(AbstractIdentityBytes(0x04200000, true)));
    ASSERT_NE(abstract, nullptr) << DescribeReports(errors);
    // The same sRGB profile stands at both ends, so the chain as a whole should change nothing and
    // any error comes from the abstract step or from rounding.
    tnwProfile *chain[3] = {srgb.get(), abstract.get(), srgb.get()};
    TransformPtr x(tnwCreateMultiprofileTransform(chain, 3, xf::kRGB8, xf::kRGB8, 1, 0));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    std::vector<uint8_t> in;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
                in.insert(in.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    // Steps of 15 reach 255 but not 128, so mid gray is appended by hand, followed by white. The
    // pixel count becomes 18^3 + 2 = 5834.
    in.insert(in.end(), {128, 128, 128, 255, 255, 255});
    std::vector<uint8_t> out(in.size());
    tnwApplyTransform(x.get(), in.data(), out.data(), uint32_t(in.size() / 3));
    int worst = 0;
    for (size_t i = 0; i < in.size(); i++)
        worst = std::max(worst, std::abs(int(out[i]) - int(in[i])));
    EXPECT_LE(worst, 1);
    // Mid gray, which the misread input side took to 0.4933.
    const size_t gray = in.size() - 6;
    EXPECT_EQ(out[gray], 128);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Switching formats after the 8-bit tables ------------------------------

// 16-bit noise with the corners and the white, as 3-channel pixels.
std::vector<uint16_t> NoiseWords(size_t pixels, uint32_t seed)
{
    // Six random bytes make the three words of one pixel. The seed makes the noise repeatable, so
    // a failure can be reproduced.
    const std::vector<uint8_t> bytes = xf::NoiseBytes(pixels * 6, seed);
    std::vector<uint16_t> words(pixels * 3);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // Words such as 0x00FF, 0xFF01 and 0xFF80 are no byte times 257, so a transform that still
    // reduced its input to bytes would give itself away on them.
    const uint16_t corners[][3] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0}, {0x00FF, 0x00FF, 0x00FF},
                                   {0xFFFE, 0xFFFE, 0xFFFE}, {0xFF01, 0xFF80, 0xFFFF}};
    // The second condition stops before a pixel that would not fit. With two pixels there are 6
    // words, so k = 1 still passes with 5 < 6 and k = 2 fails with 8.
    for (size_t k = 0; k < std::size(corners) && 3 * k + 2 < words.size(); k++)
        for (int c = 0; c < 3; c++)
            words[3 * k + c] = corners[k][c];
    return words;
}

// A pair of profile makers with a 16-bit output format, so that comparisons see the full grid
// result and not one rounded to bytes.
struct SwitchCase {
    const char *name;
    std::function<tnwProfile *()> in, out;
    tnwPixelFormat out16;
    uint32_t flags;
};

// Every row has three-channel RGB input and lands on the grid road, which the tests need because
// they read deviceLinkLut directly.
const SwitchCase kSwitchCases[] = {
    {"sRGB to CMYK", [] { return xf::SRGB(); }, [] { return xf::SyntheticCMYK(); }, xf::kCMYK16, 0},
    // Prelinearization curves, folded into the 8-bit tables.
    {"RGB LUTs", [] { return xf::RgbLutProfile(2.2); }, [] { return xf::RgbLutProfile(1.0); }, xf::kRGB16, 0},
    {"sRGB to display, BPC", [] { return xf::SRGB(); },
     [] { return xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma18); }, xf::kRGB16, TNW_XF_BPC},
};

TEST_F(TransformTest, SwitchedFromBytesToWordsEqualsCreatedForWords)
{
    const std::vector<uint16_t> in = NoiseWords(20000, 11);
    const size_t n = in.size() / 3;
    for (const SwitchCase &c : kSwitchCases) {
        SCOPED_TRACE(c.name);
        ProfilePtr a(c.in()), b(c.out());
        // Created for bytes but already writing words, so only the input side changes in the
        // switch.
        TransformPtr switched(tnwCreateTransform(a.get(), xf::kRGB8, b.get(), c.out16, 1, c.flags));
        TransformPtr words(tnwCreateTransform(a.get(), xf::kRGB16, b.get(), c.out16, 1, c.flags));
        ASSERT_NE(switched, nullptr) << DescribeReports(errors);
        ASSERT_NE(words, nullptr);
        ASSERT_EQ(switched->deviceLinkLut->gridParams.routine, GridTetrahedral8);
        tnwSwitchPixelFormats(switched.get(), xf::kRGB16, c.out16);
        // The word routine has to come back along with the word reader, since the 8-bit tables
        // have entries for byte values only.
        EXPECT_EQ(switched->deviceLinkLut->gridParams.routine, GridTetrahedral16);
        // The tables must be gone and not merely unused, so that a later switch back has to build
        // them again.
        EXPECT_EQ(switched->deviceLinkLut->gridParams.grid8, nullptr);

        const int channels = int(tnwFormatChannels(c.out16));
        std::vector<uint16_t> got(n * channels), want(n * channels);
        tnwApplyTransform(switched.get(), in.data(), got.data(), uint32_t(n));
        tnwApplyTransform(words.get(), in.data(), want.data(), uint32_t(n));
        size_t differ = 0;
        int worst = 0;
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != want[i]) {
                differ++;
                worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
            }
        // Equality is exact because both transforms should now run the same routine over the same
        // grid. The worst difference is printed only to help with a failure.
        EXPECT_EQ(differ, 0u) << "worst " << worst;
    }
}

// Back to bytes, the tables come back and the results are those of a
// transform created for bytes; installing a word reader drops them too.
TEST_F(TransformTest, SwitchedBackToBytesRebuildsTheTables)
{
    const std::vector<uint8_t> in = xf::NoiseBytes(3 * 20000, 5);
    const size_t n = in.size() / 3;
    for (const SwitchCase &c : kSwitchCases) {
        SCOPED_TRACE(c.name);
        ProfilePtr a(c.in()), b(c.out());
        TransformPtr bytes(tnwCreateTransform(a.get(), xf::kRGB8, b.get(), c.out16, 1, c.flags));
        // Created exactly like the reference, so any difference at the end comes from the trip to
        // words and back.
        TransformPtr x(tnwCreateTransform(a.get(), xf::kRGB8, b.get(), c.out16, 1, c.flags));
        ASSERT_NE(bytes, nullptr) << DescribeReports(errors);
        ASSERT_NE(x, nullptr);
        // Sets the input side alone; the zero format and null pointer name no output side. It
        // reaches the LUT by another way than tnwSwitchPixelFormats, and both must keep routine
        // and reader matched.
        tnwInstallFormatters(x.get(), xf::kRGB16, _tnwSelectPixelReader(x.get(), xf::kRGB16), 0, nullptr);
        EXPECT_EQ(x->deviceLinkLut->gridParams.routine, GridTetrahedral16);
        tnwSwitchPixelFormats(x.get(), xf::kRGB8, c.out16);
        EXPECT_EQ(x->deviceLinkLut->gridParams.routine, GridTetrahedral8);
        // Comparing all flags covers the curve flag too. In the RGB LUTs row the curves have to be
        // folded into the tables again, or they would be lost or applied twice.
        EXPECT_EQ(x->deviceLinkLut->flags, bytes->deviceLinkLut->flags);

        const int channels = int(tnwFormatChannels(c.out16));
        std::vector<uint16_t> got(n * channels), want(n * channels);
        tnwApplyTransform(x.get(), in.data(), got.data(), uint32_t(n));
        tnwApplyTransform(bytes.get(), in.data(), want.data(), uint32_t(n));
        EXPECT_EQ(got, want);
    }
}

// A transform created for words gets the tables when switched to bytes, as
// creation would have given them; a device link keeps its 16-bit routine.
TEST_F(TransformTest, SwitchingToBytesFollowsWhatCreationWouldChoose)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr link(xf::RgbToCmykLink());
    TransformPtr words(tnwCreateTransform(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, 1, 0));
    // The link supplies its own LUT, whereas the first transform had its grid computed at
    // creation. That is the difference the expectations below rest on.
    TransformPtr viaLink(tnwCreateTransform(link.get(), xf::kRGB16, nullptr, xf::kCMYK16, 1, 0));
    ASSERT_NE(words, nullptr) << DescribeReports(errors);
    ASSERT_NE(viaLink, nullptr) << DescribeReports(errors);
    tnwSwitchPixelFormats(words.get(), xf::kRGB8, xf::kCMYK8);
    tnwSwitchPixelFormats(viaLink.get(), xf::kRGB8, xf::kCMYK8);
    EXPECT_EQ(words->deviceLinkLut->gridParams.routine, GridTetrahedral8);
    // The link still takes bytes, only through the 16-bit routine with the reader widening them,
    // so a missing 8-bit table is no error.
    EXPECT_EQ(viaLink->deviceLinkLut->gridParams.routine, GridTetrahedral16);
    EXPECT_EQ(viaLink->deviceLinkLut->gridParams.grid8, nullptr);
}

// --- tnwProfileSupportsIntent ------------------------------------------------

TEST_F(TransformTest, SupportsIntentByTagShaperOrLinkHeader)
{
    // The two names are the tags left out, so the answers below change exactly at intent 2 for
    // input and intent 1 for output.
    ProfilePtr cmyk(xf::SyntheticCMYK(xf::kV2, {"A2B2", "B2A1"}));
    ProfilePtr rgb(RgbShaper());
    ProfilePtr link(xf::RgbToCmykLink());
    // A link is judged by the one intent in its header, whatever the direction: 2 is then
    // supported as output and 0 is refused as input.
    tnwSetProfileIntent(link.get(), 2);
    EXPECT_EQ(tnwProfileSupportsIntent(cmyk.get(), 0, TNW_DIR_INPUT), 1);
    EXPECT_EQ(tnwProfileSupportsIntent(cmyk.get(), 2, TNW_DIR_INPUT), 0);
    EXPECT_EQ(tnwProfileSupportsIntent(cmyk.get(), 3, TNW_DIR_OUTPUT), 0);  // reads B2A1
    EXPECT_EQ(tnwProfileSupportsIntent(cmyk.get(), 2, TNW_DIR_OUTPUT), 1);
    EXPECT_EQ(tnwProfileSupportsIntent(cmyk.get(), 0, TNW_DIR_PREVIEW), 0);
    EXPECT_EQ(tnwProfileSupportsIntent(rgb.get(), 2, TNW_DIR_PREVIEW), 1);  // shaper tags
    EXPECT_EQ(tnwProfileSupportsIntent(link.get(), 2, TNW_DIR_OUTPUT), 1);
    EXPECT_EQ(tnwProfileSupportsIntent(link.get(), 0, TNW_DIR_INPUT), 0);
    // An unsupported intent is an ordinary answer and must not be reported. Only the invalid
    // direction that follows produces a message.
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(tnwProfileSupportsIntent(cmyk.get(), 0, 7), 0);
    EXPECT_TRUE(errors.Saw("Unexpected direction (7)"));
}

// --- Matrix-shaper profiles whose header disagrees with their tags ----------

// Shaper tags describe one gray or three RGB channels. A header claiming
// another space must not be converted with three channels and the rest
// ignored: the profile is as unsuitable as a LUT profile of the wrong shape.
icc::Bytes ShaperBytes(const char *space, bool rgbTags)
{
    icc::ProfileBuilder b;
    b.Class("mntr").Space(space).Pcs("XYZ ").Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    if (rgbTags) {
        // The three colorants add up to roughly 0.964, 1.000, 0.825, the D50 white, so with the
        // matching header this is a regular display profile.
        b.Tag("rXYZ", icc::XYZBody(0.4361, 0.2225, 0.0139))
            .Tag("gXYZ", icc::XYZBody(0.3851, 0.7169, 0.0971))
            .Tag("bXYZ", icc::XYZBody(0.1431, 0.0606, 0.7141))
            .Tag("rTRC", icc::GammaCurvBody(0x0233))
            .Tag("gTRC", icc::GammaCurvBody(0x0233))
            .Tag("bTRC", icc::GammaCurvBody(0x0233));
    } else {
        b.Tag("kTRC", icc::GammaCurvBody(0x0233));
    }
    return b.Build();
}

// The space is what the header claims and rgbTags what the tags describe; usable says whether the
// two agree.
struct MislabelledCase {
    const char *space;
    bool rgbTags;
    bool usable;
};

TEST_F(TransformTest, ShaperProfileIsUsedOnlyForTheSpaceItsTagsDescribe)
{
    // The count of channels alone is not enough: "Lab " and "CMY " have three like the RGB tags
    // and are refused all the same.
    const MislabelledCase cases[] = {
        {"RGB ", true, true}, {"GRAY", false, true}, {"CMYK", true, false}, {"8CLR", true, false},
        {"Lab ", true, false}, {"CMY ", true, false}, {"2CLR", false, false}, {"CMYK", false, false},
    };
    ProfilePtr lab(xf::LabIdentity());
    for (const MislabelledCase &c : cases) {
        SCOPED_TRACE(c.space);
        icc::ProfilePtr p = icc::Open(ShaperBytes(c.space, c.rgbTags));
        // Opening succeeds in every row, so the mismatch is left for transform creation to find.
        ASSERT_TRUE(p);
        // The format is built from the channel count of the claimed space. The profile then cannot
        // be refused for a format that disagrees with its header.
        const int n = tnwColorSpaceChannels(tnwGetProfileSpace(p.get()));
        const tnwPixelFormat device = TNW_FMT_CHANNELS(uint32_t(n)) | TNW_FMT_SAMPLE(2);
        // Both directions are tried because the shapers for them come from separate builders, each
        // with its own message.
        for (bool input : {true, false}) {
            errors.Clear();
            TransformPtr x(input ? tnwCreateTransform(p.get(), device, lab.get(), xf::kLab16, 1, 0)
                                 : tnwCreateTransform(lab.get(), xf::kLab16, p.get(), device, 1, 0));
            EXPECT_EQ(x != nullptr, c.usable) << (input ? "input" : "output") << DescribeReports(errors);
            if (!c.usable) {
                EXPECT_TRUE(errors.Saw(input ? "profile is unsuitable for input" : "profile is unsuitable for output"))
                    << DescribeReports(errors);
            }
        }
    }
}

// --- Media white tags that cannot be read ----------------------------------

// A gray display profile whose media white tag is `white` (the last tag);
// `cut` bytes are taken off the end of the file.
icc::Bytes GrayWithWhite(const icc::Bytes &white, size_t cut = 0)
{
    icc::ProfileBuilder b;
    // The white goes in last so that its data ends the file; taking bytes off the end then damages
    // this tag and leaves the curve whole.
    b.Class("mntr").Space("GRAY").Pcs("XYZ ").Tag("kTRC", icc::GammaCurvBody(0x0233)).Tag("wtpt", white);
    icc::Bytes bytes = b.Build();
    // With cut 0 nothing is erased. The count must not exceed the size of the file, or the
    // iterator would fall before its beginning.
    bytes.erase(bytes.end() - std::ptrdiff_t(cut), bytes.end());
    return bytes;
}

// A file and the report its white tag must cause. The same text is expected from the direct query
// and from a failed transform.
struct WhiteCase {
    const char *what;
    icc::Bytes bytes;
    std::string report;   // empty: the white is readable or absent
};

std::vector<WhiteCase> WhiteCases()
{
    char outside[64], tooSmall[64], badType[64];
    // The messages show the signature in hexadecimal, "wtpt" being 77747074. The cast makes the
    // argument match the %lx conversion on every platform.
    std::snprintf(outside, sizeof outside, "Tag '%lx' lies outside the profile", (unsigned long)TNW_SIG("wtpt"));
    std::snprintf(tooSmall, sizeof tooSmall, "Tag '%lx' is too small for 1 entries", (unsigned long)TNW_SIG("wtpt"));
    // This report names the type signature found inside the tag, not the tag's own name, hence
    // "text".
    std::snprintf(badType, sizeof badType, "Bad tag signature %lx found.", (unsigned long)TNW_SIG("text"));
    icc::ProfileBuilder none;
    none.Class("mntr").Space("GRAY").Pcs("XYZ ").Tag("kTRC", icc::GammaCurvBody(0x0233));
    // The readable case has to stay first, as another test takes it by index. The short tag holds
    // its type header and two of the three XYZ numbers, so not even one entry is complete.
    return {
        {"readable D65", GrayWithWhite(icc::XYZBody(0.9505, 1.0, 1.089)), ""},
        {"absent", none.Build(), ""},
        {"truncated file", GrayWithWhite(icc::XYZBody(0.9505, 1.0, 1.089), 6), outside},
        {"short tag", GrayWithWhite(icc::Writer().TypeHeader("XYZ ").S15(0.9505).S15(1.0).b), tooSmall},
        {"wrong type", GrayWithWhite(icc::TextBody("white")), badType},
    };
}

TEST_F(TransformTest, UnreadableMediaWhiteFailsAbsoluteTransformsOnly)
{
    ProfilePtr lab(xf::LabIdentity());
    for (const WhiteCase &c : WhiteCases()) {
        SCOPED_TRACE(c.what);
        icc::ProfilePtr gray = icc::Open(c.bytes);
        ASSERT_TRUE(gray);
        errors.Clear();
        // Opening says nothing and stands D50 in; asking for the white tells.
        tnwXYZ white;
        // An absent tag counts as success, since D50 is then the regular answer. Only a tag that
        // is there but cannot be read returns 0.
        EXPECT_EQ(tnwReadMediaWhitePoint(&white, gray.get()), c.report.empty() ? 1 : 0);
        if (!c.report.empty()) {
            EXPECT_EQ(errors.Last(), c.report);
            // Even on failure the caller's variable is filled with D50, so it does not stay
            // uninitialised.
            EXPECT_DOUBLE_EQ(white.X, TNW_D50_X);
            EXPECT_DOUBLE_EQ(white.Z, TNW_D50_Z);
        } else {
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        }
        for (int intent : {TNW_RENDER_PERCEPTUAL, TNW_RENDER_RELATIVE, TNW_RENDER_ABSOLUTE}) {
            for (bool input : {true, false}) {
                SCOPED_TRACE(std::to_string(intent) + (input ? " from" : " to"));
                errors.Clear();
                TransformPtr x(input ? tnwCreateTransform(gray.get(), xf::kGray16, lab.get(), xf::kLab16, intent, 0)
                                     : tnwCreateTransform(lab.get(), xf::kLab16, gray.get(), xf::kGray16, intent, 0));
                const bool fails = !c.report.empty() && intent == TNW_RENDER_ABSOLUTE;
                EXPECT_EQ(x == nullptr, fails) << DescribeReports(errors);
                if (fails) {
                    EXPECT_EQ(errors.Last(), c.report);
                } else {
                    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
                }
            }
        }
    }
}

// The readable D65 white is what absolute colorimetry uses: gray white
// leaves as D65 seen against D50, CIELAB (100, -2.38, -19.40) by the CIE
// formulas (0.3 allows the 16-bit encodings and s15.16 tag values).
TEST_F(TransformTest, ReadableMediaWhiteShowsInAbsoluteColorimetry)
{
    ProfilePtr lab(xf::LabIdentity());
    // Takes the first entry, the readable D65 white, so this line depends on the order in
    // WhiteCases.
    icc::ProfilePtr gray = icc::Open(WhiteCases()[0].bytes);
    // Worked out per pixel, since a grid would add its own interpolation error to the small
    // tolerance.
    TransformPtr x(tnwCreateTransform(gray.get(), xf::kGray16, lab.get(), xf::kLab16, TNW_RENDER_ABSOLUTE,
                                      TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr) << DescribeReports(errors);
    const uint16_t in = 0xFFFF;
    uint16_t out[3];
    tnwApplyTransform(x.get(), &in, out, 1);
    tnwLab got;
    tnwDecodeLab(&got, out);
    // Y is 1.0 for both whites, so L* stays at 100 and the whole shift appears in a* and b*.
    EXPECT_NEAR(got.L, 100.0, 0.3);
    EXPECT_NEAR(got.a, -2.38, 0.3);
    // From the Z values: 1.089 / 0.8249 = 1.320 has the cube root 1.097, and 200 * (1 - 1.097)
    // gives -19.40. The X values give a* in the same way, 500 * (0.99524 - 1) = -2.38.
    EXPECT_NEAR(got.b, -19.40, 0.3);
}

} // namespace
