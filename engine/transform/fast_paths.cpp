// Specialised pixel loops: one instantiation per reader, evaluation and
// writer, chosen when the transform's worker or formats change.
#include "transform/fast_paths.h"

#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A loop is compiled as one body, its kernel, curve steps and lane helpers
// inlined into it: which of them the compiler would inline by itself shifts
// with the size of the whole file.
#if defined(__GNUC__) || defined(__clang__)
#define TNW_FLATTEN __attribute__((flatten))
#define TNW_NOINLINE __attribute__((noinline))
#else
#define TNW_FLATTEN
#define TNW_NOINLINE
#endif

#include "tables/curve_interp.h"
#include "tables/grid_interp.h"
#include "tables/lut8.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_readers.h"
#include "pixels/pixel_writers.h"
#include "tables/shaper_matrix.h"
#include "transform/workers.h"

namespace tnw::detail {

namespace {

bool gFastPaths = true;

constexpr size_t kChannelBytes = TNW_MAX_CHANNELS * sizeof(uint16_t);

// --- Pixels in --------------------------------------------------------------
// Each reads exactly what the reader of its name reads: Raw packs the stored
// samples (for the repeat test), Decode gives the 16-bit channels.

template <int N, bool Words> struct InSamples {
    static constexpr int kChannels = N;
    static constexpr bool kWords = Words;
    static constexpr size_t kBytes = Words ? 2 * N : N;
    static constexpr int kBits = Words ? 16 : 8;
    static constexpr tnwPixelReader kReader =
        Words ? (N == 3 ? ReadWords3 : ReadWords4) : (N == 3 ? ReadBytes3 : ReadBytes4);

    static uint16_t Sample(const uint8_t *p, int i)
    {
        return Words ? _tnwLoadWord(p + 2 * i) : _tnwByteToWord(p[i]);
    }
    static uint64_t Raw(const uint8_t *p)
    {
        uint64_t v = 0;
        for (int i = 0; i < N; i++)
            v |= uint64_t(Words ? _tnwLoadWord(p + 2 * i) : p[i]) << (kBits * i);
        return v;
    }
    static void Decode(const uint8_t *p, uint16_t in[])
    {
        for (int i = 0; i < N; i++)
            in[i] = Sample(p, i);
    }
    // The Raw form of a pixel that decodes to exactly these 16 channels;
    // false when no pixel does.
    static bool Encode(const uint16_t in[], uint64_t &raw)
    {
        raw = 0;
        for (int i = 0; i < TNW_MAX_CHANNELS; i++) {
            if (i >= N) {
                if (in[i] != 0)
                    return false;
            } else if (Words) {
                raw |= uint64_t(in[i]) << (kBits * i);
            } else {
                if (in[i] % 257 != 0)
                    return false;
                raw |= uint64_t(in[i] / 257) << (kBits * i);
            }
        }
        return true;
    }
};
using InBytes3 = InSamples<3, false>;
using InBytes4 = InSamples<4, false>;
using InWords3 = InSamples<3, true>;
using InWords4 = InSamples<4, true>;

// --- Pixels out -------------------------------------------------------------

template <int N> struct OutBytes {
    static constexpr int kChannels = N;
    static constexpr size_t kBytes = N;
    static void Store(const uint16_t out[], uint8_t *p)
    {
        for (int i = 0; i < N; i++)
            p[i] = _tnwWordToByte(out[i]);
    }
};
template <int N> struct OutWords {
    static constexpr int kChannels = N;
    static constexpr size_t kBytes = 2 * N;
    static void Store(const uint16_t out[], uint8_t *p)
    {
        for (int i = 0; i < N; i++)
            _tnwStoreWord(p + 2 * i, out[i]);
    }
};

template <class O> constexpr tnwPixelWriter kWriterOf = nullptr;
template <> constexpr tnwPixelWriter kWriterOf<OutBytes<3>> = WriteBytes3;
template <> constexpr tnwPixelWriter kWriterOf<OutBytes<4>> = WriteBytes4;
template <> constexpr tnwPixelWriter kWriterOf<OutWords<3>> = WriteWords3;
template <> constexpr tnwPixelWriter kWriterOf<OutWords<4>> = WriteWords4;

// --- Grid kernels -----------------------------------------------------------
// The shared kernels of GridTetrahedral8, GridTetrahedral16, GridTrilinear16
// and GridInterp4 with the output count fixed, so the channel loop unrolls,
// and the grid's geometry held for the call.

template <int N> struct Tetra8 {
    static constexpr int kInputs = 3;
    const tnwGrid8Tables *t;
    const uint16_t *grid;
    explicit Tetra8(const tnwLUT *lut) : t(lut->gridParams.grid8), grid(lut->grid) {}
    static bool Fits(const tnwLUT *lut)
    {
        return lut->gridParams.routine == GridTetrahedral8 && lut->gridParams.grid8;
    }
    void Eval(const uint16_t in[], uint16_t out[]) const { _tnwTetrahedral8<N>(in, out, grid, t, N); }
};

// The grid and strides of a 16-bit kernel of three inputs.
struct Grid3 {
    const uint16_t *grid;
    uint32_t domain;
    int32_t sx, sy, sz;
    explicit Grid3(const tnwLUT *lut)
        : grid(lut->grid), domain(lut->gridParams.domain), sx(lut->gridParams.strides[2]),
          sy(lut->gridParams.strides[1]), sz(lut->gridParams.strides[0])
    {
    }
};

template <int N> struct Tetra16 : Grid3 {
    static constexpr int kInputs = 3;
    explicit Tetra16(const tnwLUT *lut) : Grid3(lut) {}
    static bool Fits(const tnwLUT *lut) { return lut->gridParams.routine == GridTetrahedral16; }
    void Eval(const uint16_t in[], uint16_t out[]) const
    {
        _tnwTetrahedral16<N>(in, out, grid, domain, sx, sy, sz, N);
    }
};

template <int N> struct Trilinear16 : Grid3 {
    static constexpr int kInputs = 3;
    explicit Trilinear16(const tnwLUT *lut) : Grid3(lut) {}
    static bool Fits(const tnwLUT *lut) { return lut->gridParams.routine == GridTrilinear16; }
    // Called, not inlined: inside a loop with curve steps around it, the
    // inlined kernel costs more instructions per pixel than the call.
    TNW_NOINLINE void Eval(const uint16_t in[], uint16_t out[]) const
    {
        _tnwTrilinear16<N>(in, out, grid, domain, sx, sy, sz, N);
    }
};

template <int N> struct Interp4 {
    static constexpr int kInputs = 4;
    const uint16_t *grid;
    uint32_t domain;
    int32_t sk, sx, sy, sz;
    explicit Interp4(const tnwLUT *lut)
        : grid(lut->grid), domain(lut->gridParams.domain), sk(lut->gridParams.strides[3]),
          sx(lut->gridParams.strides[2]), sy(lut->gridParams.strides[1]), sz(lut->gridParams.strides[0])
    {
    }
    static bool Fits(const tnwLUT *lut) { return lut->gridParams.routine == GridInterp4; }
    void Eval(const uint16_t in[], uint16_t out[]) const
    {
        _tnwInterp4<N>(in, out, grid, domain, sk, sx, sy, sz, N);
    }
};

// A grid kernel with the LUT's input and output curve stages around it, as
// tnwApplyLUT runs them.
template <class G, bool kCurvesIn, bool kCurvesOut, int N> struct Framed {
    G g;
    const tnwLUT *lut;
    explicit Framed(const tnwLUT *l) : g(l), lut(l) {}
    static constexpr uint32_t kFlags =
        TNW_LUT_GRID | (kCurvesIn ? TNW_LUT_CURVES_IN : 0) | (kCurvesOut ? TNW_LUT_CURVES_OUT : 0);
    static bool Fits(const tnwLUT *l) { return l->flags == kFlags && l->inputs == G::kInputs && G::Fits(l); }
    void Eval(const uint16_t in[], uint16_t out[]) const
    {
        if constexpr (kCurvesIn) {
            uint16_t w[G::kInputs];
            for (int i = 0; i < G::kInputs; i++)
                w[i] = _tnwCurveStep16(in[i], lut->inCurves[i], lut->inParams.domain);
            g.Eval(w, out);
        } else {
            g.Eval(in, out);
        }
        if constexpr (kCurvesOut) {
            for (int i = 0; i < N; i++)
                out[i] = _tnwCurveStep16(out[i], lut->outCurves[i], lut->outParams.domain);
        }
    }
};

// --- Eight pixels at a time (AVX2) ------------------------------------------
// The same integer arithmetic in 32-bit lanes: sums and products wrap as in
// the scalar code, the truncating division by 0xFFFF and the rounding of the
// four-input blend are done exactly (see the notes at each step).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TNW_HAVE_AVX2 1
#define TNW_AVX2 __attribute__((target("avx2")))

bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

TNW_AVX2 inline __m256i Gather16(const uint16_t *base, __m256i index)
{
    return _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), index, 2);
}

