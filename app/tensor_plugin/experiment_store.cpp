#include "app/tensor_plugin/experiment_store.h"

#include "evok/trace_bank.h"

namespace tarnel::shell {
namespace {

class BankStore final : public ExperimentStore {
public:
    explicit BankStore(std::unique_ptr<ABRStore> store) : _store(std::move(store)) {}
    bool contains(const ABRExperiment& experiment) const override { return _store->contains(experiment); }
    std::size_t size() const override { return _store->size(); }
    std::string location() const override { return _store->store_file_location; }
    bool add(const std::shared_ptr<ABRExperiment>& experiment) override {
        return _store->add_experiment(experiment) != nullptr;
    }

private:
    std::unique_ptr<ABRStore> _store;
};

}  // namespace

StoreAtStart open_experiment_store(const std::string& directory) {
    OpenedStore opened = open_store_at_start(directory);
    StoreAtStart out;
    if (opened.store) out.store = std::make_unique<BankStore>(std::move(opened.store));
    out.notice = std::move(opened.notice);
    return out;
}

}  // namespace tarnel::shell
