// The file VARNO makes at a name the user gave: whatever is planted at the name is refused and
// left as it was, a hard link's other name keeps its bytes, nothing shows at the name before
// the file is put there, and a killed run's temporary name is removed by the next run.

#include "host/system/created_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/system/system_call.h"
#include "tests/support/temporary_folder.h"

namespace varno::host {
namespace {

namespace fs = std::filesystem;
using Way = CreatedFile::Way;

void writeText(const CreatedFile& file, std::string_view text) {
  ASSERT_TRUE(writeAll(file.descriptor(),
                       {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

class CreatedFileTest : public ::testing::TestWithParam<Way> {
 protected:
  const testing::TemporaryFolder folder_{"varno-created"};
  const std::string path_ = folder_.file("out");
  const std::string victim_ = folder_.file("victim");
};

struct Planted {
  const char* what;
  std::function<void(const std::string& at, const std::string& victim)> plant;
};

TEST_P(CreatedFileTest, AnythingButARegularFileAtTheNameIsRefusedAndLeftAsItWas) {
  const std::vector<Planted> planted{
      {"a FIFO", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a symlink", [](const auto& at, const auto& victim) { fs::create_symlink(victim, at); }},
      {"a dangling symlink",
       [](const auto& at, const auto& victim) { fs::create_symlink(victim + ".none", at); }},
      {"a device", [](const auto& at, const auto&) { fs::create_symlink("/dev/null", at); }},
      {"a folder", [](const auto& at, const auto&) { fs::create_directory(at); }},
  };
  for (const auto& thing : planted) {
    SCOPED_TRACE(thing.what);
    const std::string name = folder_.file(std::string("at-") + thing.what);
    std::ofstream(victim_) << "the victim's bytes";
    thing.plant(name, victim_);
    const auto before = fs::symlink_status(name).type();
    const bool device = std::string(thing.what) == "a device";
    // A device stands at its own name: /dev/null itself, not a link to it.
    const std::string at = device ? "/dev/null" : name;
    EXPECT_THROW((CreatedFile{at, 0644, GetParam()}), std::invalid_argument);
    EXPECT_EQ(fs::symlink_status(name).type(), before);
    EXPECT_EQ(testing::fileContents(victim_), "the victim's bytes");
    EXPECT_FALSE(fs::exists(victim_ + ".none"));
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_P(CreatedFileTest, AHardLinkAtTheNameIsReplacedAndItsOtherNameKeepsItsBytes) {
  std::ofstream(victim_) << "the victim's bytes";
  fs::create_hard_link(victim_, path_);
  CreatedFile file(path_, 0644, GetParam());
  file.place();
  writeText(file, "new");
  file.close();
  EXPECT_EQ(testing::fileContents(victim_), "the victim's bytes");
  EXPECT_EQ(testing::fileContents(path_), "new");
  EXPECT_EQ(fs::hard_link_count(path_), 1u);
}

TEST_P(CreatedFileTest, NothingShowsAtTheNameUntilPlacedAndNothingStaysWhenNotPlaced) {
  std::ofstream(path_) << "an earlier run's";
  {
    CreatedFile file(path_, 0644, GetParam());
    writeText(file, "half");
    EXPECT_EQ(testing::fileContents(path_), "an earlier run's");
    file.removeEarlier();
    EXPECT_FALSE(fs::exists(path_));
  }
  EXPECT_EQ(folder_.names(), std::set<std::string>{});
  CreatedFile file(path_, 0600, GetParam());
  writeText(file, "whole");
  file.place();
  EXPECT_EQ(folder_.names(), std::set<std::string>{"out"});
  EXPECT_EQ(testing::fileContents(path_), "whole");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_P(CreatedFileTest, AFolderThatCannotTakeItIsAnOpenErrorNamingThePath) {
  try {
    CreatedFile file(folder_.file("missing/out"), 0644, GetParam());
    FAIL() << "made";
  } catch (const std::system_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "open " + folder_.file("missing/out") + ": No such file or directory");
  }
}

// A run killed before its file is in place leaves nothing, or a temporary name that the next
// run at that name removes; a temporary name of a run still going is its own.
TEST_P(CreatedFileTest, AKilledRunsTemporaryFileIsGoneByTheNextRun) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* file = new CreatedFile(path_, 0644, GetParam());  // never closed: the run is killed
    static_cast<void>(file);
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto left = folder_.names();
  if (GetParam() == Way::unnamedWhereAllowed) {
    EXPECT_EQ(left, std::set<std::string>{}) << "the file system takes unnamed files";
  } else {
    EXPECT_EQ(left.size(), 1u);
  }
  const std::string other = path_ + ".varno-1-running";  // process 1 is always there
  std::ofstream(other) << "another run's";
  {
    CreatedFile next(path_, 0644, Way::named);
    EXPECT_EQ(folder_.names().size(), 2u) << "the leftover went, this one came";
  }
  EXPECT_EQ(folder_.names(), std::set<std::string>{"out.varno-1-running"});
}

INSTANTIATE_TEST_SUITE_P(EitherWay, CreatedFileTest,
                         ::testing::Values(Way::unnamedWhereAllowed, Way::named),
                         [](const auto& way) {
                           return way.param == Way::named ? "Named" : "Unnamed";
                         });

}  // namespace
}  // namespace varno::host