// int32(s) / 0xFFFF truncated toward zero, for every 32-bit s: on the
// magnitude a <= 2^31, a / 0xFFFF = (a + (a >> 16) + 1) >> 16 exactly.
TNW_AVX2 inline __m256i DivFFFF(__m256i s)
{
    const __m256i sign = _mm256_srai_epi32(s, 31);
    const __m256i a = _mm256_abs_epi32(s);  // INT_MIN stays 2^31 read unsigned
    __m256i q = _mm256_add_epi32(_mm256_add_epi32(a, _mm256_srli_epi32(a, 16)), _mm256_set1_epi32(1));
    q = _mm256_srli_epi32(q, 16);
    return _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
}

// The compare-and-swap of _tnwSortPair: swap when r1 < r2.
TNW_AVX2 inline void SortPair(__m256i &r1, __m256i &o1, __m256i &r2, __m256i &o2)
{
    const __m256i swap = _mm256_cmpgt_epi32(r2, r1);  // fractions are below 2^16
    const __m256i nr1 = _mm256_blendv_epi8(r1, r2, swap), nr2 = _mm256_blendv_epi8(r2, r1, swap);
    const __m256i no1 = _mm256_blendv_epi8(o1, o2, swap), no2 = _mm256_blendv_epi8(o2, o1, swap);
    r1 = nr1;
    r2 = nr2;
    o1 = no1;
    o2 = no2;
}

