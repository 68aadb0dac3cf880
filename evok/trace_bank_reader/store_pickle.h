#pragma once
// The pickle instructions that stores of ABR experiments use (protocol 2, as
// the tensor library writes them from C++ and from Python, one-item lists and
// maps included), read with every length, memo index and nesting bounded by
// what the bytes hold. Values live in arenas of the result and refer to one
// another by index, so no value owns another: a deep or cyclic input costs
// no recursion, and nothing is destroyed recursively.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace store_pickle {

// Containers nested deeper than this are refused; the store's own layout
// needs four levels.
constexpr int max_nesting = 100;

enum class Kind : std::uint8_t { none, boolean, integer, real, text, list, tuple, dict, global, storage, tensor };

// One value: a number in place, anything else the index of its node in the
// arena of its kind.
struct Value {
    Kind kind = Kind::none;
    union {
        std::int64_t integer = 0;  // boolean (0 or 1) and integer
        double real;
        std::size_t node;
    };
};

// A tensor's storage as its persistent reference names it.
struct Storage {
    std::string type;  // "FloatStorage", "DoubleStorage", …
    std::string key;   // the record <archive>/data/<key> holds its bytes
    std::int64_t numel = 0;
};

// A tensor as the tensor library rebuilds it from its storage.
struct Tensor {
    std::size_t storage = 0;  // index into Pickle::storages
    std::int64_t offset = 0;
    std::vector<std::int64_t> sizes, strides;
};

struct Pickle {
    Value root;
    std::vector<std::string> texts;
    std::vector<std::vector<Value>> containers;  // a dict holds key, value, key, value, …
    std::vector<std::pair<std::string, std::string>> globals;  // module, name
    std::vector<Storage> storages;
    std::vector<Tensor> tensors;

    const std::string& text(const Value& v) const { return texts[v.node]; }
    const std::vector<Value>& items(const Value& v) const { return containers[v.node]; }
    const Storage& storage(const Value& v) const { return storages[v.node]; }
    const Tensor& tensor(const Value& v) const { return tensors[v.node]; }
};

// The value the bytes describe; ValueError saying in words what is wrong
// (without a file name) for anything else.
Pickle unpickle(std::string_view bytes);

}  // namespace store_pickle
