// Every relative link of the README and of docs/*.md names a file of the repository, and every
// anchor a heading of the file it points into.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

// Targets of Markdown links and images, reference definitions and HTML src/href attributes.
std::vector<std::string> linkTargets(const std::string& text) {
  // Targets come out grouped by pattern, not in the order of the text: inline links and images,
  // then reference definitions, then HTML attributes.
  std::vector<std::string> out;
  const std::regex patterns[] = {
      std::regex(R"(\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))"),
      std::regex(R"((?:^|\n)\s*\[[^\]]+\]:\s*(\S+))"),
      std::regex(R"((?:src|href)\s*=\s*"([^"]+)\")"),
  };
  for (const std::regex& pattern : patterns) {
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      // Each pattern has exactly one capturing group, the target. A new pattern must keep to that,
      // with (?:...) for other groups.
      out.push_back((*it)[1].str());
    }
  }
  return out;
}

bool isExternal(const std::string& target) {
  for (const char* scheme : {"http://", "https://", "mailto:"}) {
    if (target.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

// The anchor a code host gives a heading: lower case, punctuation dropped (ASCII punctuation
// other than '-' and '_', and the dashes, signs and symbols of UTF-8 that begin with 0xE2, or
// are the multiplication sign and the middle dot), each blank a '-'.
std::string headingAnchor(const std::string& heading) {
  std::string out;
  for (std::size_t i = 0; i < heading.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(heading[i]);
    if (c == 0xE2 && i + 2 < heading.size()) {
      i += 2;
    } else if ((c == 0xC3 || c == 0xC2) && i + 1 < heading.size() &&
               (static_cast<unsigned char>(heading[i + 1]) == 0x97 ||
                static_cast<unsigned char>(heading[i + 1]) == 0xB7)) {
      ++i;
    } else if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') {
      out.push_back(static_cast<char>(std::tolower(c)));
    } else if (c == ' ') {
      out.push_back('-');
    }
  }
  return out;
}

// Every anchor of a Markdown text: its headings' (outside code blocks), a repeated one with
// "-1", "-2", ... as a code host numbers them.
std::set<std::string> anchorsOf(const std::string& text) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  std::istringstream in(text);
  std::string line;
  bool code = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) code = !code;
    if (code || line.empty() || line[0] != '#') continue;
    const std::size_t start = line.find_first_not_of('#');
    if (start == std::string::npos || line[start] != ' ') continue;
    const std::string anchor = headingAnchor(line.substr(start + 1));
    const int n = seen[anchor]++;
    anchors.insert(n == 0 ? anchor : anchor + "-" + std::to_string(n));
  }
  return anchors;
}

// The README and every Markdown file of docs/, relative to the repository root.
std::vector<std::string> documents(const std::string& root) {
  std::vector<std::string> out = {"README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(root + "/docs")) {
    if (entry.path().extension() == ".md")
      out.push_back("docs/" + entry.path().filename().string());
  }
  return out;
}

TEST(Readme, EveryRelativeLinkOfTheReadmeAndTheDocsResolves) {
  namespace fs = std::filesystem;
  const std::string root = VT_SOURCE_DIR;
  const bool gitCheckout = runCommand("git -C " + root + " rev-parse 2>/dev/null").status == 0;
  const std::vector<std::string> docs = documents(root);
  ASSERT_GT(docs.size(), 1u) << "no Markdown file in docs/";
  for (const std::string& doc : docs) {
    const std::string text = readFile(root + "/" + doc);
    ASSERT_FALSE(text.empty()) << doc;
    const fs::path folder = fs::path(doc).parent_path();
    int local = 0;
    for (const std::string& target : linkTargets(text)) {
      if (isExternal(target)) continue;
      ++local;
      const std::string file = target.substr(0, target.find('#'));
      const std::string anchor =
          target.find('#') == std::string::npos ? "" : target.substr(target.find('#') + 1);
      const std::string path = file.empty() ? doc : (folder / file).lexically_normal().string();
      const bool exists =
          fs::is_regular_file(root + "/" + path) || fs::is_directory(root + "/" + path);
      EXPECT_TRUE(exists) << doc << " links to " << target << ", which is not in the repository";
      if (!exists) continue;
      // In a git checkout the file must not be one that .gitignore keeps out of commits.
      if (gitCheckout) {
        EXPECT_NE(runCommand("git -C " + root + " check-ignore -q " + path).status, 0)
            << doc << " links to " << path << ", which .gitignore keeps out of the repository";
      }
      if (!anchor.empty()) {
        EXPECT_EQ(anchorsOf(readFile(root + "/" + path)).count(anchor), 1u)
            << doc << " links to " << target << ": no heading of " << path << " has that anchor";
      }
    }
    EXPECT_GT(local, 0) << doc << ": no local link found: the patterns no longer match";
  }
}

// The run reports the text quotes are those docs/figures/make.sh saved from its runs, between
// its markers, never typed by hand.
TEST(Readme, QuotedRunReportsAreThoseTheFiguresScriptSaved) {
  const std::string root = VT_SOURCE_DIR;
  const struct {
    const char* doc;
    const char* name;
  } quotes[] = {{"README.md", "example_report"},
                {"docs/user-guide.md", "example_report"},
                {"docs/user-guide.md", "example_two_chains_report"}};
  for (const auto& q : quotes) {
    const std::string text = readFile(root + "/" + q.doc);
    const std::string open = std::string("<!-- make.sh: ") + q.name + " -->\n";
    const std::string close = std::string("<!-- end ") + q.name + " -->";
    const std::size_t from = text.find(open);
    ASSERT_NE(from, std::string::npos) << q.doc << " lacks the marker of " << q.name;
    const std::size_t to = text.find(close, from);
    ASSERT_NE(to, std::string::npos) << q.doc << " lacks the end marker of " << q.name;
    const std::string saved = readFile(root + "/docs/figures/" + q.name + ".txt");
    ASSERT_FALSE(saved.empty()) << q.name;
    EXPECT_EQ(text.substr(from + open.size(), to - from - open.size()), "```\n" + saved + "```\n")
        << q.doc << ": the quoted " << q.name
        << " is not the saved one: run TEXT_ONLY=1 docs/figures/make.sh";
  }
}

TEST(Readme, HeadingAnchorsAsACodeHostMakesThem) {
  EXPECT_EQ(headingAnchor("Mixing: the joint mu\xE2\x80\x93omega move and tuned windows"),
            "mixing-the-joint-muomega-move-and-tuned-windows");
  EXPECT_EQ(headingAnchor("Figures: `tools/plot_summary.py`"), "figures-toolsplot_summarypy");
  EXPECT_EQ(anchorsOf("# A\n```\n# not a heading\n```\n## A\n#tag\n"),
            (std::set<std::string>{"a", "a-1"}));
}

TEST(Readme, LinkPatternsFindImagesFilesAndReferences) {
  const std::vector<std::string> found = linkTargets(
      "![a](docs/x.png) and [b](tools/y.py \"title\") [c](https://e.org) [d](#part)\n"
      "[ref]: examples/z.ini\n<img src=\"docs/w.png\">");
  // The reference definition comes after the four inline targets and the HTML image last,
  // following the order of the patterns.
  EXPECT_EQ(found, (std::vector<std::string>{"docs/x.png", "tools/y.py", "https://e.org", "#part",
                                             "examples/z.ini", "docs/w.png"}));
}

}  // namespace
