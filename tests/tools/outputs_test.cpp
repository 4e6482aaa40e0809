// What the commands do with their outputs: every kind of target (a new
// name, a regular file, a symbolic link, a character device, a FIFO, a
// socket, a descriptor the program was given), a full device and a full
// file system, write-protected files whoever runs the program, outputs made
// all or none (the table and its picture), interrupted runs, a limit on
// threads, and the messages for what the user gave wrongly.
//
// Device nodes are made in the test's own folder (root only), never the
// machine's; a small file system is a tmpfs mounted in a mount namespace of
// a child process, seen by nothing else.  Tests that need root, or a user
// other than root, are skipped with the reason where they cannot run.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "tool_runner.h"
#include "tools/plots/gnuplot.h"

namespace tools_test {
namespace {

using namespace std::chrono_literals;

// --- running the tool in ways run_tool does not ---------------------------

struct launch {
  path folder;                   // working directory
  path out;                      // standard output: this file
  bool append = false;           // opened for appending (>>) rather than emptied
  path err;                      // standard error: this file
  std::optional<uid_t> user;     // run as this user (and group), from root
  std::optional<rlim_t> nproc;   // RLIMIT_NPROC of the process
  std::string path_variable;     // PATH, when not empty
};

pid_t start_tool(const std::vector<std::string>& args, const launch& l) {
  std::vector<std::string> strings{tool_program()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!l.folder.empty() && ::chdir(l.folder.c_str()) != 0) ::_exit(126);
  if (!l.path_variable.empty()) ::setenv("PATH", l.path_variable.c_str(), 1);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(l.out.c_str(), O_WRONLY | O_CREAT | (l.append ? O_APPEND : O_TRUNC), 0666);
  const int err = ::open(l.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0) ::_exit(125);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  if (l.nproc) {
    // A sanitized build's leak check stops the world with a thread of its
    // own at exit, which the limit forbids: without it the run is what is
    // tested (other builds ignore the variable).
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    const rlimit limit{*l.nproc, *l.nproc};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(124);
  }
  if (l.user && (::setgroups(0, nullptr) != 0 || ::setgid(*l.user) != 0 || ::setuid(*l.user) != 0)) {
    ::_exit(123);
  }
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The raw wait status of `pid`.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs the tool to its end; standard output and error through files in a
// folder of its own unless `l` names them.
tool_result run_with(const std::vector<std::string>& args, launch l) {
  e2e::temp_folder io;
  ::chmod(io.path().c_str(), 0777);  // for another user
  if (l.out.empty()) l.out = io / "out";
  if (l.err.empty()) l.err = io / "err";
  const int status = wait_for(start_tool(args, l));
  tool_result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  struct stat st {};
  if (::stat(l.out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) r.out = e2e::read_file(l.out);
  r.err = e2e::read_file(l.err);
  return r;
}

std::set<std::string> entries(const path& folder) {
  std::set<std::string> names;
  for (const auto& e : e2e::fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

bool has_temporary(const path& folder) {
  for (const std::string& name : entries(folder)) {
    if (name.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

mode_t mode_of(const path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool is_root() { return ::geteuid() == 0; }

// A character device node in `folder` of the kernel's device major:minor
// (1:3 discards, 1:7 is always full); false when this user cannot make one.
bool make_device(const path& node, unsigned minor) {
  return ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) == 0;
}

// A user id for a test of its own: no other process (nor a test run at the
// same time, whose uid differs) counts against its process limit.
uid_t test_user(unsigned which) { return 61000 + which * 1000 + static_cast<uid_t>(::getpid() % 1000); }

const std::string history = "0 0\n0.001 1\n0.002 0.5\n0.003 0\n";
const std::string table = "0 0.375 0\n250 -0.125 -0.25\n500 -0.125 0\n750 -0.125 0.25\n";
// What transform in.txt says it wrote, after "-o NAME".
std::string summary(const std::string& name) {
  return "transform: 4 rows to " + name + "; 4 samples of in.txt column 2, padded to 4 points; "
         "sample rate 1000 Hz, 250 Hz between rows\n";
}

int listening_socket(const path& name);
int connected_socket(const path& name);

// Reads everything from a FIFO or a connection to a listening socket, on a
// thread of its own, as the reader at the other end of an output would.
// Should the tool never come (a failure), the reader is let go at the end
// rather than waiting for ever.
class reader {
 public:
  enum kind { fifo, socket };
  reader(const path& name, kind k) : name_(name), kind_(k) {
    if (k == socket) listening_ = listening_socket(name);
    thread_ = std::thread([this] {
      const int fd = kind_ == fifo ? ::open(name_.c_str(), O_RDONLY)
                                   : ::accept(listening_, nullptr, nullptr);
      char buffer[4096];
      ssize_t n;
      while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) bytes_.append(buffer, n);
      if (fd >= 0) ::close(fd);
    });
  }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  bool listening() const { return kind_ == fifo || listening_ >= 0; }
  std::string bytes() {
    let_go();
    return bytes_;
  }
  ~reader() {
    let_go();
    if (listening_ >= 0) ::close(listening_);
  }

 private:
  // A writer that comes and goes: the reader waiting for one sees the end.
  void let_go() {
    if (!thread_.joinable()) return;
    const int fd = kind_ == fifo ? ::open(name_.c_str(), O_WRONLY | O_NONBLOCK)
                                 : connected_socket(name_);
    if (fd >= 0) ::close(fd);
    thread_.join();
  }
  path name_;
  kind kind_;
  int listening_ = -1;
  std::string bytes_;
  std::thread thread_;
};

sockaddr_un socket_address(const path& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  return address;
}

int listening_socket(const path& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = socket_address(name);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int connected_socket(const path& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = socket_address(name);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// --- every kind of target ---------------------------------------------------

TEST(Outputs, EachKindOfTargetGetsTheWholeTableAndStaysWhatItWas) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);
  const auto old_text = [&](const std::string& name, mode_t mode) {
    e2e::write_file(dir / name, "what was there before, longer than the table that replaces it\n"
                                "what was there before, longer than the table that replaces it\n");
    ::chmod((dir / name).c_str(), mode);
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);

  struct target_case {
    const char* what;
    std::string output;          // -o, in the folder
    std::string written;         // the file that must hold the table
    mode_t type;                 // what `output` must still be
    mode_t mode;                 // the permission bits of `written`, when a regular file
  };
  old_text("plain.txt", 0640);
  old_text("target.txt", 0604);
  e2e::fs::create_symlink("target.txt", dir / "link.txt");
  old_text("far.txt", 0600);
  e2e::fs::create_directory(dir / "sub");
  e2e::fs::create_symlink("../far.txt", dir / "sub" / "hop.txt");
  e2e::fs::create_symlink("sub/hop.txt", dir / "chain.txt");
  e2e::fs::create_symlink("not-yet.txt", dir / "dangling.txt");
  const target_case cases[] = {
      {"a name not taken yet", "new.txt", "new.txt", S_IFREG, 0666 & ~mask},
      {"a regular file: its mode is kept", "plain.txt", "plain.txt", S_IFREG, 0640},
      {"a link to a regular file: the target replaced", "link.txt", "target.txt", S_IFLNK, 0604},
      {"two links, one relative to its own folder", "chain.txt", "far.txt", S_IFLNK, 0600},
      {"a link to a name not taken yet: the target made", "dangling.txt", "not-yet.txt", S_IFLNK,
       0666 & ~mask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tool_result r = run_tool({"transform", "in.txt", "-o", c.output}, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir / c.output) & S_IFMT, c.type);
    EXPECT_EQ(e2e::read_file(dir / c.written), table);
    EXPECT_EQ(mode_of(dir / c.written) & 07777, c.mode);
  }
  EXPECT_FALSE(has_temporary(dir.path()));
  EXPECT_FALSE(has_temporary(dir / "sub"));
}

TEST(Outputs, DevicesFifosSocketsAndDescriptorsAreWrittenThroughInPlace) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);

  {
    SCOPED_TRACE("FIFOs with readers, for the table and for the picture");
    const tool_result reference =
        run_tool({"transform", "in.txt", "-o", "ref.txt", "--plot", "ref.svg"}, {dir.path(), {}});
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(::mkfifo((dir / "table.fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "picture.svg").c_str(), 0644), 0);
    reader table_reader(dir / "table.fifo", reader::fifo);
    reader picture_reader(dir / "picture.svg", reader::fifo);
    const tool_result r = run_tool({"transform", "in.txt", "-o", "table.fifo", "--plot",
                                    "picture.svg"},
                                   {dir.path(), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(table_reader.bytes(), table);
    // The picture drawn from the staged table, its legend the user's name
    // for it; otherwise the reference's picture byte for byte.
    std::string svg = picture_reader.bytes();
    const std::size_t legend = svg.find("<text>table</text>");
    ASSERT_NE(legend, std::string::npos);
    svg.replace(legend, 18, "<text>ref</text>");
    EXPECT_TRUE(svg == e2e::read_file(dir / "ref.svg")) << "the picture differs from the reference";
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(mode_of(dir / "table.fifo") & S_IFMT, static_cast<mode_t>(S_IFIFO));
    EXPECT_EQ(mode_of(dir / "picture.svg") & S_IFMT, static_cast<mode_t>(S_IFIFO));
  }
  {
    SCOPED_TRACE("a socket with a listener");
    reader socket_reader(dir / "socket", reader::socket);
    ASSERT_TRUE(socket_reader.listening());
    const tool_result r = run_tool({"transform", "in.txt", "-o", "socket"}, {dir.path(), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(socket_reader.bytes(), table);
    EXPECT_EQ(mode_of(dir / "socket") & S_IFMT, static_cast<mode_t>(S_IFSOCK));
  }
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(std::string("standard output appended to (>>), as ") + name);
    e2e::write_file(dir / "log.txt", "before\n");
    launch l;
    l.folder = dir.path();
    l.out = dir / "log.txt";
    l.append = true;
    l.err = dir / "err.txt";
    const tool_result r = run_with({"transform", "in.txt", "-o", name}, l);
    EXPECT_EQ(r.status, 0) << r.err;
    // The summary never runs into the table: it goes to standard error.
    EXPECT_EQ(e2e::read_file(dir / "log.txt"), "before\n" + table);
    EXPECT_EQ(r.err, summary(name));
  }
  if (!is_root() || !make_device(dir / "null", 3)) {
    GTEST_SKIP() << "making a null device node needs root (CAP_MKNOD); the other kinds passed";
  }
  {
    SCOPED_TRACE("a character device that discards what it gets, and a link to it");
    e2e::fs::create_symlink("null", dir / "null.png");
    const tool_result r = run_tool({"srs", "in.txt", "-o", "null", "--to", "100", "--plot", "null.png"},
                                   {dir.path(), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir / "null") & S_IFMT, static_cast<mode_t>(S_IFCHR));
    EXPECT_EQ(mode_of(dir / "null.png") & S_IFMT, static_cast<mode_t>(S_IFLNK));
  }
  EXPECT_FALSE(has_temporary(dir.path()));
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// --- full devices and file systems -------------------------------------------

// Runs `body` in a child process that has a tmpfs of `size` on `folder`, in
// a mount namespace of its own: nothing else sees the mount, and it goes
// with the child.  What `body` finds it leaves in files outside the tmpfs.
// False when the child could not have the namespace or the mount (not
// root).
bool in_small_file_system(const path& folder, const char* size, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(3);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    const std::string options = std::string("size=") + size + ",mode=0777";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(3);
    body();
    ::_exit(0);
  }
  const int status = wait_for(pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Outputs, AFullFileSystemIsAnErrorAndLeavesEveryOutputAsItWas) {
  e2e::temp_folder dir;
  e2e::fs::create_directory(dir / "small");
  e2e::fs::create_directory(dir / "seen");
  e2e::write_file(dir / "in.txt", history);
  std::vector<double> long_record(8192, 0.0);
  for (std::size_t i = 0; i < long_record.size(); ++i) long_record[i] = std::sin(0.01 * double(i));
  e2e::write_file(dir / "long.txt", history_lines(long_record, 10000.0));

  struct full_case {
    const char* what;
    const char* size;               // of the tmpfs
    std::vector<std::string> args;  // "S/" is the small file system
    const char* failing;            // the output the message names
  };
  // The old table and the old picture take a page each of the tmpfs.
  const full_case cases[] = {
      {"a table larger than the room", "16k", {"transform", "long.txt", "-o", "S/t.txt"}, "t.txt"},
      {"room for the table, not for its picture", "12k",
       {"transform", "in.txt", "-o", "S/t.txt", "--plot", "S/p.png"}, "p.png"},
      {"room for neither", "8k",
       {"srs", "in.txt", "-o", "S/t.txt", "--to", "100", "--plot", "S/p.png"}, "t.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const path small = dir / "small", seen = dir / "seen";
    const bool ran = in_small_file_system(small, c.size, [&] {
      e2e::write_file(small / "t.txt", "the old table\n");
      e2e::write_file(small / "p.png", "the old picture");
      std::vector<std::string> args;
      for (const std::string& a : c.args) {
        args.push_back(a.starts_with("S/") ? (small / a.substr(2)).string() : a);
      }
      const tool_result r = run_tool(args, {dir.path(), {}});
      e2e::write_file(seen / "status", std::to_string(r.status));
      e2e::write_file(seen / "err", r.err);
      std::string listing;
      for (const std::string& name : entries(small)) listing += name + "\n";
      e2e::write_file(seen / "listing", listing);
      e2e::write_file(seen / "t.txt", e2e::read_file(small / "t.txt"));
      e2e::write_file(seen / "p.png", e2e::read_file(small / "p.png"));
    });
    if (!ran) GTEST_SKIP() << "mounting a small tmpfs needs root (CAP_SYS_ADMIN)";
    EXPECT_EQ(e2e::read_file(seen / "status"), "2");
    const std::string err = e2e::read_file(seen / "err");
    EXPECT_NE(err.find(std::string(c.failing) + ": cannot write: No space left on device"),
              std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(e2e::read_file(seen / "listing"), "p.png\nt.txt\n") << "a temporary file was left";
    EXPECT_EQ(e2e::read_file(seen / "t.txt"), "the old table\n");
    EXPECT_EQ(e2e::read_file(seen / "p.png"), "the old picture");
  }
}

TEST(Outputs, AFullDeviceIsAnErrorAndNothingIsPutInPlace) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);
  if (!is_root() || !make_device(dir / "full", 7)) {
    GTEST_SKIP() << "making a node of the always-full device needs root (CAP_MKNOD)";
  }
  e2e::fs::create_symlink("full", dir / "full.png");
  struct device_case {
    const char* what;
    std::vector<std::string> args;
    const char* failing;  // the output named in the message
  };
  const device_case cases[] = {
      {"the table", {"transform", "in.txt", "-o", "full"}, "full"},
      {"the picture, through a link; the table stays as it was",
       {"srs", "in.txt", "-o", "t.txt", "--to", "100", "--plot", "full.png"}, "full.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::write_file(dir / "t.txt", "the old table\n");
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ondrel-tools " + c.args[0] + ": " + c.failing +
                         ": cannot write: No space left on device\n");
    EXPECT_EQ(e2e::read_file(dir / "t.txt"), "the old table\n");
    EXPECT_FALSE(has_temporary(dir.path()));
  }
  // Standard output on the full device: --help and --version too.
  const std::vector<std::vector<std::string>> printing = {
      {"--help"}, {"--version"}, {"srs", "--help"}, {"plot", "--help"},
      {"transform", "in.txt", "-o", "t.txt"}};
  for (const auto& args : printing) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    launch l;
    l.folder = dir.path();
    l.out = dir / "full";
    const tool_result r = run_with(args, l);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write to standard output: No space left on device\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// --- write-protected files ----------------------------------------------------

TEST(Outputs, AWriteProtectedFileIsRefusedWhoeverRuns) {
  e2e::temp_folder dir;
  ::chmod(dir.path().c_str(), 0777);  // a folder anyone may write in
  e2e::write_file(dir / "in.txt", history);
  const uid_t other = test_user(1);
  struct protected_case {
    const char* what;
    std::optional<uid_t> owner;  // of the output (none: the one running)
    mode_t mode;
    std::optional<uid_t> runner; // who runs the tool (none: this test's user)
    bool refused;
  };
  const protected_case cases[] = {
      {"read-only for its owner, who runs", std::nullopt, 0444, std::nullopt, true},
      {"writable by its owner, who runs", std::nullopt, 0644, std::nullopt, false},
      // The system lets root write anything, and lets anyone rename over a
      // file in a folder they may write: the permission bits decide.
      {"read-only, owned by another user, root runs", other, 0444, std::nullopt, true},
      {"another user's file, writable by them, root runs", other, 0644, std::nullopt, false},
      {"root's file, not writable by others, another user runs", 0, 0644, other, true},
      {"writable by all, another user runs", 0, 0666, other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.owner || c.runner) && !is_root()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": running as or owning for another user needs root\n";
      continue;
    }
    e2e::write_file(dir / "out.txt", "kept\n");
    if (c.owner) {
      ASSERT_EQ(::chown((dir / "out.txt").c_str(), *c.owner, *c.owner), 0);
    }
    ::chmod((dir / "out.txt").c_str(), c.mode);
    launch l;
    l.folder = dir.path();
    l.user = c.runner;
    const tool_result r = run_with({"transform", "in.txt", "-o", "out.txt"}, l);
    if (c.refused) {
      EXPECT_EQ(r.status, 2);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
      EXPECT_EQ(r.err, "ondrel-tools transform: out.txt: is write-protected (mode " +
                           std::string(mode) + "): its permissions do not let this user write it\n");
      EXPECT_EQ(e2e::read_file(dir / "out.txt"), "kept\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(e2e::read_file(dir / "out.txt"), table);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "the mode is kept, replaced or not";
    // The owner too where root runs; another user's new file is theirs.
    const uid_t owner = !c.refused && c.runner ? *c.runner : c.owner.value_or(::geteuid());
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_FALSE(has_temporary(dir.path()));
  }
  if (is_root()) {
    SCOPED_TRACE("a new file in a folder another user may not write in");
    e2e::fs::create_directory(dir / "closed");
    ::chmod((dir / "closed").c_str(), 0755);
    launch l;
    l.folder = dir.path();
    l.user = other;
    const tool_result r = run_with({"transform", "in.txt", "-o", "closed/out.txt"}, l);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ondrel-tools transform: closed/out.txt: cannot write: the folder closed "
                     "does not let this user make files in it\n");
    EXPECT_TRUE(entries(dir / "closed").empty());
  }
}

// --- the longest names --------------------------------------------------------

TEST(Outputs, TemporaryNamesFitBesideTheLongestNames) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);
  const long name_max = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 20);
  std::string ascii(static_cast<std::size_t>(name_max) - 4, 'a');
  ascii += ".txt";
  // Three-byte characters up to the limit: a cut name must not end within one.
  std::string wide;
  while (wide.size() + 3 + 4 <= static_cast<std::size_t>(name_max)) wide += "\xE2\x88\x9A";
  wide += ".txt";
  for (const std::string& name : {ascii, wide}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    e2e::write_file(dir / name, "before\n");
    const tool_result r = run_tool({"transform", "in.txt", "-o", name}, {dir.path(), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::read_file(dir / name), table);
    EXPECT_FALSE(has_temporary(dir.path()));
  }
  const std::string too_long(static_cast<std::size_t>(name_max) + 1, 'b');
  const tool_result r = run_tool({"transform", "in.txt", "-o", too_long}, {dir.path(), {}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(": cannot write: File name too long"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// --- all outputs or none -------------------------------------------------------

// A stand-in for gnuplot on the PATH: a shell script of built-ins only.
path fake_gnuplot(const path& folder, const std::string& body) {
  const path bin = folder / "bin";
  e2e::fs::create_directories(bin);
  e2e::write_file(bin / "gnuplot", "#!/bin/sh\n" + body);
  ::chmod((bin / "gnuplot").c_str(), 0755);
  return bin;
}

TEST(Outputs, APictureThatCannotBeDrawnLeavesTheTableAsItWas) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);
  const path bin = fake_gnuplot(dir.path(), "while read -r l; do :; done\n"
                                            "echo 'gnuplot> plot $c0' >&2\necho '         ^' >&2\n"
                                            "echo '         line 31: all points y value undefined!' >&2\n"
                                            "exit 1\n");
  const std::vector<std::vector<std::string>> commands = {
      {"transform", "in.txt", "-o", "t.txt", "--plot", "p.png"},
      {"srs", "in.txt", "-o", "t.txt", "--to", "100", "--plot", "p.png"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    e2e::write_file(dir / "t.txt", "the old table\n");
    e2e::write_file(dir / "p.png", "the old picture");
    launch l;
    l.folder = dir.path();
    l.path_variable = bin.string();
    const tool_result r = run_with(args, l);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ondrel-tools " + args[0] + ": p.png: cannot draw the picture: no point to "
                     "draw: none lies within the horizontal range (--from, --to) with a value the "
                     "axes can show (above 0 on a log axis)\n");
    EXPECT_EQ(e2e::read_file(dir / "t.txt"), "the old table\n");
    EXPECT_EQ(e2e::read_file(dir / "p.png"), "the old picture");
    EXPECT_FALSE(has_temporary(dir.path()));
  }
}

TEST(Outputs, GnuplotsComplaintsAreToldWithoutTheScriptsLineNumbers) {
  struct complaint_case {
    const char* what;
    std::string said;  // gnuplot's standard error
    std::string told;
  };
  const complaint_case cases[] = {
      {"no point within the axes",
       "\ngnuplot> plot $c0 using 1:2 with lines\n                                      ^\n"
       "         line 3: all points y value undefined!\n\n",
       "no point to draw: none lies within the horizontal range (--from, --to) with a value the "
       "axes can show (above 0 on a log axis)"},
      {"one point on an axis that needs two",
       "         line 2: Can't plot with an empty x range!\n",
       "the horizontal axis would have no width: the data cover a single point (or --from equals "
       "--to)"},
      {"a gnuplot without the terminal",
       "\ngnuplot> set terminal pngcairo size 400,300\n                      ^\n"
       "         line 0: unknown or ambiguous terminal type; type just 'set terminal' for a list\n\n"
       "WARNING: Plotting with an 'unknown' terminal.\nNo output will be generated.\n",
       "this gnuplot cannot draw .png, .svg or .pdf pictures (it lacks the pngcairo, svg or pdfcairo "
       "terminal): "
       "install gnuplot-nox"},
      {"anything else: gnuplot's words, without where in the script",
       "gnuplot> set xrange [1:*]\n         ^\n         line 12: something unforeseen\n",
       "gnuplot: something unforeseen"},
      {"a message with the input's name", "\"-\", line 7: warning: odd\n", "gnuplot: warning: odd"},
      {"nothing said", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ondrel::tools::gnuplot_complaint(c.said), c.told);
  }
  // Warnings of a gnuplot that succeeds are passed on the same way.
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);
  const path bin = fake_gnuplot(dir.path(), "while read -r l; do :; done\n"
                                            "echo '\"-\", line 9: warning: Skipping data file "
                                            "with no valid points' >&2\n"
                                            "printf 'PICTURE'\n");
  launch l;
  l.folder = dir.path();
  l.path_variable = bin.string();
  const tool_result r = run_with({"transform", "in.txt", "-o", "t.txt", "--plot", "p.png"}, l);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "gnuplot: warning: Skipping data file with no valid points\n");
  EXPECT_EQ(e2e::read_file(dir / "p.png"), "PICTURE");
  EXPECT_EQ(e2e::read_file(dir / "t.txt"), table);
}

// --- interrupted runs ------------------------------------------------------------

// Waits up to 10 s for `ready`.
bool eventually(const std::function<bool()>& ready) {
  for (int i = 0; i < 1000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::size_t temporaries_in(const path& folder) {
  std::size_t n = 0;
  for (const std::string& name : entries(folder)) n += name.find(".tmp-") != std::string::npos;
  return n;
}

TEST(Outputs, AnInterruptedRunLeavesNoTemporaryAndThePreviousOutputs) {
  struct interrupt_case {
    const char* what;
    int signal;
    std::vector<std::string> args;
    std::size_t temporaries;  // made before the run blocks
  };
  const interrupt_case cases[] = {
      {"^C while the input (a FIFO) is awaited", SIGINT,
       {"srs", "in.fifo", "-o", "t.txt", "--plot", "p.png"}, 2},
      {"kill while the input is awaited", SIGTERM, {"transform", "in.fifo", "-o", "t.txt"}, 1},
      {"hang-up while the input is awaited", SIGHUP,
       {"inverse", "in.fifo", "-o", "t.txt", "--plot", "p.png"}, 2},
      {"^C while a FIFO picture awaits its reader, the table made", SIGINT,
       {"transform", "in.txt", "-o", "t.txt", "--plot", "out.svg"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "in.txt", history);
    ASSERT_EQ(::mkfifo((dir / "in.fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "out.svg").c_str(), 0644), 0);
    e2e::write_file(dir / "t.txt", "the old table\n");
    e2e::write_file(dir / "p.png", "the old picture");
    const std::set<std::string> before = entries(dir.path());
    launch l;
    l.folder = dir.path();
    l.out = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    l.err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    const pid_t pid = start_tool(c.args, l);
    EXPECT_TRUE(eventually([&] { return temporaries_in(dir.path()) == c.temporaries; }))
        << "the run did not get to wait";
    std::this_thread::sleep_for(50ms);  // into the blocking open
    ::kill(pid, c.signal);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "ended with " << (WIFEXITED(status) ? "status " : "signal ")
        << (WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status)) << ": "
        << e2e::read_file(l.err);
    EXPECT_EQ(entries(dir.path()), before) << "a temporary file was left";
    EXPECT_EQ(e2e::read_file(dir / "t.txt"), "the old table\n");
    EXPECT_EQ(e2e::read_file(dir / "p.png"), "the old picture");
    e2e::fs::remove(l.out);
    e2e::fs::remove(l.err);
  }
}

// A reader of a FIFO table that goes away before it has all of it: the
// program ends of SIGPIPE as any would at the end of a broken pipe, after
// removing the picture's temporary file, and the old picture stays.
TEST(Outputs, AReaderThatGoesAwayEndsTheRunWithoutLeavingATemporary) {
  e2e::temp_folder dir;
  std::vector<double> record(8192);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = std::sin(0.01 * double(i));
  e2e::write_file(dir / "long.txt", history_lines(record, 10000.0));  // a table of 250 kB
  ASSERT_EQ(::mkfifo((dir / "table.fifo").c_str(), 0644), 0);
  e2e::write_file(dir / "p.png", "the old picture");
  const std::set<std::string> before = entries(dir.path());
  std::thread hasty([&] {
    const int fd = ::open((dir / "table.fifo").c_str(), O_RDONLY);
    std::this_thread::sleep_for(200ms);  // the pipe fills meanwhile
    ::close(fd);
  });
  launch l;
  l.folder = dir.path();
  l.out = dir.path().string() + ".out";
  l.err = dir.path().string() + ".err";
  const int status =
      wait_for(start_tool({"transform", "long.txt", "-o", "table.fifo", "--plot", "p.png"}, l));
  hasty.join();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << e2e::read_file(l.err);
  EXPECT_EQ(entries(dir.path()), before) << "a temporary file was left";
  EXPECT_EQ(e2e::read_file(dir / "p.png"), "the old picture");
  e2e::fs::remove(l.out);
  e2e::fs::remove(l.err);
}

// The state letter of a process from /proc, or 0 when it is gone.
char process_state(pid_t pid) {
  const std::string stat = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

TEST(Outputs, AnInterruptedRunEndsGnuplotToo) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "srs.txt", "10 1 1 1\n20 2 1 2\n");
  e2e::write_file(dir / "p.png", "the old picture");
  ASSERT_EQ(::mkfifo((dir / "never").c_str(), 0644), 0);
  // Says its process id, then waits for a writer that never comes.
  const path bin = fake_gnuplot(dir.path(), "echo $$ > \"${0%/*}/pid.tmp\"\n"
                                            "while read -r l; do :; done < \"${0%/*}/../never\"\n");
  launch l;
  l.folder = dir.path();
  l.out = dir / "bin" / "out";
  l.err = dir / "bin" / "err";
  l.path_variable = bin.string();
  const pid_t pid = start_tool({"plot", "srs", "srs.txt", "-o", "p.png"}, l);
  std::string said;
  ASSERT_TRUE(eventually([&] {
    said = e2e::fs::exists(bin / "pid.tmp") ? e2e::read_file(bin / "pid.tmp") : "";
    return said.ends_with("\n");
  }));
  const pid_t gnuplot = std::stoi(said);
  ::kill(pid, SIGTERM);
  const int status = wait_for(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << e2e::read_file(l.err);
  // Gone, or a zombie its new parent has not reaped yet.
  EXPECT_TRUE(eventually([&] {
    const char state = process_state(gnuplot);
    return state == 0 || state == 'Z';
  })) << "gnuplot still runs";
  EXPECT_EQ(e2e::read_file(dir / "p.png"), "the old picture");
  EXPECT_EQ(temporaries_in(dir.path()), 0u);
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// --- a limit on threads ------------------------------------------------------------

// Under a process limit of 1 (RLIMIT_NPROC, as `prlimit --nproc=1` sets it)
// no worker thread can be started: the spectrum comes from the calling
// thread alone, the same to the last digit as with all threads.  The limit
// binds a user other than root only, so the tool runs as one.
TEST(Threads, AProcessLimitGivesTheSameSpectrumAsAllThreads) {
  if (!is_root()) {
    GTEST_SKIP() << "a process limit binds only a user other than root, and running as one "
                    "needs root";
  }
  e2e::temp_folder dir;
  ::chmod(dir.path().c_str(), 0777);
  e2e::write_file(dir / "in.txt", history_lines(half_sine(10.0, 0.011, 20000.0, 2000), 20000.0));
  const uid_t user = test_user(2);
  for (const char* method : {"fft", "recursive"}) {
    SCOPED_TRACE(method);
    const std::vector<std::string> common = {"srs", "in.txt", "--method", method, "--from", "10",
                                             "--to", "2000", "--per-octave", "12"};
    const auto run = [&](const std::string& out, const char* threads, std::optional<rlim_t> limit) {
      std::vector<std::string> args = common;
      args.insert(args.end(), {"-o", out, "--threads", threads});
      launch l;
      l.folder = dir.path();
      l.user = user;
      l.nproc = limit;
      const tool_result r = run_with(args, l);
      EXPECT_EQ(r.status, 0) << r.err;
      return e2e::read_file(dir / out);
    };
    const std::string one = run(std::string(method) + "-one.txt", "1", std::nullopt);
    const std::string all = run(std::string(method) + "-all.txt", "8", std::nullopt);
    const std::string limited = run(std::string(method) + "-limited.txt", "8", 1);
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 80);
    EXPECT_TRUE(all == one) << "8 threads differ from 1";
    EXPECT_TRUE(limited == one) << "8 threads asked under a limit of 1 differ from 1";
  }
  // The limit is in force: under it no other program can be started either.
  launch l;
  l.folder = dir.path();
  l.user = user;
  l.nproc = 1;
  const tool_result r = run_with({"srs", "in.txt", "-o", "p.txt", "--plot", "p.png", "--to", "100"}, l);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("p.png: cannot start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Resource temporarily unavailable"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// --- messages -----------------------------------------------------------------------

// Each names what the user gave and what was expected, in the user's terms,
// and touches no file.
TEST(Messages, WhatWasGivenAndWhatWasExpected) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "in.txt", history);
  e2e::write_file(dir / "h.png", history);  // a history with a picture's name
  e2e::write_file(dir / "t.txt", "the old table\n");
  e2e::fs::create_symlink("t.txt", dir / "link.png");
  e2e::fs::create_directory(dir / "folder");
  e2e::fs::create_directory(dir / "pics.png");
  const bool block_device =
      is_root() && ::mknod((dir / "disk").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0;
  struct message_case {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // all of standard error
  };
  const std::string see_srs = " (see ondrel-tools srs --help)\n";
  const std::string see_plot = " (see ondrel-tools plot --help)\n";
  std::vector<message_case> cases = {
      {"a folder as the input", {"srs", "folder", "-o", "t.txt"},
       "ondrel-tools srs: folder: is a folder, not a file\n"},
      {"a folder as the picture", {"srs", "in.txt", "-o", "t.txt", "--plot", "pics.png"},
       "ondrel-tools srs: pics.png: is a folder, not a file\n"},
      {"a folder to plot", {"plot", "history", "folder", "-o", "p.png"},
       "ondrel-tools plot: folder: is a folder, not a file\n"},
      {"an empty input name", {"srs", "", "-o", "t.txt"},
       "ondrel-tools srs: the input file's name is empty: a file name is needed" + see_srs},
      {"an empty output name", {"srs", "in.txt", "-o", ""},
       "ondrel-tools srs: -o '': the output file's name is empty: a file name is needed" + see_srs},
      {"an empty picture name", {"srs", "in.txt", "-o", "t.txt", "--plot="},
       "ondrel-tools srs: --plot '': the picture's name is empty: a name ending in .png, .svg or "
       ".pdf is needed" + see_srs},
      {"an empty picture name to plot", {"plot", "history", "in.txt", "-o", ""},
       "ondrel-tools plot: -o '': the picture's name is empty: a name ending in .png, .svg or "
       ".pdf is needed" + see_plot},
      {"an empty name to plot", {"plot", "history", "in.txt", "", "-o", "p.png"},
       "ondrel-tools plot: a file to plot has an empty name: a file name is needed" + see_plot},
      {"the table and the picture one name", {"srs", "in.txt", "-o", "x.png", "--plot", "x.png"},
       "ondrel-tools srs: x.png: given as both the output (-o) and the picture (--plot): each "
       "needs a file of its own" + see_srs},
      {"the picture a link to the table", {"srs", "in.txt", "-o", "t.txt", "--plot", "link.png"},
       "ondrel-tools srs: link.png: the same file as t.txt, given as both the output (-o) and the "
       "picture (--plot): each needs a file of its own" + see_srs},
      {"the picture the input", {"srs", "h.png", "-o", "t.txt", "--plot", "./h.png"},
       "ondrel-tools srs: ./h.png: the same file as h.png, given as both the input and the "
       "picture (--plot): each needs a file of its own" + see_srs},
      {"the table the input", {"srs", "in.txt", "-o", "folder/../in.txt"},
       "ondrel-tools srs: folder/../in.txt: the same file as in.txt, given as both the input and "
       "the output (-o): each needs a file of its own" + see_srs},
      {"the picture one of the files to plot", {"plot", "history", "in.txt", "h.png", "-o", "h.png"},
       "ondrel-tools plot: h.png: given as both a file to plot and the picture (-o): each needs a "
       "file of its own" + see_plot},
  };
  if (block_device) {
    cases.push_back({"a block device", {"srs", "in.txt", "-o", "disk"},
                     "ondrel-tools srs: disk: is a block device (a disk): writing the output over "
                     "it would destroy what it holds\n"});
  } else {
    std::cout << "[ SKIPPED  ] a block device: making a node needs root (CAP_MKNOD)\n";
  }
  const std::set<std::string> before = entries(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_EQ(e2e::read_file(dir / "t.txt"), "the old table\n");
  }
  // Two inputs may be one file: it is read twice, nothing is lost.
  const tool_result twice =
      run_tool({"plot", "history", "in.txt", "./in.txt", "-o", "twice.svg"}, {dir.path(), {}});
  EXPECT_EQ(twice.status, 0) << twice.err;
}

}  // namespace
}  // namespace tools_test
