/*
 * Runs a pickle byte stream on a small stack machine that knows a fixed set of instructions and
 * throws ValueError, with the byte position, for any other. unpickle makes one Reader, whose run
 * loop hands each instruction to step; step moves values between the stack, the marks and the
 * memo, while their contents go into the arenas of the result. No function that the stream names
 * is ever called: global keeps the name as text, and reduce builds the few results it recognises
 * itself. The result is handed out only after one value is left on the stack and check_nesting has
 * walked every container.
 */
#include "evok/trace_bank_reader/store_pickle.h"

#include <bit>
#include <cstring>

#include "utils/errors.h"

namespace store_pickle {
namespace {

using tarnel::ValueError;

// Serves one run: _out is moved out at the end, so a second call would start from spent state. The
// input is only viewed and must outlive the run, but the result copies each text and name and does
// not refer to it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : _bytes(bytes) {}

    Pickle run() {
        while (true) {
            if (_at >= _bytes.size()) fail("it ends before its last instruction");
            // Kept apart from _at, which moves on over the arguments, so that fail names the byte
            // where the instruction starts. Failures after the loop name the final '.'.
            _op_at = _at;
            const auto op = static_cast<unsigned char>(_bytes[_at++]);
            if (op == '.') break;
            step(op);
        }
        // An open mark is refused even when a single value is left, since its instruction never
        // came.
        if (!_marks.empty() || _stack.size() != 1) fail("it leaves values unused at its end");
        if (_at != _bytes.size()) fail("bytes follow its last instruction");
        check_nesting();
        _out.root = _stack.back();
        return std::move(_out);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ValueError(what + " (at byte " + std::to_string(_op_at) + ")");
    }

    // Bytes of an argument, never past the end.
    std::string_view take(std::size_t n) {
        // Compared by subtraction, because _at + n could wrap for a huge n; _at never exceeds the
        // size, so the difference cannot.
        if (n > _bytes.size() - _at) fail("an instruction reaches past the end of the data");
        const std::string_view out = _bytes.substr(_at, n);
        _at += n;
        return out;
    }
    // Takes at most 8 bytes, as many as fit the result. The last byte is folded in first: 01 02
    // gives 0x02, then 0x0201 = 513.
    std::uint64_t little_endian(std::size_t n) {
        const std::string_view b = take(n);
        std::uint64_t v = 0;
        for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    }
    // The newline is consumed but not returned. The view points into the input, so global copies
    // it.
    std::string_view line() {
        const std::size_t end = _bytes.find('\n', _at);
        if (end == std::string_view::npos) fail("a name reaches past the end of the data");
        const std::string_view out = _bytes.substr(_at, end - _at);
        _at = end + 1;
        return out;
    }

    // The stack above the innermost mark is all an instruction may take.
    std::size_t base() const { return _marks.empty() ? 0 : _marks.back(); }
    Value pop() {
        if (_stack.size() <= base()) fail("an instruction finds no value to take");
        const Value v = _stack.back();
        _stack.pop_back();
        return v;
    }
    // The reference holds only until the next push onto _stack, which may move the values.
    Value& top() {
        if (_stack.size() <= base()) fail("an instruction finds no value to take");
        return _stack.back();
    }
    // The values above the innermost mark, which is removed.
    std::vector<Value> pop_to_mark() {
        if (_marks.empty()) fail("an instruction finds no mark");
        // A mark is the stack's size when it was set. pop refuses to go below it, so it is never
        // larger than the present size and the range copied here is valid.
        const std::size_t mark = _marks.back();
        _marks.pop_back();
        std::vector<Value> out(_stack.begin() + static_cast<std::ptrdiff_t>(mark), _stack.end());
        _stack.resize(mark);
        return out;
    }

    // The index means something only together with the kind, which says which arena it counts in;
    // check the kind before using node.
    Value make(Kind kind, std::size_t node) {
        Value v;
        v.kind = kind;
        v.node = node;
        return v;
    }
    Value number(std::int64_t i, Kind kind = Kind::integer) {
        Value v;
        v.kind = kind;
        v.integer = i;
        return v;
    }
    Value container(Kind kind, std::vector<Value> items = {}) {
        _out.containers.push_back(std::move(items));
        // _height grows in step with the containers, so that one index serves both.
        _height.push_back(0);
        return make(kind, _out.containers.size() - 1);
    }
    Value text(std::string_view s) {
        _out.texts.emplace_back(s);
        return make(Kind::text, _out.texts.size() - 1);
    }
    static bool is_container(const Value& v) {
        return v.kind == Kind::list || v.kind == Kind::tuple || v.kind == Kind::dict;
    }

