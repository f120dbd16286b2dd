/*
 * Puts counting wrappers in place of the INI store's file operations and makes a chosen call fail.
 * Most wrappers first ask strikes, which numbers the call across all names and sets errno when it
 * is to fail; otherwise the real operation runs, and those that may change the disk pass their
 * result through noted to record the watched file's bytes. The wrappers and FaultyFileOps share
 * one global state, which the constructor and destructor reset, so only one object may be alive at
 * a time.
 */
#include "faulty_file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/posix/file_ops.h"
#include "support/test_files.h"

namespace korval::reliability {

namespace {

// One table is installed at a time; its functions are plain function
// pointers, so its state lives here.
struct State {
    Fault fault;
    int calls = 0;
    std::string struck_call;
    std::string recorded_path;
    std::vector<std::string> versions;
    std::map<std::string, int> calls_by_name;
    std::vector<std::string> opened;
    std::vector<std::string> renamed_to;
};
State state;

std::string current_bytes(const std::string& path) {
    return testing::read_file_if_present(path).value_or(absent_file);
}

void note_version() {
    if (state.recorded_path.empty()) return;
    std::string bytes = current_bytes(state.recorded_path);
    // Compared with the last version only, so a file going from A to B and back to A gives three
    // entries.
    if (state.versions.empty() || state.versions.back() != bytes) state.versions.push_back(bytes);
}

// Counts the call; true (errno set) when it is to fail.
bool strikes(const char* call) {
    ++state.calls;
    ++state.calls_by_name[call];
    const Fault& fault = state.fault;
    // With at_call 3, calls 1 and 2 go through and call 3 fails; call 4 fails only if the fault is
    // persistent. Calls are counted even with at_call 0, so a clean run tells how many there are
    // to strike.
    bool fails = fault.at_call > 0 && (state.calls == fault.at_call ||
                                       (fault.persistent && state.calls > fault.at_call));
    if (!fails) return false;
    if (state.struck_call.empty()) state.struck_call = call;
    errno = fault.error;
    return true;
}

// Runs a call that did not fail and records what it left on disk.
template <typename Result>
Result noted(Result result) {
    // Reading the file for its version may change errno, and the caller must see the value the
    // real call left.
    int saved = errno;
    note_version();
    errno = saved;
    return result;
}

int faulty_openat(int folder, const char* path, int flags, mode_t mode) {
    // Noted before the fault is decided, so opened() also lists an open that was made to fail.
    state.opened.push_back(path);
    return strikes("openat") ? -1 : noted(system_file_ops().openat(folder, path, flags, mode));
}
int faulty_openat2(int folder, const char* path, const struct open_how* how) {
    state.opened.push_back(path);
    return strikes("openat2") ? -1 : system_file_ops().openat2(folder, path, how);
}
ssize_t faulty_write(int fd, const void* data, size_t size) {
    // A short write is a valid result, and the caller has to send the rest: 600 bytes take three
    // counted calls, of 256, 256 and 88.
    return strikes("write") ? -1 : noted(::write(fd, data, size < 256 ? size : 256));
}
int faulty_fchmod(int fd, mode_t mode) {
    return strikes("fchmod") ? -1 : noted(::fchmod(fd, mode));
}
int faulty_fsync(int) {
    return strikes("fsync") ? -1 : 0;
}
int faulty_close(int fd) {
    // The descriptor is closed even when the call is to fail, so a fault leaks none. errno is set
    // again afterwards because the real close may have changed it.
    bool fails = strikes("close");
    int result = noted(::close(fd));
    return fails ? (errno = state.fault.error, -1) : result;
}
int faulty_flock(int fd, int operation) {
    return strikes("flock") ? -1 : ::flock(fd, operation);
}
int faulty_renameat(int from_folder, const char* from, int to_folder, const char* to) {
    state.renamed_to.push_back(to);
    return strikes("renameat") ? -1 : noted(::renameat(from_folder, from, to_folder, to));
}
int faulty_unlinkat(int folder, const char* path, int flags) {
    // Does not ask strikes, so it is not counted and calls_of("unlinkat") stays 0, but its effect
    // on the watched file is recorded.
    return noted(::unlinkat(folder, path, flags));
}
int faulty_fstatat(int folder, const char* path, struct stat* info, int flags) {
    return strikes("fstatat") ? -1 : ::fstatat(folder, path, info, flags);
}
int faulty_fstat(int fd, struct stat* info) {
    return strikes("fstat") ? -1 : ::fstat(fd, info);
}
ssize_t faulty_read(int fd, void* data, size_t size) {
    return strikes("read") ? -1 : ::read(fd, data, size);
}
int faulty_fchown(int fd, uid_t owner, gid_t group) {
    return strikes("fchown") ? -1 : noted(::fchown(fd, owner, group));
}
int faulty_ftruncate(int fd, off_t length) {
    return strikes("ftruncate") ? -1 : noted(::ftruncate(fd, length));
}
int faulty_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return strikes("linkat") ? -1 : noted(::linkat(from_dir, from, to_dir, to, flags));
}
ssize_t faulty_readlinkat(int folder, const char* path, char* target, size_t size) {
    return strikes("readlinkat") ? -1 : ::readlinkat(folder, path, target, size);
}
int faulty_names_in(int folder, std::vector<std::string>& names) {
    return strikes("names_in") ? -1 : system_file_ops().names_in(folder, names);
}

ini_file_ops make_faulty_ops() {
    // Starts from the system's table, so an entry not replaced below keeps its real function.
    ini_file_ops ops = system_file_ops();
    ops.openat = faulty_openat;
    ops.openat2 = faulty_openat2;
    ops.read = faulty_read;
    ops.write = faulty_write;
    ops.fstat = faulty_fstat;
    ops.fstatat = faulty_fstatat;
    ops.fchmod = faulty_fchmod;
    ops.fchown = faulty_fchown;
    ops.ftruncate = faulty_ftruncate;
    ops.fsync = faulty_fsync;
    ops.close = faulty_close;
    ops.flock = faulty_flock;
    ops.linkat = faulty_linkat;
    ops.renameat = faulty_renameat;
    ops.unlinkat = faulty_unlinkat;
    ops.readlinkat = faulty_readlinkat;
    ops.names_in = faulty_names_in;
    return ops;
}
const ini_file_ops faulty_ops = make_faulty_ops();

const ini_file_ops* previous_ops = nullptr;

}  // namespace

