// Small alignments cut from the real ones of the tests, for checks that want diverse sequences,
// ragged ends or ambiguity codes on a few codons.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef VT_SOURCE_DIR
#error "VT_SOURCE_DIR must name the source tree"
#endif

// The records of a FASTA file, in order: name and sequence.
inline std::vector<std::pair<std::string, std::string>> readFastaRecords(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<std::string, std::string>> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      records.push_back({line.substr(1), ""});
    } else if (!records.empty()) {
      records.back().second += line;
    }
  }
  return records;
}

// Seven diverse abalone lysin sequences; their last codons hold the gap codons of ragged ends.
inline const std::vector<std::string>& lysinNames() {
  static const std::vector<std::string> names = {
      "RUFESCENS", "SORENSENI", "ROEI", "SCALARIS", "TUBERCULATA", "IRIS", "CYCLOBATES"};
  return names;
}

// Codons first .. first + count - 1 of the lysin sequences of lysinNames(), as FASTA text.
inline std::string lysinExcerpt(int first, int count) {
  const auto records =
      readFastaRecords(std::string(VT_SOURCE_DIR) + "/tests/golden/data/abalone_lysin.fasta");
  std::string out;
  for (const std::string& name : lysinNames()) {
    for (const auto& r : records) {
      if (r.first == name) out += ">" + name + "\n" + r.second.substr(3 * first, 3 * count) + "\n";
    }
  }
  return out;
}

// The FASTA text with ambiguity codes put into codons of at least 21: two-fold codes (Y, R) in
// three sequences, N and the three-fold H in two more, and one codon wholly unknown. The codes
// sit where they allow sense codons in both lysin excerpts of the tests (codons 90 and 110 on).
inline std::string withAmbiguityCodes(const std::string& fasta) {
  std::istringstream in(fasta);
  std::string line, out;
  int record = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '>') {
      auto put = [&](int codon, int position, char code) { line[3 * codon + position] = code; };
      if (record == 1) put(3, 2, 'Y');
      if (record == 2) put(7, 0, 'Y');
      if (record == 3) put(12, 1, 'N');
      if (record == 4) {
        put(15, 2, 'H');
        line.replace(3 * 20, 3, "NNN");
      }
      if (record == 5) put(5, 2, 'R');
      ++record;
    }
    out += line + "\n";
  }
  return out;
}
