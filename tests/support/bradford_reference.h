// An independent Bradford adaptation for checking the engine's: the published
// cone matrix (Lam 1985; Lindbloom, "Chromatic Adaptation") applied directly,
// its inverse by Cramer's rule, nothing taken from the engine.
#ifndef TNW_TEST_BRADFORD_REFERENCE_H
#define TNW_TEST_BRADFORD_REFERENCE_H

#include "tintwell.h"

namespace tnwtest {

// v seen under the white `from`, adapted to the white `to`.
inline tnwXYZ BradfordAdapt(const tnwXYZ &from, const tnwXYZ &to, const tnwXYZ &v)
{
    const double m[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    const double src[3] = {from.X, from.Y, from.Z};
    const double dest[3] = {to.X, to.Y, to.Z};
    const double x[3] = {v.X, v.Y, v.Z};
    double cone[3];
    for (int i = 0; i < 3; i++) {
        const double a = m[i][0] * src[0] + m[i][1] * src[1] + m[i][2] * src[2];
        const double b = m[i][0] * dest[0] + m[i][1] * dest[1] + m[i][2] * dest[2];
        cone[i] = (m[i][0] * x[0] + m[i][1] * x[1] + m[i][2] * x[2]) * b / a;
    }
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double out[3];
    for (int k = 0; k < 3; k++) {
        double mm[3][3];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                mm[i][j] = j == k ? cone[i] : m[i][j];
        out[k] = det(mm) / det(m);
    }
    return tnwXYZ{out[0], out[1], out[2]};
}

}  // namespace tnwtest

#endif
