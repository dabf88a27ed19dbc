// The allocation exception leaves vandrel's gateway unchanged. The global
// operator new is replaced, for the whole program, with one that throws
// when armed, so that vandrel's own allocation of its object fails. Unarmed,
// it hands over to the operator new it replaced (the C++ library's, or the
// sanitizer runtime's, found next after this program with dlsym), so that
// the other tests linked into the same program allocate as before and
// operator delete needs no replacing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "plugin_harness.h"

namespace {

bool failNextAllocation = false;

using OperatorNew = void *(std::size_t);

OperatorNew *replacedOperatorNew() {
  static OperatorNew *const next = [] {
    // operator new(std::size_t), mangled.
    const char *name = sizeof(std::size_t) == 8 ? "_Znwm" : "_Znwj";
    auto *found = reinterpret_cast<OperatorNew *>(dlsym(RTLD_NEXT, name));
    if (found == nullptr) std::abort();
    return found;
  }();
  return next;
}

}  // namespace

void *operator new(std::size_t size) {
  if (failNextAllocation) {
    failNextAllocation = false;
    throw std::bad_alloc();
  }
  return replacedOperatorNew()(size);
}

namespace {

TEST(VandrelAllocationTest, TheAllocationExceptionLeavesTheGatewayUnchanged) {
  Plugin vandrel("vandrel");
  ASSERT_TRUE(vandrel.loaded()) << vandrel.loadError();
  ArrayPtr a = literal("3");
  ArrayPtr b = literal("4.5");
  const mxArray *inputs[] = {a.get(), b.get()};
  mxArray *outputs[1] = {nullptr};
  std::string printed;
  bool caught = false;
  {
    PrintCapture capture;
    failNextAllocation = true;
    try {
      vandrel.gateway()(0, outputs, 2, inputs);
    } catch (const std::bad_alloc &) {
      caught = true;
    }
    failNextAllocation = false;
    printed = capture.text();
  }
  EXPECT_TRUE(caught);
  // The heading was printed before the object was asked for; nothing after.
  EXPECT_EQ(printed, "\nThe initialized data in object:\n");
  EXPECT_EQ(outputs[0], nullptr);
}

TEST(VandrelAllocationTest, TheHostsGatewayCallLetsItPassToo) {
  Plugin vandrel("vandrel");
  ASSERT_TRUE(vandrel.loaded()) << vandrel.loadError();
  ArrayPtr a = literal("1");
  const mxArray *inputs[] = {a.get(), a.get()};
  mxArray *outputs[1] = {nullptr};
  standin::GatewayError error;
  {
    PrintCapture capture;
    failNextAllocation = true;
    EXPECT_THROW(standin::callGateway(vandrel.gateway(), 0, outputs, 2, inputs, error), std::bad_alloc);
    failNextAllocation = false;
  }
  // The host is usable again afterwards.
  CallResult result = vandrel.call(0, {a.get(), a.get()});
  EXPECT_TRUE(result.returned);
  EXPECT_NE(result.printed.find("Value1 = 1"), std::string::npos);
}

}  // namespace