struct PathLanes {
    __m256i a, b, c, r1, r2, r3;
};

TNW_AVX2 inline PathLanes PathOf(__m256i x1, __m256i y1, __m256i z1, __m256i rx, __m256i ry, __m256i rz)
{
    SortPair(rx, x1, ry, y1);
    SortPair(ry, y1, rz, z1);
    SortPair(rx, x1, ry, y1);
    const __m256i b = _mm256_add_epi32(x1, y1);
    return {x1, b, _mm256_add_epi32(b, z1), rx, ry, rz};
}

// Each output of the cells at `cell`: c0 + (S + 0x7FFF) / 0xFFFF, low 16 bits.
// A node's outputs are read two at a time; the last pair of three outputs
// overlaps, so no read passes the node.
template <int N>
TNW_AVX2 inline void TetraLanes(const uint16_t *grid, __m256i cell, const PathLanes &t, __m256i out[])
{
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    const __m256i corner[4] = {cell, _mm256_add_epi32(cell, t.a), _mm256_add_epi32(cell, t.b),
                               _mm256_add_epi32(cell, t.c)};
    for (int pair = 0; pair < (N + 1) / 2; pair++) {
        const int first = (2 * pair + 1 < N) ? 2 * pair : N - 2;
        __m256i lo[4], hi[4];
        for (int k = 0; k < 4; k++) {
            const __m256i g = Gather16(grid, _mm256_add_epi32(corner[k], _mm256_set1_epi32(first)));
            lo[k] = _mm256_and_si256(g, mask);
            hi[k] = _mm256_srli_epi32(g, 16);
        }
        for (int half = 0; half < 2; half++) {
            const int channel = first + half;
            if (channel < 2 * pair)
                continue;  // already done by the previous pair
            const __m256i *c = half ? hi : lo;
            __m256i s = _mm256_mullo_epi32(_mm256_sub_epi32(c[1], c[0]), t.r1);
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_sub_epi32(c[2], c[1]), t.r2));
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_sub_epi32(c[3], c[2]), t.r3));
            const __m256i q = DivFFFF(_mm256_add_epi32(s, _mm256_set1_epi32(0x7FFF)));
            out[channel] = _mm256_and_si256(_mm256_add_epi32(c[0], q), mask);
        }
    }
}

// Place of 16-bit inputs: X = m + (m + 0x7FFF) / 0xFFFF with m = v * domain
// below 2^24, so the quotient rule above holds.
struct AxisLanes {
    __m256i lower, upper, r;
};

TNW_AVX2 inline AxisLanes PlaceLanes(__m256i v, __m256i domain, int32_t stride)
{
    const __m256i m = _mm256_mullo_epi32(v, domain);
    const __m256i t = _mm256_add_epi32(m, _mm256_set1_epi32(0x7FFF));
    const __m256i q =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 16)), _mm256_set1_epi32(1)), 16);
    const __m256i x = _mm256_add_epi32(m, q);
    const __m256i s = _mm256_set1_epi32(stride);
    const __m256i last = _mm256_cmpeq_epi32(v, _mm256_set1_epi32(0xFFFF));
    return {_mm256_mullo_epi32(_mm256_srli_epi32(x, 16), s), _mm256_andnot_si256(last, s),
            _mm256_and_si256(x, _mm256_set1_epi32(0xFFFF))};
}

