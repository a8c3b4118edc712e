// A small PostScript evaluator for tests: enough of the language to run the
// colour resources the generator writes, and the colour arithmetic a RIP
// performs with them.
//
//   pseval::Interpreter ps;
//   ps.Run(csaText);                      // leaves the CSA array on the stack
//   pseval::Object csa = ps.Pop();
//   tnwXYZ xyz; pseval::ColorFromCSA(ps, csa, {r, g, b}, &xyz);
//
// Language: integers and reals (kept apart: get, index and roll need
// integers), literal and executable names, strings with their escapes, hex
// strings, arrays, procedures, dictionaries, marks, comments; operators pop
// exch dup index roll add sub mul div exp floor ceiling cvi lt gt le ge if
// ifelse get length bind [ ] << >> defineresource. Anything else is an
// error, never a guess.
//
// Colour: CIEBasedA, CIEBasedABC, CIEBasedDEF and CIEBasedDEFG colour space
// arrays to XYZ, and type 1 colour rendering dictionaries from XYZ to
// device values, with multilinear interpolation in the sampled tables.
#ifndef TNW_TEST_PS_EVAL_H
#define TNW_TEST_PS_EVAL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tintwell.h"

namespace pseval {

enum class Type { Integer, Real, Boolean, Name, String, Array, Dictionary, Mark };

struct Object;
using Array = std::vector<Object>;
using Dictionary = std::map<std::string, Object>;

struct Object {
    Type type = Type::Integer;
    bool executable = false;  // names to run, and procedures
    double number = 0;        // Integer, Real, Boolean (0 or 1)
    std::string text;         // Name, String (bytes)
    std::shared_ptr<Array> array;
    std::shared_ptr<Dictionary> dict;

    bool IsNumber() const { return type == Type::Integer || type == Type::Real; }
    bool IsProcedure() const { return type == Type::Array && executable; }
};

class Interpreter {
public:
    // Runs the program text; false with Error() set on the first fault.
    bool Run(const std::string &program);
    // Calls a procedure with `args` pushed; the numbers it leaves are in
    // *results (as many as it left above the arguments' base).
    bool Call(const Object &procedure, const std::vector<Object> &args, std::vector<double> *results);

    Object Pop();
    size_t Depth() const { return stack_.size(); }
    const std::string &Error() const { return error_; }
    // Instances stored by defineresource, by category and key.
    const Dictionary *Resource(const std::string &category, const std::string &key) const;

    bool Fail(const std::string &message);

private:
    bool Execute(const Object &o);
    bool ExecuteProcedure(const Object &procedure);
    bool Operator(const std::string &name);
    bool PopNumber(double *v, bool wantInteger = false);
    bool Need(size_t n, const char *op);

    std::vector<Object> stack_;
    std::map<std::string, std::map<std::string, Object>> resources_;
    std::string error_;
    int depth_ = 0;
};

Object Number(double v, bool integer = false);

// The XYZ that the colour space array gives for `input` (one value per
// component, 0..1 for the device spaces). False with ps.Error() set.
bool ColorFromCSA(Interpreter &ps, const Object &csa, const std::vector<double> &input, tnwXYZ *out);

// The source white and black points of a CSA (D50 and 0 when absent).
bool CsaWhiteBlack(const Object &csa, tnwXYZ *white, tnwXYZ *black);

// Device values 0..1 that a type 1 CRD gives for `xyz` of a source with the
// given white and black points. False with ps.Error() set.
bool RenderWithCRD(Interpreter &ps, const Object &crd, const tnwXYZ &xyz, const tnwXYZ &sourceWhite,
                   const tnwXYZ &sourceBlack, std::vector<double> *device);

}  // namespace pseval

#endif
