#pragma once
// The parts of a scenario or a report that the runner's extensions own, one record per type:
// a serial extension keeps its `SerialScenario` here and finds it again at run time, without
// the scenario record having to know the type.

#include <any>
#include <map>
#include <typeindex>
#include <utility>

namespace varno::runner {

class ExtensionParts {
 public:
  // Stores `part`, replacing a part of the same type.
  template <class Part>
  Part& set(Part part) {
    std::any& slot = parts_[std::type_index(typeid(Part))];
    slot = std::move(part);
    return std::any_cast<Part&>(slot);
  }

  template <class Part>
  const Part* find() const {
    const auto found = parts_.find(std::type_index(typeid(Part)));
    return found == parts_.end() ? nullptr : std::any_cast<Part>(&found->second);
  }

  template <class Part>
  Part* find() {
    const auto found = parts_.find(std::type_index(typeid(Part)));
    return found == parts_.end() ? nullptr : std::any_cast<Part>(&found->second);
  }

 private:
  std::map<std::type_index, std::any> parts_;
};

}  // namespace varno::runner