// One input's place from the packed 8-bit table: node index << 17, the
// upper step's presence in bit 16, the fraction below.
TNW_AVX2 inline AxisLanes PackedLanes(const uint32_t table[256], __m256i bytes, int32_t stride)
{
    const __m256i p = _mm256_i32gather_epi32(reinterpret_cast<const int *>(table), bytes, 4);
    const __m256i s = _mm256_set1_epi32(stride);
    const __m256i present = _mm256_srai_epi32(_mm256_slli_epi32(p, 15), 31);
    return {_mm256_mullo_epi32(_mm256_srli_epi32(p, 17), s), _mm256_and_si256(present, s),
            _mm256_and_si256(p, _mm256_set1_epi32(0xFFFF))};
}

template <int N> struct Tetra8Lanes {
    static constexpr int kInputs = 3;
    const tnwGrid8Tables *t;
    const uint16_t *grid;
    int32_t sx, sy, sz;
    explicit Tetra8Lanes(const tnwLUT *lut)
        : t(lut->gridParams.grid8), grid(lut->grid), sx(lut->gridParams.strides[2]),
          sy(lut->gridParams.strides[1]), sz(lut->gridParams.strides[0])
    {
    }
    TNW_AVX2 void Eval(const __m256i in[], __m256i out[]) const
    {
        const AxisLanes x = PackedLanes(t->packed[0], _mm256_srli_epi32(in[0], 8), sx);
        const AxisLanes y = PackedLanes(t->packed[1], _mm256_srli_epi32(in[1], 8), sy);
        const AxisLanes z = PackedLanes(t->packed[2], _mm256_srli_epi32(in[2], 8), sz);
        const __m256i cell = _mm256_add_epi32(_mm256_add_epi32(x.lower, y.lower), z.lower);
        TetraLanes<N>(grid, cell, PathOf(x.upper, y.upper, z.upper, x.r, y.r, z.r), out);
    }
};

template <int N> struct Tetra16Lanes {
    static constexpr int kInputs = 3;
    const uint16_t *grid;
    __m256i domain;
    int32_t sx, sy, sz;
    TNW_AVX2 explicit Tetra16Lanes(const tnwLUT *lut)
        : grid(lut->grid), domain(_mm256_set1_epi32(lut->gridParams.domain)), sx(lut->gridParams.strides[2]),
          sy(lut->gridParams.strides[1]), sz(lut->gridParams.strides[0])
    {
    }
    TNW_AVX2 void Eval(const __m256i in[], __m256i out[]) const
    {
        const AxisLanes x = PlaceLanes(in[0], domain, sx), y = PlaceLanes(in[1], domain, sy),
                        z = PlaceLanes(in[2], domain, sz);
        const __m256i cell = _mm256_add_epi32(_mm256_add_epi32(x.lower, y.lower), z.lower);
        TetraLanes<N>(grid, cell, PathOf(x.upper, y.upper, z.upper, x.r, y.r, z.r), out);
    }
};

