// Transform creation when memory runs out for the combined shaper's tables:
// the creation fails with the usual report instead of a transform that
// would allocate (or quietly slow down) in its first call.
//
// The program replaces malloc to refuse exactly the tables' size while a
// refusal is armed; the sanitizer runtime owns malloc, so under it the test
// is skipped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "error_recorder.h"
#include "errors.h"
#include "tables/shaper_matrix.h"
#include "tintwell.h"
#include "xform_profiles.h"

using namespace tnw::detail;

#if defined(__SANITIZE_ADDRESS__)
#define TNW_TEST_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TNW_TEST_OWN_MALLOC 0
#endif
#endif
#ifndef TNW_TEST_OWN_MALLOC
#define TNW_TEST_OWN_MALLOC 1
#endif

namespace {

// The allocation size to refuse, 0 for none.
size_t gRefuse = 0;

struct RefuseScope {
    explicit RefuseScope(size_t bytes) { gRefuse = bytes; }
    ~RefuseScope() { gRefuse = 0; }
};

} // namespace

#if TNW_TEST_OWN_MALLOC
extern "C" void *__libc_malloc(size_t size) noexcept;

extern "C" void *malloc(size_t size) noexcept
{
    if (gRefuse != 0 && size == gRefuse)
        return nullptr;
    return __libc_malloc(size);
}
#endif

namespace {

using xf::ProfilePtr;
using xf::TransformPtr;

class TransformMemoryTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
    ProfilePtr srgb{tnwCreateSRGBVirtualProfile()};
    ProfilePtr display{xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22)};
};

TEST_F(TransformMemoryTest, ShaperTablesWithoutMemoryFailTheCreation)
{
    if (!TNW_TEST_OWN_MALLOC)
        GTEST_SKIP() << "malloc belongs to the sanitizer runtime";
    {
        RefuseScope refuse(sizeof(tnwShaperLookup));
        TransformPtr x(
            tnwCreateTransform(srgb.get(), xf::kRGB8, display.get(), xf::kRGB8, TNW_RENDER_PERCEPTUAL, 0));
        EXPECT_EQ(x, nullptr);
    }
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Last(), "tnwCreateTransform: malloc() failed");
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);

    // With memory the same creation succeeds, tables in place.
    errors.Clear();
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, display.get(), xf::kRGB8, TNW_RENDER_PERCEPTUAL, 0));
    ASSERT_NE(x, nullptr);
    EXPECT_NE(x->combinedShaper->lookup, nullptr);
    EXPECT_TRUE(errors.Empty());
}

} // namespace
