/*
 * Loads a built plug-in into the test process and calls its gateway directly, capturing mexPrintf
 * text while the call runs. Plugin holds the loaded library from construction until destruction.
 * call passes the caller's arrays straight through, while callWith parses literals first and keeps
 * the resulting arrays in lastInputs_ so that lastInput can still read them after the call.
 * Further helpers check the form of a failed call's error and, by running nm, that a plug-in file
 * exports only its gateway.
 */
#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "literal_parser.h"
#include "run_process.h"

std::string pluginPath(const std::string &name) { return std::string(PLUGIN_DIR) + "/" + name + ".mexa64"; }

// A failed load leaves plugin_.gateway null and the reason in loadError_, which is what loaded()
// tests.
Plugin::Plugin(const std::string &name) { loadPlugin(pluginPath(name), plugin_, loadError_); }

Plugin::~Plugin() { unloadPlugin(plugin_); }

CallResult Plugin::call(int nlhs, const std::vector<const mxArray *> &inputs) const {
  CallResult result;
  // At least one slot is passed even for nlhs 0, so a gateway that writes plhs[0] when no output
  // is asked for has somewhere to write; every slot starts null.
  std::vector<mxArray *> slots(nlhs < 1 ? 1 : nlhs, nullptr);
  {
    // The capture lives only in this block, so its destructor clears the print sink before the
    // outputs are gathered and the result is returned.
    PrintCapture capture;
    result.returned = standin::callGateway(plugin_.gateway, nlhs, slots.data(),
                                           static_cast<int>(inputs.size()),
                                           const_cast<const mxArray **>(inputs.data()), result.error);
    result.printed = capture.text();
  }
  // Every slot, null or not, is kept in order, so outputs always has max(nlhs, 1) entries.
  for (mxArray *slot : slots) result.outputs.emplace_back(slot);
  return result;
}

CallResult Plugin::callWith(int nlhs, const std::vector<std::string> &literals) {
  // The previous call's inputs are released here, which is why lastInput is valid only until the
  // next callWith.
  lastInputs_.clear();
  std::vector<const mxArray *> inputs;
  for (const std::string &text : literals) {
    lastInputs_.push_back(literal(text));
    inputs.push_back(lastInputs_.back().get());
  }
  return call(nlhs, inputs);
}

ArrayPtr literal(const std::string &text) {
  std::string error;
  // A malformed literal fails the test through EXPECT_TRUE but still returns the empty ArrayPtr,
  // so the call goes on with a null input.
  ArrayPtr array(parseLiteral(text, error));
  EXPECT_TRUE(array) << text << ": " << error;
  return array;
}

// Room reserved up front, so that capturing allocates nothing while a test
// makes allocations fail.
PrintCapture::PrintCapture() {
  text_.reserve(4096);
  // Text reaches append with this object as its context until the destructor clears the sink by
  // passing two nulls.
  standin::setPrintSink(&PrintCapture::append, this);
}

PrintCapture::~PrintCapture() { standin::setPrintSink(nullptr, nullptr); }

void PrintCapture::append(void *context, const char *text, size_t length) {
  static_cast<PrintCapture *>(context)->text_.append(text, length);
}

const std::vector<std::string> kInputKinds = {
    "5", "-0", "[1 2 3]", "[1;2;3]", "[1 2; 3 4]", "1+2i", "complex([1 2 3], [4 5 6])",
    "[]", "zeros(1,0)", "zeros(0,1)", "zeros(0,3)", "zeros(1,0,2)",
    "reshape([1 2 3 4 5 6 7 8], [2 2 2])", "ones(1,3,2)",
    "single(2)", "single([1 2 3])", "single(zeros(1,0))",
    "int8(1)", "uint8([1 2 3])", "int16([1 2 3])", "uint16(7)", "int32([1 2 3])", "uint32(7)",
    "int64([1 2 3])", "uint64(7)", "int32(zeros(1,0))", "complex(int16([1 2]), int16([3 4]))",
    "true", "[true false true]", "logical(zeros(1,0))",
    "'a'", "'text'", "''", "char(zeros(1,0))",
    "sparse(5)", "sparse(0)", "sparse([0 2 0])", "sparse(zeros(1,3))", "sparse([0 2; 3 0])",
    "sparse(zeros(0,0))", "sparse(zeros(1,0))", "sparse([true false])", "sparse(complex([1 0], [0 2]))",
    "{}", "{1}", "{1, 2, 3}", "cell(1,0)", "cell(2,2)",
    "struct()", "struct('a', 1)", "struct('a', {1, 2, 3})", "struct('a', {})",
};

namespace {

bool isOwnIdentifier(const std::string &identifier, const std::string &prefix) {
  // Needs the prefix plus at least one more character: with prefix "X:", "X:a" passes, while "X:"
  // alone and "Y:a" fail.
  return identifier.compare(0, prefix.size(), prefix) == 0 && identifier.size() > prefix.size();
}

struct Symbol {
  char type;
  std::string name;
};

std::vector<Symbol> definedDynamicSymbols(const std::string &file) {
  ProcessResult nm = runProcess({"nm", "-D", "--defined-only", file});
  EXPECT_TRUE(nm.exited && nm.status == 0) << "nm failed on " << file << ": " << describe(nm);
  std::vector<Symbol> symbols;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line that does not split into an address, a type and a name is skipped; only the first
    // letter of the type is kept.
    if (fields >> address >> type >> name) symbols.push_back({type[0], name});
  }
  return symbols;
}

bool isLinkerDefined(const std::string &name) {
  // Names the linker defines in the shared object on its own account; they are left out so that
  // only the plug-in's own exports are counted.
  static const std::set<std::string> names{"_init", "_fini", "_edata", "_end", "__bss_start"};
  return names.count(name) != 0;
}

}  // namespace

void expectSoundOutcome(const CallResult &result, const std::string &prefix) {
  // A call that returned passes whatever it printed; only a failure is checked for its identifier,
  // for a message ending in a period and for no printed text.
  if (result.returned) return;
  EXPECT_TRUE(isOwnIdentifier(result.error.identifier, prefix)) << result.error.identifier;
  ASSERT_FALSE(result.error.message.empty());
  EXPECT_EQ(result.error.message.back(), '.');
  EXPECT_EQ(result.printed, "");
}

void expectOnlyExport(const std::string &plugin, const std::string &gateway) {
  std::vector<Symbol> own;
  for (const Symbol &symbol : definedDynamicSymbols(pluginPath(plugin))) {
    if (!isLinkerDefined(symbol.name)) own.push_back(symbol);
  }
  // The ASSERT stops the check when the count is not one, so own[0] below is never read from an
  // empty list.
  ASSERT_EQ(own.size(), 1u) << plugin << " exports " << own.size() << " names, the first "
                            << (own.empty() ? "" : own[0].name);
  EXPECT_EQ(own[0].name, gateway);
  // 'T' is nm's letter for a defined symbol in the text section, so the one export must be a
  // function, not data.
  EXPECT_EQ(own[0].type, 'T');  // a function in the text section
}
