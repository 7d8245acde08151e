// The option table of a run: defaults and registration with both readers.
#include "config/run_options.h"

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_types.h"

RunOptions::RunOptions() {
  for (double& p : prMOVE) p = 0.0;
  prMOVE[CHANGE_OBLOCK] = kDefaultChangeOblock;
  prMOVE[EXTEND_OBLOCK] = kDefaultExtendOblock;
  prMOVE[SPLIT_OBLOCK] = kDefaultSplitMergeOblock;
  prMOVE[CHANGE_MU] = kDefaultChangeMu;
  prMOVE[CHANGE_KAPPA] = kDefaultChangeKappa;
  prMOVE[CHANGE_RBLOCK] = kDefaultChangeRblock;
  prMOVE[EXTEND_RBLOCK] = kDefaultExtendRblock;
  prMOVE[SPLIT_RBLOCK] = kDefaultSplitMergeRblock;
  prMOVE[CHANGE_INDEL] = kDefaultChangeIndel;
  prMOVE[CHANGE_ORDER] = kDefaultChangeOrder;
  prMOVE[CHANGE_MU_OMEGA] = kDefaultChangeMuOmega;
  prMOVE[CHANGE_MU_OMEGA_TAPERED] = kDefaultChangeMuOmegaTapered;
}

namespace {

struct Registrar {
  ControlWizard& control;
  ArgumentWizard& arguments;
  std::vector<OptionEntry>* entries = nullptr;
  void operator()(const char* key, int type, OptionDestination destination) {
    control.add_label(key, type, destination);
    arguments.add_label(key, type, destination);
    if (entries != nullptr) entries->push_back({key, type, destination});
  }
};

}  // namespace

