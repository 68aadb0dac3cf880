#pragma once
// A child as a Cell or a Synapse, told by its exact class first. Frames and
// counts walk every child of a piece (20,000 cells), and comparing the class
// costs a small part of a dynamic_cast, which then serves only subclasses.
#include <typeinfo>

#include "state/cell.h"
#include "state/item.h"
#include "state/synapse.h"

namespace tarnel {

// `item` as a `Kind` (Cell or Synapse), or null when it is none.
template <typename Kind>
const Kind* child_as(const StateItem* item) {
    if (!item) return nullptr;
    const std::type_info& type = typeid(*item);
    if (type == typeid(Kind)) return static_cast<const Kind*>(item);
    if (type == typeid(Cell) || type == typeid(Synapse)) return nullptr;
    return dynamic_cast<const Kind*>(item);
}

}  // namespace tarnel
