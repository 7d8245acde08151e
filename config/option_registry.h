// The label table both option readers share: lower-case label -> type code and destination.
#pragma once

#include <map>
#include <string>
#include <vector>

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

  // Every entry, in the order of first registration.
  std::vector<OptionTarget> entries() const;

  // The registered label (as spelt at registration) closest to `label` when it is near enough
  // to be a likely misspelling (letter case ignored; a swap of two neighbouring letters counts as
  // one edit): at most one edit for labels of up to four letters, two for longer ones. Empty
  // when none is near; the first registered wins a tie.
  std::string closest(const std::string& label) const;

 private:
  std::map<std::string, OptionTarget> targets_;
  std::vector<std::string> order_;  // lower-cased labels in the order of first registration
};

// Whether `destination` holds a non-null pointer of the alternative that type code `type` writes.
bool destinationFitsType(int type, const OptionDestination& destination);