template <int N> struct Interp4Lanes {
    static constexpr int kInputs = 4;
    const uint16_t *grid;
    __m256i domain;
    int32_t sk, sx, sy, sz;
    TNW_AVX2 explicit Interp4Lanes(const tnwLUT *lut)
        : grid(lut->grid), domain(_mm256_set1_epi32(lut->gridParams.domain)), sk(lut->gridParams.strides[3]),
          sx(lut->gridParams.strides[2]), sy(lut->gridParams.strides[1]), sz(lut->gridParams.strides[0])
    {
    }
    TNW_AVX2 void Eval(const __m256i in[], __m256i out[]) const
    {
        const AxisLanes k = PlaceLanes(in[0], domain, sk);
        const AxisLanes x = PlaceLanes(in[1], domain, sx), y = PlaceLanes(in[2], domain, sy),
                        z = PlaceLanes(in[3], domain, sz);
        const PathLanes path = PathOf(x.upper, y.upper, z.upper, x.r, y.r, z.r);
        const __m256i cell = _mm256_add_epi32(_mm256_add_epi32(k.lower, x.lower), _mm256_add_epi32(y.lower, z.lower));
        __m256i a[N], b[N];
        TetraLanes<N>(grid, cell, path, a);
        TetraLanes<N>(grid, _mm256_add_epi32(cell, k.upper), path, b);
        // _tnwLerpFixed: a + floor((r * (b - a) + 0x8000) / 2^16). With
        // P = r * |b - a| below 2^32: d >= 0 gives (P + 0x8000) >> 16,
        // d < 0 gives -((P + 0x7FFF) >> 16).
        for (int i = 0; i < N; i++) {
            const __m256i d = _mm256_sub_epi32(b[i], a[i]);
            const __m256i sign = _mm256_srai_epi32(d, 31);
            const __m256i p = _mm256_mullo_epi32(_mm256_abs_epi32(d), k.r);
            const __m256i add = _mm256_add_epi32(_mm256_set1_epi32(0x8000), sign);
            const __m256i u = _mm256_srli_epi32(_mm256_add_epi32(p, add), 16);
            const __m256i step = _mm256_sub_epi32(_mm256_xor_si256(u, sign), sign);
            out[i] = _mm256_and_si256(_mm256_add_epi32(a[i], step), _mm256_set1_epi32(0xFFFF));
        }
    }
};

// Eight pixels in, as the 16-bit channels of each lane. Three- and
// four-byte pixels are unpacked with shuffles, reading only the block.
template <class In>
TNW_AVX2 inline void LoadBlock(const uint8_t *src, __m256i in[])
{
    if constexpr (!In::kWords) {
        __m256i v;
        if constexpr (In::kChannels == 4) {
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        } else {
            // Pixels 0..3 from bytes 0..11, pixels 4..7 from bytes 12..23 (at
            // 4..15 of the upper half).
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8));
            v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        }
        for (int c = 0; c < In::kChannels; c++) {
            alignas(32) int8_t mask[32];
            for (int lane = 0; lane < 2; lane++)
                for (int p = 0; p < 4; p++) {
                    const int at = In::kChannels == 4 ? 4 * p + c : (lane ? 4 : 0) + 3 * p + c;
                    int8_t *d = mask + 16 * lane + 4 * p;
                    d[0] = int8_t(at);
                    d[1] = d[2] = d[3] = int8_t(-128);
                }
            const __m256i b = _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i *>(mask)));
            in[c] = _mm256_or_si256(b, _mm256_slli_epi32(b, 8));  // b * 257
        }
    } else {
        alignas(32) uint32_t lanes[In::kChannels][8];
        for (int p = 0; p < 8; p++) {
            uint16_t w[4];
            In::Decode(src + p * In::kBytes, w);
            for (int c = 0; c < In::kChannels; c++)
                lanes[c][p] = w[c];
        }
        for (int c = 0; c < In::kChannels; c++)
            in[c] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes[c]));
    }
}

// Eight pixels out; bytes are packed in the lanes and stored without
// touching anything past the block.
template <class Out>
TNW_AVX2 inline void StoreBlock(const __m256i out[], uint8_t *dst)
{
    constexpr int kOut = Out::kChannels;
    if constexpr (std::is_same_v<Out, OutBytes<3>> || std::is_same_v<Out, OutBytes<4>>) {
        __m256i packed = _mm256_setzero_si256();
        for (int c = 0; c < kOut; c++) {
            // _tnwWordToByte: (v * 65281 + 0x800000) >> 24, below 2^32.
            const __m256i b = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(out[c], _mm256_set1_epi32(65281)), _mm256_set1_epi32(0x800000)),
                24);
            packed = _mm256_or_si256(packed, _mm256_slli_epi32(b, 8 * c));
        }
        if constexpr (kOut == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), packed);
        } else {
            const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128,
                                                     0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
            const __m256i s = _mm256_shuffle_epi8(packed, squeeze);
            const __m128i lo = _mm256_castsi256_si128(s), hi = _mm256_extracti128_si256(s, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), lo);
            const int32_t loTail = _mm_extract_epi32(lo, 2);
            std::memcpy(dst + 8, &loTail, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 12), hi);
            const int32_t hiTail = _mm_extract_epi32(hi, 2);
            std::memcpy(dst + 20, &hiTail, 4);
        }
    } else {
        alignas(32) uint32_t lanes[kOut][8];
        for (int c = 0; c < kOut; c++)
            _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[c]), out[c]);
        for (int p = 0; p < 8; p++) {
            uint16_t o[4];
            for (int c = 0; c < kOut; c++)
                o[c] = uint16_t(lanes[c][p]);
            Out::Store(o, dst + p * Out::kBytes);
        }
    }
}

