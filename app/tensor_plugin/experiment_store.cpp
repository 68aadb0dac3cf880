/*
 * Puts an ABRStore behind the ExperimentStore interface. BankStore keeps its own copies of the
 * location and the entry count, so that asking for either never reaches into the store while add
 * is changing it.
 */
#include "app/tensor_plugin/experiment_store.h"

#include <atomic>
#include <exception>

#include "evok/trace_bank.h"
#include "utils/errors.h"

namespace tarnel::shell {
namespace {

class BankStore final : public ExperimentStore {
public:
    // The store must not be null: the initialisers read from it, and need _store to be declared
    // first.
    explicit BankStore(std::unique_ptr<ABRStore> store)
        : _store(std::move(store)), _location(_store->store_file_location), _size(_store->size()) {}
    std::size_t size() const override { return _size; }
    std::string location() const override { return _location; }
    StoreOutcome add(const std::shared_ptr<ABRExperiment>& experiment) override {
        StoreOutcome out;
        try {
            out.replaced = _store->store_experiment(experiment);
            out.stored = true;
        } catch (const std::exception& e) {
            out.reason = e.what();
            out.kind = tarnel::error_kind(e);
        }
        // Read again after a failure too, so the count reported is the store's own and not a guess
        // from the outcome.
        _size = _store->size();
        out.entries = _size;
        return out;
    }

private:
    std::unique_ptr<ABRStore> _store;
    const std::string _location;
    std::atomic<std::size_t> _size;  // read by the window while a Store runs elsewhere
};

}  // namespace

StoreAtStart open_experiment_store(const std::string& directory) {
    OpenedStore opened = open_store_at_start(directory);
    StoreAtStart out;
    // Without a store the pointer stays null, and the notice is still passed on.
    if (opened.store) out.store = std::make_unique<BankStore>(std::move(opened.store));
    out.notice = std::move(opened.notice);
    return out;
}

}  // namespace tarnel::shell