void registerOptions(ControlWizard& control, ArgumentWizard& arguments, RunOptions& o,
                     std::vector<OptionEntry>* entries) {
  Registrar add{control, arguments, entries};
  add("FASTA", TP_STRING, &o.hapfile);
  add("pi", TP_VEC_DOUBLE, &o.pi);
  add("piindel", TP_DOUBLE, &o.piindel);
  add("norders", TP_INT, &o.norders);
  add("orders", TP_VEC_INT, &o.orders);
  add("seed", TP_INT, &o.seed);
  add("muPrior", TP_STRING, &o.muPrior);
  add("kappaPrior", TP_STRING, &o.kappaPrior);
  add("omegaPrior", TP_STRING, &o.omegaPrior);
  add("rhoPrior", TP_STRING, &o.rhoPrior);
  add("indelPrior", TP_STRING, &o.indelPrior);
  add("muParam", TP_VEC_DOUBLE, &o.muParam);
  add("kappaParam", TP_VEC_DOUBLE, &o.kappaParam);
  add("omegaParam", TP_VEC_DOUBLE, &o.omegaParam);
  add("rhoParam", TP_VEC_DOUBLE, &o.rhoParam);
  add("indelParam", TP_VEC_DOUBLE, &o.indelParam);
  add("muStart", TP_DOUBLE, &o.muStart);
  add("kappaStart", TP_DOUBLE, &o.kappaStart);
  add("omegaStart", TP_VEC_DOUBLE, &o.omegaStart);
  add("rhoStart", TP_VEC_DOUBLE, &o.rhoStart);
  add("indelStart", TP_DOUBLE, &o.indelStart);
  add("oblock", TP_DOUBLE, &o.oblock);
  add("rblock", TP_DOUBLE, &o.rblock);
  add("niter", TP_INT, &o.niter);
  add("OMEGA_MODEL", TP_STRING, &o.omegaModel);
  add("RHO_MODEL", TP_STRING, &o.rhoModel);
  add("binary", TP_STRING, &o.binary);
  add("CHANGE_OBLOCK", TP_DOUBLE, &o.prMOVE[CHANGE_OBLOCK]);
  add("EXTEND_OBLOCK", TP_DOUBLE, &o.prMOVE[EXTEND_OBLOCK]);
  add("SPLITMERGE_OBLOCK", TP_DOUBLE, &o.prMOVE[SPLIT_OBLOCK]);
  add("CHANGE_MU", TP_DOUBLE, &o.prMOVE[CHANGE_MU]);
  add("CHANGE_KAPPA", TP_DOUBLE, &o.prMOVE[CHANGE_KAPPA]);
  add("CHANGE_RBLOCK", TP_DOUBLE, &o.prMOVE[CHANGE_RBLOCK]);
  add("EXTEND_RBLOCK", TP_DOUBLE, &o.prMOVE[EXTEND_RBLOCK]);
  add("SPLITMERGE_RBLOCK", TP_DOUBLE, &o.prMOVE[SPLIT_RBLOCK]);
  add("CHANGE_INDEL", TP_DOUBLE, &o.prMOVE[CHANGE_INDEL]);
  add("CHANGE_ORDER", TP_DOUBLE, &o.prMOVE[CHANGE_ORDER]);
  add("datafile", TP_STRING, &o.datafile);
  add("outfile", TP_STRING, &o.outfile);
  add("fields", TP_VEC_INT, &o.fields);
  add("thinning", TP_INT, &o.thinning);
  add("efficient", TP_STRING, &o.efficient);
  add("evaluate", TP_INT, &o.evaluate);
  add("coutput", TP_STRING, &o.coutput);
  add("overwrite", TP_STRING, &o.overwrite);
  add("checkpoint", TP_STRING, &o.checkpoint);
  add("checkpointEvery", TP_DOUBLE, &o.checkpointEvery);
  add("resume", TP_STRING, &o.resume);
  add("threads", TP_STRING, &o.threads);
  add("ambiguous", TP_STRING, &o.ambiguous);
  add("terminalGaps", TP_STRING, &o.terminalGaps);
  add("CHANGE_MU_OMEGA", TP_STRING, &o.changeMuOmega);
  add("CHANGE_MU_OMEGA_TAPERED", TP_STRING, &o.changeMuOmegaTapered);
  add("muWindow", TP_STRING, &o.muWindow);
  add("kappaWindow", TP_STRING, &o.kappaWindow);
  add("omegaWindow", TP_STRING, &o.omegaWindow);
  add("rhoWindow", TP_STRING, &o.rhoWindow);
  add("indelWindow", TP_STRING, &o.indelWindow);
  add("muOmegaWindow", TP_STRING, &o.muOmegaWindow);
  add("omegaSplitWindow", TP_STRING, &o.omegaSplitWindow);
  add("rhoSplitWindow", TP_STRING, &o.rhoSplitWindow);
  add("omegaExtendReach", TP_STRING, &o.omegaExtendReach);
  add("rhoExtendReach", TP_STRING, &o.rhoExtendReach);
  add("tune", TP_STRING, &o.tune);
  add("likelihood", TP_STRING, &o.likelihood);
  add("heatedChains", TP_STRING, &o.heatedChains);
  add("heat", TP_STRING, &o.heat);
  add("swapEvery", TP_STRING, &o.swapEvery);
  add("omegaSweepEvery", TP_STRING, &o.omegaSweepEvery);
  add("INSERTREMOVE_OBLOCK", TP_STRING, &o.insertRemoveOblock);
  add("INSERTREMOVE_RBLOCK", TP_STRING, &o.insertRemoveRblock);
  add("oblockPrior", TP_STRING, &o.oblockPrior);
  add("oblockParam", TP_VEC_DOUBLE, &o.oblockParam);
  add("rblockPrior", TP_STRING, &o.rblockPrior);
  add("rblockParam", TP_VEC_DOUBLE, &o.rblockParam);
  add("chains", TP_STRING, &o.chains);
  add("stop", TP_STRING, &o.stop);
  add("checkEvery", TP_STRING, &o.checkEvery);
  add("burnin", TP_STRING, &o.burnin);
  add("maxRhat", TP_STRING, &o.maxRhat);
  add("minESS", TP_STRING, &o.minESS);
  add("maxSpread", TP_STRING, &o.maxSpread);
  add("summary", TP_STRING, &o.summary);
}
