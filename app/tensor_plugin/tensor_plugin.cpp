// The plugin's one exported symbol: the shell's entry points into the
// detector, the ABR store and the training back end, which link the tensor
// library (app/tensor_entry.h loads it).
#include "app/tensor_entry.h"
#include "app/tensor_plugin/experiment_store.h"
#include "platform/detector.h"
#include "platform/init_model.h"

extern "C" __attribute__((visibility("default"))) const tarnel::shell::TensorEntry* tarnel_tensor_entry() {
    static const tarnel::shell::TensorEntry entry{
        {&tarnel::detector::Model::load, &tarnel::detector::run_tiles},
        &tarnel::shell::open_experiment_store,
        &tarnel::model::init_model,
    };
    return &entry;
}
