// What a user installs: the Release build that `make` made of this checkout,
// installed with `cmake --install` into a scratch prefix, and the source
// package and .deb that `make package` made from debian/ (make_package.sh,
// run before these tests).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The one file in `folder` whose name starts with `start` and ends with `end`.
std::string the_file(const std::string& folder, const std::string& start, const std::string& end) {
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind(start, 0) == 0 && name.size() > end.size() &&
                name.compare(name.size() - end.size(), end.size(), end) == 0)
                found.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    EXPECT_EQ(found.size(), 1u) << "one " << start << "*" << end << " in " << folder;
    return found.empty() ? "" : found.front();
}

std::string the_deb() {
    return the_file(out + "/build", "korval_", ".deb");
}
std::string the_dbgsym_deb() {
    return the_file(out + "/build", "korval-dbgsym_", ".deb");
}

const std::vector<std::string> units = {"korval@.service", "korval-serial@.service"};

// The unit as installed under `root`: the loop named by its full path.
std::string unit_for(const std::string& root, const std::string& name) {
    std::string unit = testing::read_fixture(source + "/contrib", name);
    const std::string shipped = "ExecStart=/usr/bin/korval-loop";
    std::size_t at = unit.find(shipped);
    EXPECT_NE(at, std::string::npos) << name;
    if (at != std::string::npos)
        unit.replace(at, shipped.size(), "ExecStart=" + root + "/bin/korval-loop");
    return unit;
}

// The files an install lays out, by their path under the prefix, and what
// each must hold.
struct Installed {
    std::string path;
    std::string source_file;  // empty: checked apart
    bool executable;
    bool gzipped;  // in the package, as Debian ships manual pages and long documents
};

const std::vector<Installed> installed = {
    {"bin/korval", "", true, false},
    {"bin/korval-loop", "contrib/korval-loop", true, false},
    {"lib/systemd/system/korval@.service", "", false, false},
    {"lib/systemd/system/korval-serial@.service", "", false, false},
    {"lib/sysusers.d/korval.conf", "contrib/korval-sysusers.conf", false, false},
    {"share/doc/korval/README.md", "README.md", false, true},
    {"share/doc/korval/examples/START.BAT", "contrib/START.BAT", false, false},
    {"share/man/man1/korval.1", "doc/korval.1", false, true},
    {"share/man/man1/korval-loop.1", "doc/korval-loop.1", false, true},
};

// What the package brings besides, under /usr: what Debian asks of every
// package, and lintian's overrides.
const std::vector<Installed> package_only = {
    {"share/doc/korval/copyright", "debian/copyright", false, false},
    {"share/doc/korval/changelog", "debian/changelog", false, true},
    {"share/lintian/overrides/korval", "debian/korval.lintian-overrides", false, false},
};

std::string packed_path(const Installed& file, bool in_package) {
    return file.path + (in_package && file.gzipped ? ".gz" : "");
}

std::string shipped_text(const std::string& path, bool gzipped) {
    if (!gzipped) return testing::read_file(path);
    Result text = run("gzip -dc '" + path + "'");
    EXPECT_EQ(text.exit_code, 0) << text.output;
    return text.output;
}

void expect_files(const std::string& root, const std::vector<Installed>& files, bool in_package) {
    for (const Installed& file : files) {
        SCOPED_TRACE(file.path);
        std::string path = root + "/" + packed_path(file, in_package);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << "missing";
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ((info.st_mode & 0111) == 0111, file.executable) << std::oct << info.st_mode;
        if (!file.source_file.empty()) {
            EXPECT_EQ(shipped_text(path, in_package && file.gzipped),
                      testing::read_file(source + "/" + file.source_file));
        }
    }
}

// `root` is where the files are, `installed_root` the prefix they name.
void expect_laid_out(const std::string& root, const std::string& installed_root, bool in_package) {
    expect_files(root, installed, in_package);
    for (const std::string& unit : units) {
        EXPECT_EQ(testing::read_file(root + "/lib/systemd/system/" + unit),
                  unit_for(installed_root, unit));
    }
}

std::string readelf(const std::string& options, const std::string& binary) {
    Result report = run("readelf --wide " + options + " '" + binary + "'");
    EXPECT_EQ(report.exit_code, 0) << report.output;
    return report.output;
}

bool has_symbol_table(const std::string& binary) {
    std::string sections = readelf("-S", binary);
    EXPECT_NE(sections.find(".text"), std::string::npos) << sections;
    return sections.find(".symtab") != std::string::npos;
}

