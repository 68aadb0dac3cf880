#pragma once
// The ABR store behind the workbench's ExperimentStore: the plugin's, and
// whatever links the store library itself.
#include <string>

#include "app/tensor_entry.h"

namespace tarnel::shell {

// The store of `directory` as open_store_at_start opens it.
StoreAtStart open_experiment_store(const std::string& directory);

}  // namespace tarnel::shell
