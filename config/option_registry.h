// The label table both option readers share: lower-case label -> type code and destination.
#pragma once

#include <map>
#include <string>

#include "config/option_types.h"

class OptionRegistry {
 public:
  // Registers `label` (lower-cased) with `type` and `destination`, replacing an earlier entry of
  // the same label. Returns false, registering nothing, when the destination is null or its
  // alternative does not fit the type code; codes outside TP_INT..TP_VEC_STRING accept anything,
  // since their values are never stored.
  bool add(const std::string& label, int type, OptionDestination destination);

  // The entry of an already lower-cased label; TP_UNKNOWN with no destination when absent.
  OptionTarget find(const std::string& label) const;

 private:
  std::map<std::string, OptionTarget> targets_;
};

// Whether `destination` holds a non-null pointer of the alternative that type code `type` writes.
bool destinationFitsType(int type, const OptionDestination& destination);
