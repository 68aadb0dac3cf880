#pragma once
// Map that keeps the order in which keys were first inserted.
//  - iteration visits entries in that order;
//  - assigning to an existing key keeps its place;
//  - erase keeps the order of the others;
//  - find / contains / at / erase are O(1) on average.
// Used for every map of state items keyed by their 64-bit id, and for
// records whose key order is part of what they say (the render style record).
#include <cstddef>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel {

template <typename K, typename V>
class OrderedMap {
    using Entries = std::list<std::pair<const K, V>>;

public:
    using value_type = std::pair<const K, V>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    OrderedMap() = default;
    OrderedMap(const OrderedMap& other) { *this = other; }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            clear();
            for (const auto& [k, v] : other) insert_or_assign(k, v);
        }
        return *this;
    }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(const K& key) const { return index_.count(key) != 0; }

    iterator find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? entries_.end() : it->second;
    }
    const_iterator find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? entries_.cend() : const_iterator(it->second);
    }

    // Throws KeyError carrying the key when absent.
    V& at(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) throw KeyError(text::of(key));
        return it->second->second;
    }
    const V& at(const K& key) const {
        auto it = index_.find(key);
        if (it == index_.end()) throw KeyError(text::of(key));
        return it->second->second;
    }

    // New keys go to the end; an existing key keeps its place and gets the new value.
    void insert_or_assign(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            it->second->second = std::move(value);
            return;
        }
        entries_.emplace_back(key, std::move(value));
        index_.emplace(key, std::prev(entries_.end()));
    }

    // Adds the key at the end unless present, which stays as it is; returns
    // whether it was added. One look-up where contains and insert take two.
    bool insert_new(const K& key, V value) {
        auto [at, added] = index_.try_emplace(key);
        if (!added) return false;
        try {
            entries_.emplace_back(key, std::move(value));
        } catch (...) {
            index_.erase(at);
            throw;
        }
        at->second = std::prev(entries_.end());
        return true;
    }

    // Removes the key if present; returns whether it was.
    bool erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        entries_.erase(it->second);
        index_.erase(it);
        return true;
    }

    // Removes and returns the value under key; throws KeyError when absent.
    V pop(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) throw KeyError(text::of(key));
        V value = std::move(it->second->second);
        entries_.erase(it->second);
        index_.erase(it);
        return value;
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    // Equal when both hold equal entries in the same order.
    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e.first);
        return out;
    }

private:
    Entries entries_;
    std::unordered_map<K, iterator> index_;
};

}  // namespace tarnel