// Runs whole blocks of eight pixels while more than eight remain (the last
// pixels go to the scalar loop, which leaves the cache). A block equal
// throughout to the pixel before it repeats that pixel's output. Returns
// the pixels done.
template <class In, class Out, class L>
TNW_AVX2 uint32_t BlockLoop(const L &kernel, const uint8_t *&src, uint8_t *&dst, uint32_t count)
{
    constexpr int kIn = In::kChannels, kOut = Out::kChannels;
    __m256i prevIn[kIn], prevOut[kOut];
    for (int c = 0; c < kIn; c++)
        prevIn[c] = _mm256_set1_epi32(-1);  // no pixel: forces the first block
    for (int c = 0; c < kOut; c++)
        prevOut[c] = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);

    uint32_t done = 0;
    for (; count - done > 8; done += 8) {
        __m256i in[kIn], out[kOut];
        LoadBlock<In>(src, in);
        __m256i same = _mm256_set1_epi32(-1);
        for (int c = 0; c < kIn; c++)
            same = _mm256_and_si256(same, _mm256_cmpeq_epi32(in[c], prevIn[c]));
        if (_mm256_movemask_epi8(same) == -1) {
            for (int c = 0; c < kOut; c++)
                out[c] = prevOut[c];
        } else {
            kernel.Eval(in, out);
            for (int c = 0; c < kIn; c++)
                prevIn[c] = _mm256_permutevar8x32_epi32(in[c], last);
            for (int c = 0; c < kOut; c++)
                prevOut[c] = _mm256_permutevar8x32_epi32(out[c], last);
        }
        StoreBlock<Out>(out, dst);
        src += 8 * In::kBytes;
        dst += 8 * Out::kBytes;
    }
    return done;
}

template <class In, class Out, class L>
TNW_AVX2 TNW_FLATTEN uint32_t RunBlocks(const tnwLUT *lut, const uint8_t *&src, uint8_t *&dst, uint32_t count)
{
    const L lanes(lut);
    return BlockLoop<In, Out>(lanes, src, dst, count);
}

// Reading a block before writing it equals pixel-by-pixel order unless the
// output overtakes input not yet read.
template <class In, class Out>
bool BlocksAllowed(const uint8_t *src, const uint8_t *dst, uint32_t count)
{
    const uintptr_t s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t sEnd = s + uintptr_t(count) * In::kBytes, dEnd = d + uintptr_t(count) * Out::kBytes;
    if (dEnd <= s || sEnd <= d)
        return true;
    return d == s && Out::kBytes <= In::kBytes;
}
#endif

// --- The loop ---------------------------------------------------------------

// The eight-pixel form of a scalar kernel, where there is one.
template <class K> struct LanesOf {
    using type = void;
};
#if TNW_HAVE_AVX2
template <int N> struct LanesOf<Framed<Tetra8<N>, false, false, N>> {
    using type = Tetra8Lanes<N>;
};
template <int N> struct LanesOf<Framed<Tetra16<N>, false, false, N>> {
    using type = Tetra16Lanes<N>;
};
template <int N> struct LanesOf<Framed<Interp4<N>, false, false, N>> {
    using type = Interp4Lanes<N>;
};
#endif

template <class In, class Out, class K>
void PixelLoop(tnwColorTransform *xform, const K &kernel, const uint8_t *src, uint8_t *dst,
               uint32_t count, bool cached)
{
    uint16_t in[TNW_MAX_CHANNELS] = {};
    uint32_t i = 0;
    uint64_t stored;
    if (cached && In::Encode(xform->cacheIn, stored)) {
        uint8_t served[Out::kBytes];
        Out::Store(xform->cacheOut, served);
        for (; i < count && In::Raw(src) == stored; i++, src += In::kBytes, dst += Out::kBytes)
            std::memcpy(dst, served, Out::kBytes);
    }
    if (i == count)
        return;

#if TNW_HAVE_AVX2
    using Lanes = typename LanesOf<K>::type;
    if constexpr (!std::is_void_v<Lanes>) {
        if (HaveAvx2() && count - i > 8 && BlocksAllowed<In, Out>(src, dst, count - i))
            i += RunBlocks<In, Out, Lanes>(xform->deviceLinkLut, src, dst, count - i);
    }
#endif

    // Channels past the outputs keep the stored cache's values, as in the
    // general loop, which evaluates into the cache.
    uint16_t out[TNW_MAX_CHANNELS];
    std::memcpy(out, xform->cacheOut, kChannelBytes);
    uint64_t last = In::Raw(src);
    In::Decode(src, in);
    kernel.Eval(in, out);
    Out::Store(out, dst);
    for (i++, src += In::kBytes, dst += Out::kBytes; i < count; i++, src += In::kBytes, dst += Out::kBytes) {
        const uint64_t raw = In::Raw(src);
        if (raw != last) {
            last = raw;
            In::Decode(src, in);
            kernel.Eval(in, out);
        }
        Out::Store(out, dst);
    }
    if (cached) {
        std::memcpy(xform->cacheIn, in, kChannelBytes);
        std::memcpy(xform->cacheOut, out, kChannelBytes);
    }
}

