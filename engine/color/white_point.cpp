// White points and chromatic adaptation.
//
// Every routine here that has no failure result guards its divisions: an
// unusable white (y <= 0, a zero cone response, a value that is not finite)
// gives the identity adaptation instead of infinities or NaN, so a bad media
// white read from a file cannot poison the matrices built from it.
#include "color/white_point.h"

#include <cmath>

#include "color/matrix.h"
#include "color/pcs_convert.h"

namespace tnw::detail {

namespace {

const tnwMatrix3 kBradford = {{
    {{0.8951, 0.2664, -0.1614}},
    {{-0.7502, 1.7135, 0.0367}},
    {{0.0389, -0.0685, 1.0296}},
}};

// Daylight locus, x as a cubic in 1 / T, one fit each side of 7000 K.
constexpr int kDaylightSplitKelvin = 7000;

bool Finite3(double a, double b, double c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

tnwTriple TripleOf(const tnwXYZ *v)
{
    tnwTriple t;
    _tnwTripleSet(&t, v->X, v->Y, v->Z);
    return t;
}

// A white usable for the matrix routines: finite, y > 0.
bool UsableWhite(const tnwxyY *w)
{
    return Finite3(w->x, w->y, w->Y) && w->y > 0;
}

// Adapts `matrix` in place by the Bradford matrix from `from` to `to`.
void AdaptMatrixInPlace(tnwMatrix3 *matrix, const tnwXYZ *from, const tnwXYZ *to)
{
    tnwMatrix3 a, old = *matrix;
    tnwBuildAdaptationMatrix(&a, nullptr, from, to);
    _tnwMatrixMultiply(matrix, &a, &old);
}

} // namespace

const tnwMatrix3 *_tnwBradfordMatrix()
{
    return &kBradford;
}

extern "C" void tnwxyYFromXYZ(tnwxyY *out, const tnwXYZ *in)
{
    double s = in->X + in->Y + in->Z;
    out->x = in->X / s;
    out->y = in->Y / s;
    out->Y = in->Y;
}

extern "C" void tnwXYZFromxyY(tnwXYZ *out, const tnwxyY *in)
{
    out->X = (in->x / in->y) * in->Y;
    out->Y = in->Y;
    out->Z = ((1 - in->x - in->y) / in->y) * in->Y;
}

extern "C" const tnwxyY *tnwD50WhitexyY()
{
    // Filled once (thread-safe in C++): the built-in profiles read it from
    // any thread.
    static const tnwxyY d50 = [] {
        tnwxyY v;
        tnwxyYFromXYZ(&v, tnwD50WhiteXYZ());
        return v;
    }();
    return &d50;
}

extern "C" int tnwBuildAdaptationMatrix(tnwMatrix3 *out, const tnwMatrix3 *cone,
                             const tnwXYZ *fromWhite, const tnwXYZ *toWhite)
{
    const tnwMatrix3 *m = cone ? cone : &kBradford;
    _tnwMatrixSetIdentity(out);

    tnwTriple from = TripleOf(fromWhite), to = TripleOf(toWhite);
    tnwTriple rhoFrom, rhoTo;
    _tnwMatrixApply(&rhoFrom, m, &from);
    _tnwMatrixApply(&rhoTo, m, &to);
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(rhoFrom.n[i]) || !std::isfinite(rhoTo.n[i]) || rhoFrom.n[i] == 0)
            return 1;

    tnwMatrix3 work = *m, inverse;
    if (_tnwMatrixInvert(&work, &inverse) < 0)
        return 1;

    // D * M scales row i of M by rho_to[i] / rho_from[i].
    tnwMatrix3 dm;
    for (int i = 0; i < 3; i++)
        _tnwTripleScale(&dm.v[i], &m->v[i], rhoTo.n[i] / rhoFrom.n[i]);
    _tnwMatrixMultiply(out, &inverse, &dm);
    return 1;
}

extern "C" int tnwAdaptXYZ(tnwXYZ *out, const tnwXYZ *fromWhite, const tnwXYZ *toWhite,
                const tnwXYZ *value)
{
    tnwMatrix3 a;
    tnwBuildAdaptationMatrix(&a, nullptr, fromWhite, toWhite);
    tnwTriple v = TripleOf(value), r;
    _tnwMatrixApply(&r, &a, &v);
    out->X = r.n[0];
    out->Y = r.n[1];
    out->Z = r.n[2];
    return 1;
}

extern "C" int tnwMatrixD50ToWhite(tnwMatrix3 *matrix, const tnwxyY *white)
{
    if (!UsableWhite(white))
        return 1;
    tnwXYZ w;
    tnwXYZFromxyY(&w, white);
    AdaptMatrixInPlace(matrix, tnwD50WhiteXYZ(), &w);
    return 1;
}

extern "C" int tnwMatrixWhiteToD50(tnwMatrix3 *matrix, const tnwxyY *white)
{
    if (!UsableWhite(white))
        return 1;
    tnwXYZ w;
    tnwXYZFromxyY(&w, white);
    AdaptMatrixInPlace(matrix, &w, tnwD50WhiteXYZ());
    return 1;
}

extern "C" int tnwPrimariesToMatrix(tnwMatrix3 *out, const tnwxyY *white,
                         const tnwPrimaryChromaticities *primaries)
{
    if (!Finite3(white->x, white->y, 0) || !(white->y > 0))
        return 0;
    const tnwxyY *p[3] = {&primaries->Red, &primaries->Green, &primaries->Blue};
    for (const tnwxyY *c : p)
        if (!Finite3(c->x, c->y, 0))
            return 0;

    // Columns: the chromaticity triples (x, y, 1 - x - y) of red, green, blue.
    tnwMatrix3 chroma;
    for (int j = 0; j < 3; j++) {
        chroma.v[0].n[j] = p[j]->x;
        chroma.v[1].n[j] = p[j]->y;
        chroma.v[2].n[j] = 1 - p[j]->x - p[j]->y;
    }
    tnwMatrix3 work = chroma, inverse;
    if (_tnwMatrixInvert(&work, &inverse) < 0)
        return 0;

    tnwTriple w, scale;
    _tnwTripleSet(&w, white->x / white->y, 1.0, (1 - white->x - white->y) / white->y);
    _tnwMatrixApply(&scale, &inverse, &w);

    tnwMatrix3 result;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            result.v[i].n[j] = chroma.v[i].n[j] * scale.n[j];
    // Finite inputs can still overflow for near-singular primaries.
    for (int i = 0; i < 3; i++)
        if (!Finite3(result.v[i].n[0], result.v[i].n[1], result.v[i].n[2]))
            return 0;
    *out = result;
    return 1;
}

extern "C" int tnwWhitePointFromTemp(int kelvin, tnwxyY *out)
{
    if (kelvin < TNW_DAYLIGHT_MIN_KELVIN || kelvin > TNW_DAYLIGHT_MAX_KELVIN) {
        tnwReportError(TNW_SEV_FATAL, "tnwWhitePointFromTemp: invalid temp");
        return 0;
    }
    const double t = kelvin, t2 = t * t, t3 = t2 * t;
    double x;
    if (kelvin <= kDaylightSplitKelvin)
        x = -4.607e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063;
    else
        x = -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.23704;
    out->x = x;
    out->y = -3 * x * x + 2.87 * x - 0.275;
    out->Y = 1.0;
    return 1;
}

} // namespace tnw::detail
