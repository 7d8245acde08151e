// The label table both option readers share.
#include "config/option_registry.h"

#include <utility>

namespace {

template <class T>
bool holdsNonNull(const OptionDestination& destination) {
  const T* pointer = std::get_if<T>(&destination);
  return pointer != nullptr && *pointer != nullptr;
}

}  // namespace

bool destinationFitsType(int type, const OptionDestination& destination) {
  switch (type) {
    case TP_INT: return holdsNonNull<int*>(destination);
    case TP_DOUBLE: return holdsNonNull<double*>(destination);
    case TP_STRING: return holdsNonNull<std::string*>(destination);
    case TP_VEC_INT: return holdsNonNull<std::vector<int>*>(destination);
    case TP_VEC_DOUBLE:
    case TP_EXT_VEC_DOUBLE: return holdsNonNull<std::vector<double>*>(destination);
    case TP_VEC_STRING: return holdsNonNull<std::vector<std::string>*>(destination);
    default: return true;
  }
}

bool OptionRegistry::add(const std::string& label, int type, OptionDestination destination) {
  if (!destinationFitsType(type, destination)) return false;
  OptionTarget& target = targets_[toLower(label)];
  target.type = type;
  target.destination = std::move(destination);
  return true;
}

OptionTarget OptionRegistry::find(const std::string& label) const {
  auto it = targets_.find(label);
  if (it == targets_.end()) return OptionTarget{};
  return it->second;
}