template <class In, class Out, class K>
TNW_FLATTEN void RunLoop(tnwColorTransform *xform, const uint8_t *src, uint8_t *dst, uint32_t count, int cached)
{
    const K kernel(xform->deviceLinkLut);
    PixelLoop<In, Out, K>(xform, kernel, src, dst, count, cached != 0);
}

// The first row whose reader, writer and LUT fit wins.
struct PrecalcRow {
    tnwPixelReader reader;
    tnwPixelWriter writer;
    bool (*fits)(const tnwLUT *);
    tnwFastLoop loop;
};

template <class In, class Out, class K>
constexpr PrecalcRow Row()
{
    return {In::kReader, kWriterOf<Out>, &K::Fits, &RunLoop<In, Out, K>};
}

template <class In, class Out, template <int> class G>
constexpr PrecalcRow kFramedRows[4] = {
    Row<In, Out, Framed<G<Out::kChannels>, false, false, Out::kChannels>>(),
    Row<In, Out, Framed<G<Out::kChannels>, true, false, Out::kChannels>>(),
    Row<In, Out, Framed<G<Out::kChannels>, false, true, Out::kChannels>>(),
    Row<In, Out, Framed<G<Out::kChannels>, true, true, Out::kChannels>>(),
};

template <class In, template <int> class G>
constexpr const PrecalcRow *kRowsFor[4] = {kFramedRows<In, OutBytes<3>, G>, kFramedRows<In, OutBytes<4>, G>,
                                           kFramedRows<In, OutWords<3>, G>, kFramedRows<In, OutWords<4>, G>};

struct RowSet {
    const PrecalcRow *const *rows;  // four writers of four curve framings
};

const RowSet kPrecalcSets[] = {
    {kRowsFor<InBytes3, Tetra8>}, {kRowsFor<InBytes3, Tetra16>}, {kRowsFor<InWords3, Tetra16>},
    {kRowsFor<InBytes3, Trilinear16>}, {kRowsFor<InWords3, Trilinear16>},
    {kRowsFor<InBytes4, Interp4>}, {kRowsFor<InWords4, Interp4>},
};

tnwFastLoop ChoosePrecalcLoop(const tnwColorTransform *xform)
{
    const tnwLUT *lut = xform->deviceLinkLut;
    if (!lut || !lut->grid)
        return nullptr;
    for (const RowSet &set : kPrecalcSets)
        for (int w = 0; w < 4; w++)
            for (int f = 0; f < 4; f++) {
                const PrecalcRow &row = set.rows[w][f];
                if (row.reader == xform->reader && row.writer == xform->writer &&
                    uint32_t(lut->outputs) == tnwFormatChannels(xform->outputFormat) && row.fits(lut))
                    return row.loop;
            }
    return nullptr;
}

// --- The combined shaper ----------------------------------------------------

inline int32_t ClampWord(int32_t v)
{
    return v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
}

// _tnwFixedToWord, wrapping.
inline int32_t FixedToWord(int32_t y)
{
    return int32_t(uint32_t(y) - uint32_t(int32_t(uint32_t(y) + 0x7FFFu) >> 16));
}

