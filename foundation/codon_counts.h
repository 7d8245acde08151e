// The codon counts every layer speaks of: triplets, sense codons and the indel state.
#pragma once

// The 64 triplets of the bases TCAG, numbered 0..63 in TCAG order.
constexpr int kTriplets = 64;
// The 61 triplets that are no stop codon: the codon states 0..60, in the same order.
constexpr int kSenseCodons = 61;
// The codon state of an indel ("---"), right after the sense codons.
constexpr int kIndelState = kSenseCodons;
// The codon states of an alignment with indels (its maxCodon): the sense codons and the indel
// state. An alignment without indels has kSenseCodons.
constexpr int kCodonStatesWithIndel = kSenseCodons + 1;
