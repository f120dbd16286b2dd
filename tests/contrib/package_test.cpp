// What a user installs: the Release build that `make package` made of this
// checkout (make_package.sh, run before these tests), installed with
// `cmake --install` into a scratch prefix and packed into the .deb.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_process.h"
#include "support/scratch_folder.h"
#include "support/test_files.h"

namespace korval::contrib {
namespace {

const std::string out = KORVAL_PACKAGE_OUT;
const std::string prefix = out + "/prefix";
const std::string source = KORVAL_SOURCE;

struct Result {
    int exit_code;
    std::string output;  // standard output and error
};

Result run(const std::string& command) {
    testing::HeadlessOptions options;
    options.binary = "/bin/sh";
    options.folder = out;
    options.args = {"-c", command + " 2>&1"};
    options.no_input = true;
    options.keep_output = true;
    testing::HeadlessProcess process(options);
    std::string output = process.output();
    return {testing::exit_code(process.wait()), output};
}

bool tool_present(const std::string& name) {
    return run("command -v " + name).exit_code == 0;
}

std::string the_deb() {
    std::vector<std::string> debs;
    if (DIR* dir = opendir((out + "/build").c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind("korval_", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".deb") == 0)
                debs.push_back(out + "/build/" + name);
        }
        closedir(dir);
    }
    EXPECT_EQ(debs.size(), 1u) << "one korval_*.deb in " << out << "/build";
    return debs.empty() ? "" : debs.front();
}

// The unit as installed under `root`: the loop named by its full path.
std::string unit_for(const std::string& root) {
    std::string unit = testing::read_fixture(source + "/contrib", "korval@.service");
    const std::string shipped = "ExecStart=/usr/bin/korval-loop";
    std::size_t at = unit.find(shipped);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        unit.replace(at, shipped.size(), "ExecStart=" + root + "/bin/korval-loop");
    return unit;
}

// The files an install lays out, by their path under the prefix, and what
// each must hold (empty: checked apart).
struct Installed {
    std::string path;
    std::string source_file;
    bool executable;
};

const std::vector<Installed> installed = {
    {"bin/korval", "", true},
    {"bin/korval-loop", "contrib/korval-loop", true},
    {"lib/systemd/system/korval@.service", "", false},
    {"share/doc/korval/README.md", "README.md", false},
    {"share/doc/korval/examples/START.BAT", "contrib/START.BAT", false},
    {"share/man/man1/korval.1", "doc/korval.1", false},
};

void expect_stripped(const std::string& binary) {
    Result sections = run("readelf -S --wide '" + binary + "'");
    ASSERT_EQ(sections.exit_code, 0) << sections.output;
    EXPECT_NE(sections.output.find(".text"), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << binary << " is not stripped";
}

void expect_laid_out(const std::string& root, const std::string& unit) {
    for (const Installed& file : installed) {
        SCOPED_TRACE(file.path);
        std::string path = root + "/" + file.path;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << "missing";
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ((info.st_mode & 0111) == 0111, file.executable) << std::oct << info.st_mode;
        if (!file.source_file.empty()) {
            EXPECT_EQ(testing::read_file(path),
                      testing::read_file(source + "/" + file.source_file));
        }
    }
    EXPECT_EQ(testing::read_file(root + "/lib/systemd/system/korval@.service"), unit);
    expect_stripped(root + "/bin/korval");
}

TEST(Install, PutsEachFileWhereADebianUserLooksAndTheBinaryStripped) {
    expect_laid_out(prefix, unit_for(prefix));
}

// `make` and `make run` build the program alone: the test tools are not
// even looked for.
TEST(Install, ProgramBuildLooksForNoTestTool) {
    std::string cache = testing::read_file(out + "/build/CMakeCache.txt");
    ASSERT_FALSE(cache.empty());
    EXPECT_NE(cache.find("BUILD_TESTING:BOOL=OFF"), std::string::npos);
    EXPECT_EQ(cache.find("GTest"), std::string::npos);
    EXPECT_FALSE(testing::file_exists(out + "/build/tests"));
}

TEST(Install, UnitPassesSystemdAnalyzeVerify) {
    if (!tool_present("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    // The unit's Documentation= names the man page; where man itself is
    // missing that check is left out.
    std::string man = tool_present("man") ? "MANPATH='" + prefix + "/share/man' " : "";
    std::string no_man = man.empty() ? " --man=no" : "";
    Result verify = run(man + "systemd-analyze verify" + no_man + " '" + prefix +
                        "/lib/systemd/system/korval@.service'");
    EXPECT_EQ(verify.exit_code, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
}

std::string field(const std::string& control, const std::string& name) {
    std::smatch match;
    std::regex line("(^|\n) " + name + ": ([^\n]*)");
    return std::regex_search(control, match, line) ? match[2].str() : "";
}

TEST(Package, ControlNamesKorvalAndNeedsOnlyTheCLibrary) {
    Result info = run("dpkg-deb --info '" + the_deb() + "'");
    ASSERT_EQ(info.exit_code, 0) << info.output;
    Result arch = run("dpkg --print-architecture");
    EXPECT_EQ(field(info.output, "Package"), "korval");
    EXPECT_EQ(field(info.output, "Version"), "1.0");
    EXPECT_EQ(field(info.output, "Architecture") + "\n", arch.output);
    EXPECT_EQ(field(info.output, "Section"), "utils");
    EXPECT_EQ(field(info.output, "Description"),
              "full-screen text-mode boot menu that hands the chosen command to a start-up script");
    // ncursesw and the C++ run-time are linked in.
    EXPECT_TRUE(
        std::regex_match(field(info.output, "Depends"), std::regex(R"(libc6 \(>= [0-9.]+\))")))
        << info.output;
}

TEST(Package, ListsTheInstalledFilesUnderUsr) {
    Result contents = run("dpkg-deb --contents '" + the_deb() + "'");
    ASSERT_EQ(contents.exit_code, 0) << contents.output;
    std::set<std::string> files, expected;
    std::istringstream lines(contents.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '-') continue;  // folders
        files.insert(line.substr(line.rfind(' ') + 1));
    }
    for (const Installed& file : installed) expected.insert("./usr/" + file.path);
    EXPECT_EQ(files, expected) << contents.output;
}

TEST(Package, UnpacksToTheSameFilesAsTheInstall) {
    testing::TempFolder root;
    Result unpack = run("dpkg-deb -x '" + the_deb() + "' '" + root.path() + "'");
    ASSERT_EQ(unpack.exit_code, 0) << unpack.output;
    expect_laid_out(root.path() + "/usr", unit_for("/usr"));
    EXPECT_EQ(testing::read_file(root.path() + "/usr/bin/korval"),
              testing::read_file(prefix + "/bin/korval"));
}

}  // namespace
}  // namespace korval::contrib
