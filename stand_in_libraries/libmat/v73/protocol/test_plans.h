// Plans for the tests of the protocol and of building arrays from plans.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_TEST_PLANS_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_TEST_PLANS_H

#include <cstdint>

#include "v73/protocol/plan.h"

namespace mat_v73 {
namespace test_plans {

// A double array of 1 x `elements` from one source of `kind`.
inline ArrayPlan numericPlan(SourceKind kind, uint64_t elements) {
  ArrayPlan plan;
  plan.kind = ArrayKind::Numeric;
  plan.cls = ArrayClass::Double;
  plan.dims = {1, elements};
  DataSource source;
  source.kind = kind;
  source.elements = elements;
  source.elementSize = 8;
  source.targets.push_back({BlockRole::Real, {ArrayClass::Double, false, 0}});
  plan.sources.push_back(source);
  return plan;
}

}  // namespace test_plans
}  // namespace mat_v73

#endif
