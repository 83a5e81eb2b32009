#pragma once

#include "python/py_api.h"

namespace quorbin::binding {

// Pauses the cyclic garbage collector while a tree of new objects is built. Each allocation of a
// container counts toward the collector's thresholds, so building a large document's objects
// triggers collection after collection over objects that are all reachable and form no cycles:
// about half the time of a large deserialize. The collector is switched back on afterwards only
// if it was on before, and collects as usual then.
class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable()) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  int was_enabled_;
};

}  // namespace quorbin::binding