FaultyFileOps::FaultyFileOps(Fault fault) {
    // The state is cleared and the fault armed before the table goes in, so the first call through
    // it is number 1.
    state = State{};
    state.fault = fault;
    previous_ops = set_ini_file_ops(&faulty_ops);
}

FaultyFileOps::~FaultyFileOps() {
    // The earlier table goes back before the state is cleared. The references returned by
    // opened(), renamed_to() and versions() point into that state, so copy what must outlive this
    // object.
    set_ini_file_ops(previous_ops);
    state = State{};
}

bool FaultyFileOps::struck() const {
    return !state.struck_call.empty();
}
std::string FaultyFileOps::struck_call() const {
    return state.struck_call;
}
int FaultyFileOps::calls() const {
    return state.calls;
}
int FaultyFileOps::calls_of(const std::string& call) const {
    // The key is the name a wrapper passes to strikes; a name not called yet gives 0 and adds no
    // entry.
    auto found = state.calls_by_name.find(call);
    return found == state.calls_by_name.end() ? 0 : found->second;
}
const std::vector<std::string>& FaultyFileOps::opened() const {
    return state.opened;
}
const std::vector<std::string>& FaultyFileOps::renamed_to() const {
    return state.renamed_to;
}

void FaultyFileOps::record_versions_of(const std::string& path) {
    state.recorded_path = path;
    // Records the starting content at once, so versions() begins with the file as it is now, or
    // with absent_file if there is none.
    note_version();
}

const std::vector<std::string>& FaultyFileOps::versions() const {
    return state.versions;
}

}  // namespace korval::reliability
