// Every example of the README (as in the source and as installed) and of the man pages runs as
// written, by bash in a scratch folder: the programs as the document names them (the source
// README's build/release/ and scripts/ are this build's and this tree's, the others are found on
// PATH), with no port set. Only examples that need what a test cannot have are left out, each
// kind named below with why.

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e_cases.h"

namespace varno::test {
namespace {

namespace fs = std::filesystem;

// Markdown's indented blocks, without their indent.
std::vector<std::string> markdownBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream lines(text);
  std::string block;
  bool afterBlank = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("    ") && (afterBlank || !block.empty())) {
      block += line.substr(4) + "\n";
      continue;
    }
    if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
    afterBlank = line.empty();
  }
  if (!block.empty()) {
    blocks.push_back(block);
  }
  return blocks;
}

// A man page's .EX ... .EE blocks as the reader sees them.
std::vector<std::string> manPageBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream lines(text);
  std::string block;
  bool inExample = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == ".EX" || line == ".EE") {
      if (line == ".EE") {
        blocks.push_back(block);
        block.clear();
      }
      inExample = line == ".EX";
      continue;
    }
    if (inExample) {
      for (std::size_t at = 0; (at = line.find('\\', at)) != std::string::npos; ++at) {
        line.replace(at, 2, line[at + 1] == 'e' ? "\\" : std::string(1, line[at + 1]));
      }
      block += line + "\n";
    }
  }
  return blocks;
}

struct LeftOut {
  std::string_view mark;  // a block holding this is not run
  std::string_view why;
};

constexpr std::array leftOut{
    LeftOut{"/dev/ttyUSB0", "a real modem"},
    LeftOut{"modems.example.invalid", "a terminal server on another machine"},
    LeftOut{"connection: &modem1", "ser2net's configuration, not a command"},
    LeftOut{"returned an exit code of", "a log line, not a command"},
    LeftOut{"scripts/run", "the build itself"},
    LeftOut{"scripts/test", "the build itself"},
    LeftOut{"cmake ", "the build itself"},
    LeftOut{"dpkg-buildpackage", "the build itself"},
    LeftOut{"systemctl ", "systemd as process 1"},
    LeftOut{":::: lines.txt", "a bank of modems: tests/bank/check-bank runs it as written"},
};

bool runnable(const std::string& block) {
  for (const LeftOut& kind : leftOut) {
    if (block.find(kind.mark) != std::string::npos) {
      return false;
    }
  }
  return true;
}

struct BlockRun {
  int status = -1;
  std::string output;
};

// The block run by bash in a new folder; a server it started must be gone when it ends.
BlockRun runBlock(const std::string& block, bool sourceLayout) {
  char name[] = "/tmp/varno-example-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    return {};
  }
  const fs::path folder = name;
  if (sourceLayout) {
    fs::create_directory(folder / "build");
    fs::create_directory_symlink(VARNO_BINARY_DIR, folder / "build" / "release");
    fs::create_directory_symlink(fs::path(VARNO_SOURCE_DIR) / "scripts", folder / "scripts");
  }
  std::ofstream(folder / "lines.sh")
      << "set -e\n"
      << block << "wait $! 2>/dev/null || true\nif kill -0 $! 2>/dev/null; then exit 9; fi\n";
  const std::string command = "cd '" + folder.string() +
                              "' && env -u VARNO_COM1 -u VARNO_COM2 VARNO_SPEAKER=none PATH='" +
                              VARNO_BINARY_DIR +
                              "':\"$PATH\" timeout 60 bash lines.sh "
                              "</dev/null >out.txt 2>&1";
  const int wait = std::system(command.c_str());
  BlockRun run{WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, fileText(folder / "out.txt")};
  fs::remove_all(folder);
  return run;
}

struct Document {
  fs::path path;
  bool manPage;
  bool sourceLayout;  // names build/release/ and scripts/
};

class DocumentedExamples : public testing::TestWithParam<Document> {};

TEST_P(DocumentedExamples, RunAsWritten) {
  const Document& document = GetParam();
  const std::string text = fileText(document.path);
  ASSERT_FALSE(text.empty()) << document.path;
  const auto blocks = document.manPage ? manPageBlocks(text) : markdownBlocks(text);
  int ran = 0;
  for (const std::string& block : blocks) {
    if (!runnable(block)) {
      continue;
    }
    ++ran;
    const BlockRun run = runBlock(block, document.sourceLayout);
    EXPECT_EQ(run.status, 0) << document.path << ":\n" << block << run.output;
    EXPECT_EQ(run.output.find("not available"), std::string::npos) << block << run.output;
    if (block.find("varno /Y") != std::string::npos) {
      EXPECT_NE(run.output.find("Exit code: 0"), std::string::npos) << block << run.output;
    }
  }
  EXPECT_GT(ran, 0) << document.path << " has no example that runs";
}

const fs::path source = VARNO_SOURCE_DIR;
const fs::path built = VARNO_BINARY_DIR;

INSTANTIATE_TEST_SUITE_P(ReadmesAndManPages, DocumentedExamples,
                         testing::Values(Document{source / "README.md", false, true},
                                         Document{built / "doc/README.md", false, false},
                                         Document{built / "man/varno.1", true, false},
                                         Document{built / "man/varno-modem.1", true, false},
                                         Document{built / "man/varno-sim.1", true, false},
                                         Document{built / "man/varno-trace-svg.1", true, false}),
                         [](const testing::TestParamInfo<Document>& param) {
                           std::string name =
                               param.param.path.filename().string() +
                               (param.param.path.parent_path().filename() == "doc" ? "_installed"
                                                                                   : "");
                           for (char& c : name) {
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace varno::test
