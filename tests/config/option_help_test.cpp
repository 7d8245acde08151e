// The option table of --help and the closest-label suggestion, from a registry.
#include "config/option_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/run_options.h"
#include "tests/config/option_fixture.h"

namespace {

// TestOptions leaves niter and thinning unset, and the table shows them as none rather than as the
// marker value. The label column keeps the registered spelling, so PIEXT stays in capitals.
TEST(OptionTable, EveryOptionInRegistrationOrderWithTypeAndDefault) {
  TestOptions options;
  options.muStart = 0.25;
  options.fields = {-1, 0, 5};
  // An empty list also reads none, while piExt and names show their one initial entry.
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

namespace {

// Every option of the program's table carries its help, and a type in words that fits what
// its value is stored as: an option is added with its help line or not at all.
TEST(ProgramOptionHelp, EveryOptionHasAMeaningValuesAndAFittingType) {
  RunOptions options;
  ControlWizard control;
  ArgumentWizard arguments;
  std::vector<OptionEntry> entries;
  registerOptions(control, arguments, options, &entries);
  ASSERT_FALSE(entries.empty());
  for (const OptionEntry& e : entries) {
    SCOPED_TRACE(e.key);
    EXPECT_STRNE(e.doc.meaning, "");
    EXPECT_STRNE(e.doc.values, "");
    const std::string type = e.doc.type;
    if (e.type == TP_INT) {
      EXPECT_EQ(type, "whole number");
    }
    if (e.type == TP_DOUBLE) {
      EXPECT_EQ(type, "number");
    }
    if (e.type == TP_VEC_INT) {
      EXPECT_EQ(type, "whole numbers");
    }
    if (e.type == TP_VEC_DOUBLE) {
      EXPECT_EQ(type, "numbers");
    }
    if (e.type == TP_STRING) {
      EXPECT_NE(type, "text");
    }  // numbers read as text say so too
  }
  const std::string help = optionHelp(entries);
  for (const OptionEntry& e : entries) {
    EXPECT_NE(help.find("\n  " + e.key + " "), std::string::npos) << e.key;
  }
}

}  // namespace
