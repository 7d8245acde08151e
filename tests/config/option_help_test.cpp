// The option table of --help and the closest-label suggestion, from a registry.
#include "config/option_help.h"

#include <gtest/gtest.h>

#include <string>

#include "config/control_wizard.h"
#include "tests/config/option_fixture.h"

namespace {

TEST(OptionTable, EveryOptionInRegistrationOrderWithTypeAndDefault) {
  TestOptions options;
  options.muStart = 0.25;
  options.fields = {-1, 0, 5};
  options.omegaStart.clear();
  ControlWizard wizard;
  options.registerWith(wizard);
  EXPECT_EQ(optionTable(wizard.registry()),
            "  option      type           default\n"
            "  niter       int            none\n"
            "  thinning    int            none\n"
            "  muStart     real           0.25\n"
            "  outfile     text           default.txt\n"
            "  fields      list of ints   -1, 0, 5\n"
            "  omegaStart  list of reals  none\n"
            "  PIEXT       file of reals  7\n"
            "  names       list of texts  seven\n");
}

TEST(OptionRegistry, ClosestLabelWithinTheEditLimit) {
  TestOptions options;
  ControlWizard wizard;
  options.registerWith(wizard);
  const OptionRegistry& r = wizard.registry();
  const struct {
    const char* written;
    const char* closest;
  } cases[] = {{"NITER", "niter"},
               {"nitre", "niter"},
               {"nite", "niter"},
               {"thinnning", "thinning"},
               {"omegastrt", "omegaStart"},
               {"piex", "PIEXT"},
               {"nit", ""},
               {"xyz", ""},
               {"", ""},
               {"outfiles", "outfile"},
               {"mustarts", "muStart"},
               {"fieldsss", "fields"},
               {"fieldssss", ""}};
  for (const auto& c : cases) EXPECT_EQ(r.closest(c.written), c.closest) << c.written;
  // A label far longer than any known one has none near it (and costs no distance table).
  EXPECT_EQ(r.closest(std::string(5000000, 'n')), "");
  EXPECT_EQ(r.closest("niter" + std::string(3, 'r')), "");
}

}  // namespace