    // Adds items to a container; refuses nesting beyond the limit as soon as
    // it shows (the full check after the last instruction catches containers
    // filled after they were added elsewhere).
    void add(const Value& to, Kind kind, const std::vector<Value>& items) {
        // This check also makes the index below safe: for another kind, node would count in a
        // different arena or be no index at all.
        if (to.kind != kind) fail(kind == Kind::list ? "items are added to a value that is not a list"
                                                     : "items are added to a value that is not a map");
        // Pairs are stored flat, key then value, so an odd count would shift every later pair.
        // Repeated keys are all kept, in the order read.
        if (kind == Kind::dict && items.size() % 2 != 0) fail("a map is given a key without a value");
        auto& list = _out.containers[to.node];
        for (const Value& item : items) {
            // An empty list has height 0 and a list holding it 1. If the inner list is filled only
            // after it was added, the outer height stays as it was, which is why check_nesting
            // computes the depths again.
            if (is_container(item) && _height[item.node] + 1 > _height[to.node]) {
                _height[to.node] = _height[item.node] + 1;
                if (_height[to.node] > max_nesting) fail(too_deep);
            }
            list.push_back(item);
        }
    }
    // A tuple gets all its items at once, so its height is worked out before its container exists.
    Value tuple(std::vector<Value> items) {
        int height = 0;
        for (const Value& item : items)
            if (is_container(item)) height = std::max(height, _height[item.node] + 1);
        if (height > max_nesting) fail(too_deep);
        const Value v = container(Kind::tuple, std::move(items));
        _height[v.node] = height;
        return v;
    }

    void step(unsigned char op) {
        switch (op) {
            case 0x80: {  // PROTO
                const std::uint64_t version = little_endian(1);
                if (version > 2) fail("it is written in pickle protocol " + std::to_string(version) + ", not 2");
                return;
            }
            case '(':  // MARK
                // Bounds the open marks as well: with 100 open, the next one is refused.
                if (static_cast<int>(_marks.size()) >= max_nesting) fail(too_deep);
                _marks.push_back(_stack.size());
                return;
            case ')': _stack.push_back(tuple({})); return;
            case ']': _stack.push_back(container(Kind::list)); return;
            case '}': _stack.push_back(container(Kind::dict)); return;
            case 't': _stack.push_back(tuple(pop_to_mark())); return;
            case 0x85:
            case 0x86:
            case 0x87: {  // TUPLE1, TUPLE2, TUPLE3
                // The opcode gives the count: 0x87 - 0x84 = 3. The last item lies on top, so the
                // items are filled from the back to keep their order.
                std::vector<Value> items(op - 0x84u);
                for (std::size_t i = items.size(); i-- > 0;) items[i] = pop();
                _stack.push_back(tuple(std::move(items)));
                return;
            }
            case 'a': {  // APPEND
                const Value item = pop();
                // The item has to leave the stack first, as only then is the list on top.
                add(top(), Kind::list, {item});
                return;
            }
            case 'e': {  // APPENDS
                // Removing the mark comes first: the list lies below it, where top() would not
                // reach while the mark stands.
                const std::vector<Value> items = pop_to_mark();
                add(top(), Kind::list, items);
                return;
            }
            case 's': {  // SETITEM
                // The value was pushed after its key, so it comes off first.
                const Value value = pop();
                const Value key = pop();
                add(top(), Kind::dict, {key, value});
                return;
            }
            case 'u': {  // SETITEMS
                const std::vector<Value> items = pop_to_mark();
                add(top(), Kind::dict, items);
                return;
            }
            case 'N': _stack.push_back(Value{}); return;
            case 0x88: _stack.push_back(number(1, Kind::boolean)); return;
            case 0x89: _stack.push_back(number(0, Kind::boolean)); return;
            case 'K': _stack.push_back(number(static_cast<std::int64_t>(little_endian(1)))); return;
            case 'M': _stack.push_back(number(static_cast<std::int64_t>(little_endian(2)))); return;
            case 'J':
                // Goes through 32 bits to keep the sign: FF FF FF FF becomes -1, not 4294967295.
                _stack.push_back(number(static_cast<std::int32_t>(static_cast<std::uint32_t>(little_endian(4)))));
                return;
            case 0x8a: {  // LONG1: n bytes, two's complement
                const std::uint64_t n = little_endian(1);
                if (n > 8) fail("a whole number has more than 64 bits");
                std::uint64_t v = little_endian(static_cast<std::size_t>(n));
                // Extends the sign bit of a shorter number: the one byte FF reads as 255, its bit
                // 7 is set, and filling the bits above gives -1. Zero bytes mean 0, and 8 bytes
                // are already whole; shifting by 64 would be undefined.
                if (n > 0 && n < 8 && (v >> (8 * n - 1)) & 1) v |= ~std::uint64_t{0} << (8 * n);
                _stack.push_back(number(static_cast<std::int64_t>(v)));
                return;
            }
            case 'G': {  // BINFLOAT, big-endian
                const std::string_view b = take(8);
                std::uint64_t bits = 0;
                for (char c : b) bits = (bits << 8) | static_cast<unsigned char>(c);
                Value v;
                v.kind = Kind::real;
                v.real = std::bit_cast<double>(bits);
                _stack.push_back(v);
                return;
            }
            case 'X': {  // BINUNICODE
                const std::uint64_t n = little_endian(4);
                // Checked before take only to give a message that speaks of the text.
                if (n > _bytes.size() - _at) fail("a text is longer than the data that holds it");
                _stack.push_back(text(take(static_cast<std::size_t>(n))));
                return;
            }
            case 'c': global(); return;
            case 'q': put(little_endian(1)); return;
            case 'r': put(little_endian(4)); return;
            case 'h': get(little_endian(1)); return;
            case 'j': get(little_endian(4)); return;
            case 'Q': persistent(pop()); return;
            case 'R': {
                const Value args = pop();
                const Value callee = pop();
                reduce(callee, args);
                return;
            }
            default: {
                static const char* const hex = "0123456789abcdef";
                fail(std::string("it holds an instruction the store does not use (0x") + hex[op >> 4] + hex[op & 15] + ")");
            }
        }
    }

