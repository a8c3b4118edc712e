// Error reporting internals shared with the test fixtures.
#ifndef TNW_ERRORS_H
#define TNW_ERRORS_H

#include "tintwell.h"

namespace tnw::detail {

// The handler currently installed, or NULL; lets callers put back the
// handler they found.
tnwErrorHandler _tnwCurrentErrorHandler();

// The error action currently in force, without changing it.
int _tnwCurrentErrorAction();

// Sets the error action on construction and puts the previous one back when
// the scope ends, on every return path.
struct tnwErrorActionScope {
    explicit tnwErrorActionScope(int action) : saved(tnwSetErrorAction(action)) {}
    ~tnwErrorActionScope() { tnwSetErrorAction(saved); }
    tnwErrorActionScope(const tnwErrorActionScope &) = delete;
    tnwErrorActionScope &operator=(const tnwErrorActionScope &) = delete;
    int saved;
};

} // namespace tnw::detail

#endif
