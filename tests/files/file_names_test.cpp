#include "services/files/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/files/file_machine.h"

namespace varno {
namespace {

struct NameCase {
  std::string name;
  std::string fullPath;  // empty: the error is expected
  std::uint16_t error = 0;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) {
    result += text;
  }
  return result;
}

// "C:\" and thirteen "AAAAAAAA\" are 120 bytes; the last component makes up the rest.
const std::string deepFolders = "\\" + repeat("AAAAAAAA\\", 13);

const NameCase nameCases[] = {
    // Drives, relative and absolute names, both separators.
    {"modem.log", "C:\\WORK\\SUB\\MODEM.LOG"},
    {"log\\x.txt", "C:\\WORK\\SUB\\LOG\\X.TXT"},
    {"\\log\\x.txt", "C:\\LOG\\X.TXT"},
    {"/log/x.txt", "C:\\LOG\\X.TXT"},
    {"c:/log\\x.txt", "C:\\LOG\\X.TXT"},
    {"c:x.txt", "C:\\WORK\\SUB\\X.TXT"},
    {"d:modem.log", "D:\\MODEM.LOG"},
    {"D:\\Logs\\a.b", "D:\\LOGS\\A.B"},
    {"q:\\x.log", "Q:\\X.LOG"},  // absolute: DOS is not asked until the open
    {"q:x.log", "", runError::deviceUnavailable},
    {"1:x.log", "", runError::deviceUnavailable},
    // 8.3: a dot put in after eight bytes, extensions cut after three.
    {"abcdefgh.txt", "C:\\WORK\\SUB\\ABCDEFGH.TXT"},
    {"abcdefghij", "C:\\WORK\\SUB\\ABCDEFGH.IJ"},
    {"abcdefghijklmn", "C:\\WORK\\SUB\\ABCDEFGH.IJK"},
    {"a.text", "C:\\WORK\\SUB\\A.TEX"},
    {"longfolder1\\x", "C:\\WORK\\SUB\\LONGFOLD.ER1\\X"},
    {"abcdefghi.txt", "", runError::badFileName},  // the put-in dot makes .txt a second one
    {"a.b.c", "", runError::badFileName},
    // Dot components.
    {".\\x", "C:\\WORK\\SUB\\X"},
    {"..\\x", "C:\\WORK\\X"},
    {"..\\..\\x", "C:\\X"},
    {"a\\..\\b", "C:\\WORK\\SUB\\B"},
    {"..\\..\\..\\x", "", runError::badFileName},
    {"\\..\\x", "", runError::badFileName},
    {"...\\x", "", runError::badFileName},
    {"...", "", runError::badFileName},
    {".log", "", runError::badFileName},
    {"..log", "", runError::badFileName},
    // Bad bytes; bytes from 128 up are names like any other.
    {"a\"b", "", runError::badFileName},
    {"a+b", "", runError::badFileName},
    {"a,b", "", runError::badFileName},
    {"ab:c", "", runError::badFileName},
    {"a:b", "", runError::deviceUnavailable},  // drive A:, which this machine lacks
    {"a;b", "", runError::badFileName},
    {"a<b", "", runError::badFileName},
    {"a=b", "", runError::badFileName},
    {"a>b", "", runError::badFileName},
    {"a[b", "", runError::badFileName},
    {"a]b", "", runError::badFileName},
    {"a|b", "", runError::badFileName},
    {"a\x01"
     "b",
     "", runError::badFileName},
    {"\x82t\xE9.log", "C:\\WORK\\SUB\\\x82T\xE9.LOG"},
    // Patterns: refused in the last component, left to DOS in a folder.
    {"log*.txt", "", runError::badFileName},
    {"log?.txt", "", runError::badFileName},
    {"\\d*r\\x.log", "C:\\D*R\\X.LOG"},
    {"\\d?r\\x.log", "C:\\D?R\\X.LOG"},
    // The 129-byte buffer.
    {deepFolders + "AAAAAAA.B", "C:" + deepFolders + "AAAAAAA.B"},
    {deepFolders + "AAAAAAAA.B", "", runError::badFileName},
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, NormaliseToFullPathOrRefuse) {
  testing::FileMachine machine({}, "work\\sub");
  sim::SimDrive driveD;
  machine.pc.dos.files.mount('D', driveD);
  const NameCase& c = GetParam();
  std::string fullPath;
  const std::uint16_t error =
      machine.errorOf([&] { fullPath = normaliseFileName(machine.services, c.name); });
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(fullPath, c.fullPath);
  if (c.error == 0) {
    EXPECT_LE(fullPath.size(), fullPathCapacity);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FileNames, ::testing::ValuesIn(nameCases));

TEST(FileNamesAtRoot, DotDotAboveTheRootIsRefusedAndNothingIsCreated) {
  testing::FileMachine machine;
  EXPECT_EQ(machine.errorOf([&] { normaliseFileName(machine.services, "..\\x.log"); }),
            runError::badFileName);
  EXPECT_EQ(machine.errorOf([&] { normaliseFileName(machine.services, "\\a\\..\\..\\x"); }),
            runError::badFileName);
  EXPECT_EQ(normaliseFileName(machine.services, "x.log"), "C:\\X.LOG");
  EXPECT_TRUE(machine.drive->files().empty());
}

}  // namespace
}  // namespace varno