// tnwApplyShaperMatrix of the combined form, with its input step looked up
// for bytes and its output step looked up for every clamped matrix result.
template <bool kBytes, bool kInputCurves, bool kMatrix> struct ShaperKernel {
    const tnwShaperMatrix *s;
    const tnwShaperLookup *t;
    void Eval(const uint16_t in[], uint16_t out[]) const
    {
        if constexpr (kBytes && kMatrix) {
            // The nine products come from the table; their sum is the same.
            const uint64_t *p0 = t->product8[0][in[0] >> 8], *p1 = t->product8[1][in[1] >> 8],
                           *p2 = t->product8[2][in[2] >> 8];
            for (int i = 0; i < 3; i++) {
                const int32_t y = int32_t(uint32_t((p0[i] + p1[i] + p2[i] + 0x8000u) >> 16));
                out[i] = t->output[i][ClampWord(FixedToWord(y))];
            }
            return;
        }
        int64_t x[3];
        for (int i = 0; i < 3; i++) {
            if constexpr (kBytes)
                x[i] = t->input8[i][in[i] >> 8];
            else if constexpr (kInputCurves)
                x[i] = _tnwCurveStepFixed(in[i], s->curves2[i], s->params2.domain);
            else
                x[i] = _tnwWrapFixedDomain(in[i]);
        }
        for (int i = 0; i < 3; i++) {
            int32_t y;
            if constexpr (kMatrix) {
                // _tnwFixedMatrixApply: the sum modulo 2^64, bits 16..47 kept.
                const tnwFixedTriple &m = s->matrix.v[i];
                uint64_t sum = uint64_t(m.n[0] * x[0]) + uint64_t(m.n[1] * x[1]) + uint64_t(m.n[2] * x[2]) +
                               0x8000u;
                y = int32_t(uint32_t(sum >> 16));
            } else {
                y = int32_t(x[i]);
            }
            out[i] = t->output[i][ClampWord(FixedToWord(y))];
        }
    }
};

// The shaper worker keeps no cache.
template <class In, class Out, bool kBytes, bool kInputCurves, bool kMatrix>
void RunShaperLoop(tnwColorTransform *xform, const uint8_t *src, uint8_t *dst, uint32_t count, int)
{
    const ShaperKernel<kBytes, kInputCurves, kMatrix> kernel{xform->combinedShaper, xform->combinedShaper->lookup};
    PixelLoop<In, Out>(xform, kernel, src, dst, count, false);
}

template <class In, class Out>
tnwFastLoop PickShaper(uint32_t flags)
{
    constexpr bool kBytes = In::kBytes == 3;
    const bool curves = (flags & TNW_SHAPER_HAS_INPUT_CURVES) != 0;
    const bool matrix = (flags & TNW_SHAPER_HAS_MATRIX) != 0;
    if (curves)
        return matrix ? RunShaperLoop<In, Out, kBytes, true, true> : RunShaperLoop<In, Out, kBytes, true, false>;
    return matrix ? RunShaperLoop<In, Out, kBytes, false, true> : RunShaperLoop<In, Out, kBytes, false, false>;
}

// The lookup is built with the combined shaper at creation.
tnwFastLoop PickShaperLoop(const tnwColorTransform *xform)
{
    const tnwShaperMatrix *shaper = xform->combinedShaper;
    if (!shaper || !shaper->lookup ||
        (shaper->flags & (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT)) != (TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT))
        return nullptr;
    const uint32_t flags = shaper->flags;
    if (xform->reader == ReadBytes3 && xform->writer == WriteBytes3)
        return PickShaper<InBytes3, OutBytes<3>>(flags);
    if (xform->reader == ReadBytes3 && xform->writer == WriteWords3)
        return PickShaper<InBytes3, OutWords<3>>(flags);
    if (xform->reader == ReadWords3 && xform->writer == WriteWords3)
        return PickShaper<InWords3, OutWords<3>>(flags);
    if (xform->reader == ReadWords3 && xform->writer == WriteBytes3)
        return PickShaper<InWords3, OutBytes<3>>(flags);
    return nullptr;
}

} // namespace

int _tnwSetFastPaths(int enabled)
{
    const int previous = gFastPaths ? 1 : 0;
    gFastPaths = enabled != 0;
    return previous;
}

void _tnwChooseFastLoop(tnwColorTransform *xform)
{
    const tnwTransformWorker worker = xform->worker;
    tnwFastLoop loop = nullptr;
    if (worker == RunShaperTransform)
        loop = PickShaperLoop(xform);
    else if (worker == RunPrecalcTransform || worker == RunPrecalcCachedTransform)
        loop = ChoosePrecalcLoop(xform);
    xform->fastLoop = loop;
}

int _tnwHasFastPath(const tnwColorTransform *xform)
{
    return xform->fastLoop != nullptr;
}

int _tnwRunFastLoop(tnwColorTransform *xform, const uint8_t *input, uint8_t *output, uint32_t count, int cached)
{
    if (!gFastPaths || !xform->fastLoop)
        return 0;
    xform->fastLoop(xform, input, output, count, cached);
    return 1;
}

} // namespace tnw::detail