    // Python and the tensor library number memo entries consecutively.
    void put(std::uint64_t index) {
        const Value v = top();
        if (index < _memo.size()) _memo[index] = v;
        else if (index == _memo.size()) _memo.push_back(v);
        else fail("it keeps a value under a memo index it skipped to (" + std::to_string(index) + ")");
    }
    void get(std::uint64_t index) {
        if (index >= _memo.size()) fail("it refers to a memo index it never defined (" + std::to_string(index) + ")");
        _stack.push_back(_memo[index]);
    }

    void global() {
        const std::string module(line());
        const std::string name(line());
        const bool known = (module == "torch._utils" && name == "_rebuild_tensor_v2") ||
                           (module == "collections" && name == "OrderedDict") ||
                           (module == "torch.jit._pickle" && name == "restore_type_tag") ||
                           (module == "torch" && name.size() > 7 && name.ends_with("Storage"));
        if (!known) fail("it holds a value of the kind " + module + "." + name + ", which the store does not use");
        _out.globals.emplace_back(module, name);
        _stack.push_back(make(Kind::global, _out.globals.size() - 1));
    }

    // ("storage", torch.<Type>Storage, key, location, number of elements)
    void persistent(const Value& id) {
        const auto* items = id.kind == Kind::tuple ? &_out.containers[id.node] : nullptr;
        if (!items || items->size() != 5 || (*items)[0].kind != Kind::text || _out.texts[(*items)[0].node] != "storage" ||
            (*items)[1].kind != Kind::global || (*items)[2].kind != Kind::text || (*items)[3].kind != Kind::text ||
            (*items)[4].kind != Kind::integer || (*items)[4].integer < 0)
            fail("it refers to stored data in a form the store does not use");
        // The kind check admits any accepted global, OrderedDict too, so the name is checked here
        // as well.
        const auto& type = _out.globals[(*items)[1].node];
        if (type.first != "torch" || !type.second.ends_with("Storage")) fail("it refers to stored data of an unknown type");
        _out.storages.push_back(Storage{type.second, _out.texts[(*items)[2].node], (*items)[4].integer});
        _stack.push_back(make(Kind::storage, _out.storages.size() - 1));
    }