// The package as unpacked by dpkg, once for all tests.
class Unpacked : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        root_ = new testing::TempFolder;
        Result unpack = run("dpkg-deb -x '" + the_deb() + "' '" + root_->path() +
                            "' && dpkg-deb -e '" + the_deb() + "' '" + root_->path() + "/DEBIAN'");
        EXPECT_EQ(unpack.exit_code, 0) << unpack.output;
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    static std::string usr() { return root_->path() + "/usr"; }
    static std::string binary() { return usr() + "/bin/korval"; }
    static testing::TempFolder* root_;
};
testing::TempFolder* Unpacked::root_ = nullptr;

TEST(Install, PutsEachFileWhereADebianUserLooks) {
    expect_laid_out(prefix, prefix, false);
}

// Stripping is left to `cmake --install --strip` and to the package's
// tools, which keep the symbols in the debug-symbol package.
TEST(Install, LeavesTheBinaryUnstripped) {
    EXPECT_TRUE(has_symbol_table(prefix + "/bin/korval"));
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

TEST(Install, UnitsPassSystemdAnalyzeVerify) {
    if (!tool_present("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    // The units' Documentation= names the man pages; where man itself is
    // missing that check is left out.
    std::string man = tool_present("man") ? "MANPATH='" + prefix + "/share/man' " : "";
    std::string no_man = man.empty() ? " --man=no" : "";
    for (const std::string& unit : units) {
        SCOPED_TRACE(unit);
        Result verify = run(man + "systemd-analyze verify" + no_man + " '" + prefix +
                            "/lib/systemd/system/" + unit + "'");
        EXPECT_EQ(verify.exit_code, 0) << verify.output;
        EXPECT_EQ(verify.output, "");
    }
}

std::string field(const std::string& control, const std::string& name) {
    std::smatch match;
    std::regex line("(^|\n) " + name + ": ([^\n]*)");
    return std::regex_search(control, match, line) ? match[2].str() : "";
}

TEST(Package, ControlNamesKorvalAndTheSharedLibrariesItNeeds) {
    Result info = run("dpkg-deb --info '" + the_deb() + "'");
    ASSERT_EQ(info.exit_code, 0) << info.output;
    Result arch = run("dpkg --print-architecture");
    EXPECT_EQ(field(info.output, "Package"), "korval");
    EXPECT_EQ(field(info.output, "Version"), "1.0");
    EXPECT_EQ(field(info.output, "Architecture") + "\n", arch.output);
    EXPECT_EQ(field(info.output, "Section"), "utils");
    std::string synopsis = field(info.output, "Description");
    EXPECT_EQ(synopsis, "full-screen text-mode boot menu for start-up scripts");
    EXPECT_LT(synopsis.size(), 80u);
    // dpkg-shlibdeps names the libraries the binary links; the postinst's
    // systemd-sysusers comes from one of the packages that have it.
    std::string depends = field(info.output, "Depends");
    for (const char* needed : {"libc6", "libtinfo6", "libstdc\\+\\+6", "libgcc-s1",
                               "systemd \\| systemd-standalone-sysusers \\| systemd-sysusers"}) {
        EXPECT_TRUE(std::regex_search(
            depends, std::regex(std::string("(^|, )") + needed + "( \\(>= [0-9.]+\\))?(,|$)")))
            << needed << " in " << depends;
    }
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
    for (const auto* table : {&installed, &package_only}) {
        for (const Installed& file : *table) expected.insert("./usr/" + packed_path(file, true));
    }
    EXPECT_EQ(files, expected) << contents.output;
}

TEST_F(Unpacked, HoldsTheSameFilesAsTheInstall) {
    expect_laid_out(usr(), "/usr", true);
    expect_files(usr(), package_only, true);
}

// The plain build is one binary to copy anywhere; the package's binary
// uses the system's terminfo library and C++ run-time, updated with them.
TEST_F(Unpacked, LinksTheSharedLibrariesThePlainBuildCarries) {
    std::string plain = readelf("-d", prefix + "/bin/korval");
    std::string packaged = readelf("-d", binary());
    for (const char* library : {"libtinfo.so.", "libstdc++.so."}) {
        EXPECT_EQ(plain.find(library), std::string::npos) << library << " in\n" << plain;
        EXPECT_NE(packaged.find(library), std::string::npos) << library << " in\n" << packaged;
    }
}

TEST_F(Unpacked, BinaryIsHardened) {
    struct Hardening {
        const char* what;
        const char* readelf_options;
        const char* shows;
    };
    const Hardening checks[] = {
        {"PIE", "-h", "Type: +DYN "},
        {"read-only relocations", "-l", "GNU_RELRO"},
        {"immediate binding", "-d", "BIND_NOW"},
        {"stack protector", "--dyn-syms", "__stack_chk_fail@"},
        {"fortified functions", "--dyn-syms", "__[a-z]+_chk@"},
    };
    for (const Hardening& check : checks) {
        std::string report = readelf(check.readelf_options, binary());
        EXPECT_TRUE(std::regex_search(report, std::regex(check.shows)))
            << check.what << ": no " << check.shows << " in\n"
            << report;
    }
}

// dh_strip takes the symbols out of the packaged binary into the
// debug-symbol package, found by the binary's build ID.
TEST_F(Unpacked, DebugSymbolsAreInTheDbgsymPackage) {
    EXPECT_FALSE(has_symbol_table(binary())) << binary() << " is not stripped";
    std::smatch id;
    std::string notes = readelf("-n", binary());
    ASSERT_TRUE(std::regex_search(notes, id, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)")))
        << notes;
    std::string debug_file =
        "./usr/lib/debug/.build-id/" + id[1].str() + "/" + id[2].str() + ".debug";
    Result contents = run("dpkg-deb --contents '" + the_dbgsym_deb() + "'");
    ASSERT_EQ(contents.exit_code, 0) << contents.output;
    EXPECT_NE(contents.output.find(" " + debug_file + "\n"), std::string::npos)
        << debug_file << " in\n"
        << contents.output;
}

std::string unit_user(const std::string& unit) {
    std::smatch user;
    return std::regex_search(unit, user, std::regex("\nUser=([^\n]*)\n")) ? user[1].str() : "";
}

// The postinst makes the user both units run as, with no login.
TEST_F(Unpacked, PostinstCreatesTheUnitsUser) {
    if (!tool_present("systemd-sysusers")) GTEST_SKIP() << "systemd-sysusers is not installed";
    // A system of its own, holding the package's files as dpkg leaves them
    // before it runs the postinst.
    testing::TempFolder target;
    ASSERT_EQ(mkdir(target.file("etc").c_str(), 0755), 0);
    Result postinst = run("dpkg-deb -x '" + the_deb() + "' '" + target.path() + "' && DPKG_ROOT='" +
                          target.path() + "' sh '" + root_->path() + "/DEBIAN/postinst' configure");
    ASSERT_EQ(postinst.exit_code, 0) << postinst.output;
    std::string passwd = testing::read_file(target.file("etc/passwd"));
    for (const std::string& unit : units) {
        std::string user = unit_user(testing::read_file(usr() + "/lib/systemd/system/" + unit));
        EXPECT_EQ(user, "korval") << unit;
        EXPECT_TRUE(std::regex_search(passwd, std::regex("(^|\n)" + user +
                                                         ":x:[0-9]+:[0-9]+:[^:\n]*:/var/lib/korval:"
                                                         "/usr/sbin/nologin\n")))
            << passwd;
    }
}

// The package build is dh's CMake build; its test step runs the unit tests
// alone (no terminal, emulator or virtual machine), and only there are the
// tests built at all.
TEST(Package, BuildRunsTheUnitTestsAlone) {
    std::string log = testing::read_file(out + "/package.log");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.find("dh binary --buildsystem=cmake"), std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("\n/usr/bin/ctest [^\n]* -L unit\n"))) << log;
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\n100% tests passed, 0 tests failed out of [1-9][0-9]*\n")));
    std::smatch labels;
    ASSERT_TRUE(std::regex_search(log, labels, std::regex("\nLabel Time Summary:\n((.+\n)*)")));
    EXPECT_TRUE(std::regex_match(labels[1].str(), std::regex("unit +=[^\n]*\n"))) << labels[1];
}

TEST(Package, BuildsTheTestsOnlyWhenItRunsThem) {
    struct Case {
        const char* options;
        const char* testing;
    };
    for (const Case& c : {Case{"", "ON"}, Case{"parallel=2", "ON"}, Case{"nocheck", "OFF"},
                          Case{"parallel=2 nocheck", "OFF"}}) {
        SCOPED_TRACE(c.options);
        Result configure = run("cd '" + source + "' && DEB_BUILD_OPTIONS='" + c.options +
                               "' make -s -n -f debian/rules override_dh_auto_configure");
        ASSERT_EQ(configure.exit_code, 0) << configure.output;
        EXPECT_NE(configure.output.find(std::string("-DBUILD_TESTING=") + c.testing + " "),
                  std::string::npos)
            << configure.output;
    }
}

// debian/tests/smoke, the autopkgtest, run on the package's own binary.
TEST_F(Unpacked, AutopkgtestPasses) {
    testing::TempFolder scratch;
    Result smoke = run("AUTOPKGTEST_TMP='" + scratch.path() + "' PATH='" + usr() +
                       "/bin':\"$PATH\" sh '" + source + "/debian/tests/smoke'");
    EXPECT_EQ(smoke.exit_code, 0) << smoke.output;
    EXPECT_EQ(smoke.output, "smoke: --version, --check and a boot choosing item 2 pass\n");
}

bool is_link(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// dpkg installs the package into a system of its own, where the sysop
// enables instances of both units by hand (and masks one, and a device
// wants one, linked through /lib); purging it leaves none of their links,
// and every other unit's.
TEST_F(Unpacked, PurgeLeavesNoLinkOfTheUnits) {
    if (!tool_present("systemctl")) GTEST_SKIP() << "systemctl is not installed";
    if (!tool_present("systemd-sysusers")) GTEST_SKIP() << "systemd-sysusers is not installed";
    testing::TempFolder system;
    const std::string root = system.path();
    const std::string dpkg =
        "dpkg --root='" + root + "' --force-script-chrootless --force-depends --force-not-root";
    const std::string units_folder = root + "/etc/systemd/system";
    Result install = run("mkdir -p '" + root + "/etc' '" + root + "/var/lib/dpkg/info' '" + root +
                         "/var/lib/dpkg/updates' && touch '" + root + "/var/lib/dpkg/status' && " +
                         dpkg + " --install '" + the_deb() + "' && systemctl --root='" + root +
                         "' enable korval@tty1.service korval-serial@ttyS0.service && "
                         "systemctl --root='" +
                         root + "' mask korval@tty3.service");
    ASSERT_EQ(install.exit_code, 0) << install.output;
    struct HandMade {
        const char* folder;
        const char* name;
        const char* target;
    };
    const HandMade hand_made[] = {
        {"dev-ttyUSB0.device.wants", "korval-serial@ttyUSB0.service",
         "/lib/systemd/system/korval-serial@.service"},
        {"getty.target.wants", "getty@tty2.service", "/usr/lib/systemd/system/getty@.service"},
        {"multi-user.target.wants", "ssh.service", "/usr/lib/systemd/system/ssh.service"},
    };
    for (const HandMade& link : hand_made) {
        std::string folder = units_folder + "/" + link.folder;
        run("mkdir -p '" + folder + "'");
        ASSERT_EQ(symlink(link.target, (folder + "/" + link.name).c_str()), 0) << link.name;
    }
    const std::vector<std::string> korvals = {
        "getty.target.wants/korval@tty1.service", "getty.target.wants/korval-serial@ttyS0.service",
        "korval@tty3.service", "dev-ttyUSB0.device.wants/korval-serial@ttyUSB0.service"};
    for (const std::string& link : korvals) EXPECT_TRUE(is_link(units_folder + "/" + link)) << link;

    Result purge = run(dpkg + " --purge korval");
    ASSERT_EQ(purge.exit_code, 0) << purge.output;
    for (const std::string& link : korvals)
        EXPECT_FALSE(is_link(units_folder + "/" + link)) << link;
    for (const HandMade& link : hand_made) {
        std::string path = units_folder + "/" + link.folder + "/" + link.name;
        EXPECT_EQ(is_link(path), std::string(link.name).rfind("korval", 0) != 0) << path;
    }
    Result left = run("find '" + root + "' -mindepth 1 -name '*korval*'");
    EXPECT_EQ(left.output, "");
}

TEST(Package, LintianFindsNothing) {
    if (!tool_present("lintian")) GTEST_SKIP() << "lintian is not installed";
    // The .changes names the source package and the binary ones.
    std::string changes = the_file(out + "/build/deb", "korval_", ".changes");
    // Only the note that CI runs it as root is left out of what it says.
    Result lintian = run("said=$(lintian --info --fail-on=error,warning '" + changes +
                         "' 2>&1); status=$?; printf '%s' \"$said\" |"
                         " grep -v '^running with root privileges is not recommended!$';"
                         " exit $status");
    EXPECT_EQ(lintian.exit_code, 0) << lintian.output;
    EXPECT_EQ(lintian.output, "");
}

}  // namespace
}  // namespace korval::contrib
