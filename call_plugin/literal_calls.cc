// The named calls of the literal syntax: filled arrays, class conversions,
// complex, sparse, reshape, cell and struct.
#include <cmath>
#include <cstring>
#include <map>

#include "array_builders.h"
#include "array_printer.h"
#include "literal_error.h"
#include "literal_syntax.h"

namespace literal {

namespace {

using Arguments = std::vector<Parsed>;

// A function-local static built on first use. It serves both the conversion calls such as
// int8(...) and the class name given as the last argument of zeros or ones.
const std::map<std::string, ArrayClass> &conversionClasses() {
  static const std::map<std::string, ArrayClass> classes{
      {"double", ArrayClass::Double}, {"single", ArrayClass::Single},
      {"int8", ArrayClass::Int8},     {"uint8", ArrayClass::Uint8},
      {"int16", ArrayClass::Int16},   {"uint16", ArrayClass::Uint16},
      {"int32", ArrayClass::Int32},   {"uint32", ArrayClass::Uint32},
      {"int64", ArrayClass::Int64},   {"uint64", ArrayClass::Uint64},
      {"logical", ArrayClass::Logical}, {"char", ArrayClass::Char}};
  return classes;
}

// Each element is read as a 16-bit code unit and narrowed, so a code of 321 becomes 65, 'A'.
std::string charText(const mxArray &array) {
  std::string text;
  size_t count = standin::numberOfElements(array);
  for (size_t i = 0; i < count; ++i) {
    // A code unit (0 to 65535) wraps into a char.
    text += static_cast<char>(static_cast<const uint16_t *>(array.real)[i]);
  }
  return text;
}

// A 0-by-0 '' passes this test too (dims[0] is 0), so an empty field name or class name reaches
// the later checks as empty text.
bool isCharRow(const mxArray &array) {
  return array.cls == ArrayClass::Char && array.dims.size() == 2 && array.dims[0] <= 1;
}

// The message counts its arguments, as "int8 takes 1 argument" or "complex takes 2 arguments".
void requireCount(const std::string &name, const Arguments &arguments, size_t count) {
  if (arguments.size() != count) {
    throw LiteralError(name + " takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s"));
  }
}

// A dimension as written: an integer, where a negative one counts as 0.
double dimensionFrom(const std::string &name, const mxArray &array, size_t index) {
  // Comparing with floor refuses 1.5, and refuses NaN because NaN equals nothing. Inf equals its
  // own floor and passes here, so the kMaxCount check in dimensionsFrom refuses it instead.
  double value = builders::realAsDouble(array, index);
  if (value != std::floor(value)) throw LiteralError(name + ": a dimension must be an integer");  // NaN too
  return value < 0 ? 0 : value;
}

// Dimensions as MATLAB's zeros takes them: none (1-by-1), one n (n-by-n),
// one vector, or one scalar each; at most kMaxDimensions of them.
constexpr size_t kMaxDimensions = 64;

// Traces: zeros() gives {1,1}, zeros(2) gives {2,2}, zeros([2 3 4]) gives {2,3,4}, and zeros(2,-1)
// gives {2,0}.
std::vector<size_t> dimensionsFrom(const std::string &name, const Arguments &arguments, size_t first) {
  std::vector<double> written;
  for (size_t i = first; i < arguments.size(); ++i) {
    const mxArray &array = *arguments[i].array;
    bool real = builders::isFullNumeric(array) && array.cls != ArrayClass::Char && !array.isComplex;
    size_t count = standin::numberOfElements(array);
    // A row vector is allowed only when it is the sole size argument. zeros([2 3]) is allowed,
    // while zeros([2 3], 4) is refused because each argument must then be a scalar.
    bool vector = arguments.size() - first == 1 && array.dims.size() == 2 && array.dims[0] == 1;
    if (!real || (count != 1 && !vector)) {
      throw LiteralError(name + ": dimensions must be real numbers, one each or one row of them");
    }
    // Written as a subtraction so the count cannot overflow. It also keeps written at or below 64
    // entries, so cell(1:65) is refused.
    if (count > kMaxDimensions - written.size()) {
      throw LiteralError(name + ": a size has at most " + std::to_string(kMaxDimensions) + " dimensions here");
    }
    for (size_t k = 0; k < count; ++k) written.push_back(dimensionFrom(name, array, k));
  }
  if (written.empty()) written = {1, 1};
  if (written.size() == 1) written.push_back(written[0]);
  std::vector<size_t> dims;
  for (double d : written) {
    // The error is marked as over the limit (true) so that parseLiteral sets overLimit.
    // zeros(1,3e9) reports "size 1x3e+09 is too large".
    if (d > double(builders::kMaxCount)) {
      std::string size;
      for (double each : written) size += (size.empty() ? "" : "x") + formatNumber(each);
      throw LiteralError(name + ": size " + size + " is too large: an array may hold at most 2 GiB of data here, " +
                         "and each dimension at most " + std::to_string(builders::kMaxCount), true);
    }
    dims.push_back(static_cast<size_t>(d));
  }
  return dims;
}

// The value that zeros, ones, true, false, NaN and Inf fill their arrays with.
bool fillValue(const std::string &name, double &value) {
  static const std::map<std::string, double> values{
      {"zeros", 0}, {"ones", 1}, {"true", 1}, {"false", 0}, {"NaN", NAN}, {"nan", NAN}, {"Inf", INFINITY},
      {"inf", INFINITY}};
  auto found = values.find(name);
  if (found == values.end()) return false;
  value = found->second;
  return true;
}

ArrayPtr filled(const std::string &name, double value, Arguments &arguments) {
  // true and false always build logical arrays. Only the double-filling names look for a trailing
  // class name, so a char row passed to true(...) stays among the dimensions and is refused there.
  ArrayClass cls = name == "true" || name == "false" ? ArrayClass::Logical : ArrayClass::Double;
  if (cls == ArrayClass::Double && !arguments.empty() && isCharRow(*arguments.back().array)) {
    std::string requested = charText(*arguments.back().array);
    auto found = conversionClasses().find(requested);
    if (found == conversionClasses().end() || !isNumericClass(found->second)) {
      throw LiteralError(name + ": '" + requested + "' is not a numeric class");
    }
    cls = found->second;
    // NaN and Inf have no integer form, so NaN(2,'int8') is refused while Inf(1,2,'single') is
    // accepted.
    if (std::isnan(value) || std::isinf(value)) {
      if (cls != ArrayClass::Double && cls != ArrayClass::Single) {
        throw LiteralError(name + ": the class must be 'double' or 'single', not '" + requested + "'");
      }
    }
    // The class name is removed before dimensionsFrom reads the remaining arguments as sizes.
    arguments.pop_back();
  }
  ArrayPtr array = builders::makeFull(cls, dimensionsFrom(name, arguments, 0), false);
  // fill runs only for nonzero values. For zeros and false, the array is returned as makeFull
  // built it.
  if (value != 0) builders::fill(*array, value);
  return array;
}

ArrayPtr converted(const std::string &name, ArrayClass cls, Arguments &arguments) {
  requireCount(name, arguments, 1);
  const Parsed &argument = arguments[0];
  // A number literal that is not logical is rebuilt from its written text in the target class. So
  // int64(9223372036854775807) keeps its exact value instead of passing through a double.
  if (argument.numbers && !argument.numbers->logical) return arrayFromNumbers(*argument.numbers, cls);
  // When the class already matches, the argument's array is moved out and returned without
  // conversion.
  if (argument.array->cls == cls) return std::move(arguments[0].array);
  return builders::convertClass(*argument.array, cls);
}

// The first argument is the array and the rest give its size. A single size argument must hold at
// least two numbers: reshape(M,[2 2]) is accepted, but reshape(M,5) is refused even though
// dimensionsFrom would read it as 5-by-5.
ArrayPtr reshaped(Arguments &arguments) {
  if (arguments.size() < 2) throw LiteralError("reshape takes an array and its new size");
  std::vector<size_t> dims = dimensionsFrom("reshape", arguments, 1);
  if (arguments.size() == 2 && standin::numberOfElements(*arguments[1].array) < 2) {
    throw LiteralError("reshape: the size needs at least two dimensions");
  }
  builders::reshape(*arguments[0].array, dims);
  return std::move(arguments[0].array);
}

// Arguments alternate name, value. The values are duplicated because the arguments are only
// borrowed here. struct() has no pairs and passes empty lists to makeStruct.
ArrayPtr structure(const Arguments &arguments) {
  if (arguments.size() % 2 != 0) throw LiteralError("struct takes pairs of field name and value");
  std::vector<std::string> names;
  std::vector<ArrayPtr> values;
  for (size_t i = 0; i < arguments.size(); i += 2) {
    if (!isCharRow(*arguments[i].array)) throw LiteralError("struct: a field name must be text");
    names.push_back(charText(*arguments[i].array));
    values.push_back(builders::duplicate(*arguments[i + 1].array));
  }
  return builders::makeStruct(names, values);
}

}  // namespace

// The fill names are tried first, then the conversion classes, then the fixed names. A name
// matching none of them is refused as an unknown function.
ArrayPtr applyCall(const std::string &name, Arguments &arguments) {
  double value = 0;
  if (fillValue(name, value)) return filled(name, value, arguments);
  auto conversion = conversionClasses().find(name);
  if (conversion != conversionClasses().end()) return converted(name, conversion->second, arguments);
  if (name == "complex") {
    requireCount(name, arguments, 2);
    return builders::makeComplex(*arguments[0].array, *arguments[1].array);
  }
  if (name == "sparse") {
    requireCount(name, arguments, 1);
    return builders::sparseFromFull(*arguments[0].array);
  }
  if (name == "reshape") return reshaped(arguments);
  if (name == "cell") return builders::makeEmptyCell(dimensionsFrom(name, arguments, 0));
  if (name == "struct") return structure(arguments);
  throw LiteralError("unknown function '" + name + "'");
}

}  // namespace literal