    void reduce(const Value& callee, const Value& args) {
        if (callee.kind != Kind::global || args.kind != Kind::tuple) fail("it calls something that is not a known function");
        const auto& [module, name] = _out.globals[callee.node];
        // A copy, because container() adds to the arena and may move the vectors a reference would
        // point to.
        const std::vector<Value> a = _out.containers[args.node];
        if (name == "OrderedDict" && a.empty()) {
            _stack.push_back(container(Kind::dict));
        } else if (name == "restore_type_tag" && a.size() == 2) {
            // The tag is dropped and the value itself passed on.
            _stack.push_back(a[0]);
        } else if (name == "_rebuild_tensor_v2" && a.size() == 6) {
            _stack.push_back(rebuild_tensor(a));
        } else {
            fail("it calls " + module + "." + name + " in a way the store does not use");
        }
    }

    // An empty tuple gives an empty list, as for a tensor without dimensions.
    std::vector<std::int64_t> integers(const Value& v) {
        if (v.kind != Kind::tuple) fail("a tensor's sizes or strides are not a tuple");
        std::vector<std::int64_t> out;
        for (const Value& item : _out.containers[v.node]) {
            if (item.kind != Kind::integer) fail("a tensor's sizes or strides are not whole numbers");
            out.push_back(item.integer);
        }
        return out;
    }

    // (storage, offset, sizes, strides, requires_grad, backward hooks)
    Value rebuild_tensor(const std::vector<Value>& a) {
        if (a[0].kind != Kind::storage || a[1].kind != Kind::integer || a[4].kind != Kind::boolean ||
            a[5].kind != Kind::dict)
            fail("it rebuilds a tensor from arguments the store does not use");
        // Offset, sizes and strides are passed on as read; only the number of sizes and strides is
        // compared.
        Tensor t{a[0].node, a[1].integer, integers(a[2]), integers(a[3])};
        if (t.sizes.size() != t.strides.size()) fail("a tensor has not as many strides as sizes");
        _out.tensors.push_back(std::move(t));
        return make(Kind::tensor, _out.tensors.size() - 1);
    }

    // Every container's depth, each computed once, without recursion; a
    // container that holds itself is refused.
    void check_nesting() {
        const std::size_t n = _out.containers.size();
        std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 open, 2 done
        std::vector<int> depth(n, 0);
        std::vector<std::pair<std::size_t, std::size_t>> path;  // container, next item
        for (std::size_t start = 0; start < n; ++start) {
            if (state[start]) continue;
            state[start] = 1;
            path.emplace_back(start, 0);
            while (!path.empty()) {
                auto& [node, next] = path.back();
                const auto& items = _out.containers[node];
                if (next < items.size()) {
                    // next refers into path, so advancing it here lets the walk resume after this
                    // item once the inner container is done.
                    const Value& item = items[next++];
                    if (!is_container(item)) continue;
                    // An open container is still on the path, so meeting it again closes a loop.
                    if (state[item.node] == 1) fail("a value contains itself");
                    if (state[item.node] == 0) {
                        state[item.node] = 1;
                        path.emplace_back(item.node, 0);
                    } else {
                        depth[node] = std::max(depth[node], depth[item.node] + 1);
                        if (depth[node] > max_nesting) fail(too_deep);
                    }
                    continue;
                }
                // Copied, since node refers into the path entry that pop_back removes.
                const std::size_t done = node;
                state[done] = 2;
                path.pop_back();
                if (!path.empty()) {
                    const std::size_t parent = path.back().first;
                    depth[parent] = std::max(depth[parent], depth[done] + 1);
                    if (depth[parent] > max_nesting) fail(too_deep);
                }
            }
        }
    }

    static constexpr const char* too_deep = "it nests values deeper than 100 levels";

    std::string_view _bytes;
    std::size_t _at = 0;
    std::size_t _op_at = 0;
    std::vector<Value> _stack;
    std::vector<std::size_t> _marks;
    std::vector<Value> _memo;
    std::vector<int> _height;  // of each container, as far as known while reading
    Pickle _out;
};

}  // namespace

Pickle unpickle(std::string_view bytes) { return Reader(bytes).run(); }

}  // namespace store_pickle
