#include "tools/files/atomic_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tools/files/interrupts.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& name, int error) {
  throw file_error(name, 0, std::string("cannot write: ") + std::strerror(error));
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N stands for, or -1.  Writing to the descriptor itself,
// rather than opening the name again, keeps what the shell set up: a file
// opened for appending (>>) is appended to, not emptied.
int given_descriptor(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return -1;
    }
    return std::stoi(std::string(digits));
  }
  return -1;
}

// Where the symbolic links from `name` lead: the last path that is not a
// link (which may not exist yet: `exists` says), its status in `st`, or a
// descriptor the program was given (`descriptor` >= 0).
struct resolved {
  std::string path;
  bool exists = false;
  struct stat st {};
  int descriptor = -1;
};

// Follows the links as the system would when opening the name (up to 40);
// returns the system's error number for a path that cannot be looked at, or
// 0.
int resolve(const std::string& name, resolved& r) {
  std::string path = name;
  for (int hop = 0; hop <= 40; ++hop) {
    r.descriptor = given_descriptor(path);
    if (r.descriptor >= 0) {
      r.path = path;
      return 0;
    }
    if (::lstat(path.c_str(), &r.st) != 0) {
      if (errno != ENOENT) return errno;
      r.path = path;
      r.exists = false;
      return 0;
    }
    if (!S_ISLNK(r.st.st_mode)) {
      r.path = path;
      r.exists = true;
      return 0;
    }
    std::string target(static_cast<std::size_t>(r.st.st_size > 0 ? r.st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : (fs::path(path).parent_path() / target).string();
  }
  return ELOOP;
}

bool in_group(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the permission bits let the running user write the file.  The
// system lets root write anything; a write-protected file is one whose
// owner may not write it, and root is refused that as well.
bool writable_by_bits(const struct stat& st) {
  const uid_t user = ::geteuid();
  if (user == 0 || st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// The mode a newly created file gets: read and write for all, less the
// umask (mkstemp makes its files private).
mode_t created_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// ".NAME.tmp-XXXXXX" beside `target`, for mkstemp: in the same folder, so
// that the rename stays within one file system.  A name near the longest the
// folder takes is cut (at a whole UTF-8 character) so that the temporary
// name is not too long where the name itself is not.
std::string temporary_pattern(const std::string& target) {
  const fs::path path(target);
  const fs::path folder = path.parent_path();
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  constexpr std::string_view suffix = ".tmp-XXXXXX";
  std::string base = path.filename().string();
  const std::size_t room = name_max - 1 - suffix.size();
  if (base.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  base = "." + base + std::string(suffix);
  return (folder.empty() ? fs::path(base) : folder / base).string();
}

void write_all(int fd, std::string_view text, const std::string& name) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A descriptor given non-blocking (a shared terminal or pipe): wait
      // for room rather than fail.
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, -1);
      continue;
    }
    if (n <= 0) fail(name, n < 0 ? errno : ENOSPC);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A connection to the socket `path` (a stream, else datagrams).
int connect_socket(const std::string& path, int& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    error = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    error = errno;
    ::close(fd);
    if (error != EPROTOTYPE) return -1;
  }
  error = errno;
  return -1;
}

// The descriptor the tables written to "-" go to: the standard output the
// program was given, taken once.  Its descriptor 1 then goes to standard
// error, so that whatever a command says on standard output (a summary)
// cannot mix with the table piped to the next program.
int table_output() {
  static const int fd = [] {
    std::fflush(stdout);
    const int saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) ::dup2(2, 1);
    return saved;
  }();
  return fd;
}

}  // namespace

struct output_set::output {
  enum class kind { replaced, written_through, descriptor };
  std::string name;       // as the user gave it
  kind how = kind::replaced;
  resolved target;        // where the links lead
  std::string temporary;  // replaced: the temporary file beside the target
  int fd = -1;
  int slot = -1;          // the temporary file's place in the interrupt table
  std::string text;
  bool staged = false;
  bool appended = false;  // made by append(): a device's pieces already written

  ~output() {
    if (fd >= 0) ::close(fd);
    if (slot >= 0) {
      ::unlink(temporary.c_str());
      forget_temporary(slot);
    }
  }
};

output_set::output_set() = default;
output_set::~output_set() = default;

void output_set::add(const std::string& name) {
  if (name.empty()) throw tool_error("an empty name was given for an output: a file name is needed");
  auto o = std::make_unique<output>();
  o->name = name;
  if (name == "-") {
    for (const auto& other : outputs_) {
      if (other->name == "-") {
        throw tool_error("- given for two outputs: standard output takes one; name a file for the other");
      }
    }
    // Written to standard output once complete, as a device is.
    o->target.descriptor = table_output();
    if (o->target.descriptor < 0) fail("standard output", EBADF);
    o->how = output::kind::descriptor;
    outputs_.push_back(std::move(o));
    return;
  }
  if (const int error = resolve(name, o->target)) fail(name, error);
  const resolved& t = o->target;

  if (t.descriptor >= 0) {
    const int flags = ::fcntl(t.descriptor, F_GETFL);
    if (flags < 0) fail(name, errno);
    if ((flags & O_ACCMODE) == O_RDONLY) {
      throw file_error(name, 0, "cannot write: the program was given it for reading only");
    }
    o->how = output::kind::descriptor;
  } else if (t.exists) {
    const mode_t type = t.st.st_mode & S_IFMT;
    if (type == S_IFDIR) throw file_error(name, 0, "is a folder, not a file");
    if (type == S_IFBLK) {
      throw file_error(name, 0, "is a block device (a disk): writing the output over it would "
                                "destroy what it holds");
    }
    if (!writable_by_bits(t.st)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(t.st.st_mode & 07777));
      throw file_error(name, 0, std::string("is write-protected (mode ") + mode +
                                    "): its permissions do not let this user write it");
    }
    o->how = type == S_IFREG ? output::kind::replaced : output::kind::written_through;
  }
  if (o->how == output::kind::replaced) {
    o->temporary = temporary_pattern(t.path);
    // Made and noted for the signal handler with the signals held, so that
    // no interruption falls between the two.
    interrupts_held held;
    o->fd = ::mkostemp(o->temporary.data(), O_CLOEXEC);
    if (o->fd < 0) {
      const int error = errno;
      std::string folder = fs::path(t.path).parent_path().string();
      if (folder.empty()) folder = ".";
      if (error == ENOENT) throw file_error(name, 0, "cannot write: no folder " + folder);
      if (error == EACCES) {
        throw file_error(name, 0, "cannot write: the folder " + folder +
                                      " does not let this user make files in it");
      }
      fail(name, error);
    }
    try {
      o->slot = remember_temporary(o->temporary.c_str());
    } catch (...) {
      ::unlink(o->temporary.c_str());
      throw;
    }
  }
  outputs_.push_back(std::move(o));
}

output_set::output& output_set::find(const std::string& name) const {
  for (const auto& o : outputs_) {
    if (o->name == name) return *o;
  }
  throw tool_error(name + ": not among the command's outputs");
}

void output_set::stage(const std::string& name, std::string text) {
  output& o = find(name);
  if (o.how == output::kind::replaced) write_all(o.fd, text, name);
  o.text = std::move(text);
  o.staged = true;
}

void output_set::append(const std::string& name, std::string_view piece) {
  output& o = find(name);
  if (o.staged && !o.appended) throw tool_error(name + ": the output was staged whole already");
  o.appended = o.staged = true;
  switch (o.how) {
    case output::kind::replaced:
      write_all(o.fd, piece, name);
      break;
    case output::kind::descriptor:
      write_all(o.target.descriptor, piece, name);
      break;
    case output::kind::written_through:
      if (o.fd < 0) {
        int error = 0;
        o.fd = S_ISSOCK(o.target.st.st_mode)
                   ? connect_socket(o.target.path, error)
                   : ::open(o.target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (o.fd < 0) fail(name, error != 0 ? error : errno);
      }
      write_all(o.fd, piece, name);
      break;
  }
}

const std::string* output_set::staged_text(const std::string& name) const {
  for (const auto& o : outputs_) {
    if (o->name == name && o->staged && !o->appended) return &o->text;
  }
  return nullptr;
}

void output_set::put_in_place() {
  for (const auto& o : outputs_) {
    if (!o->staged) throw tool_error(o->name + ": the output was never made");
  }
  // The temporary files complete and on disk, with the mode (and owner) of
  // the files they replace, before any output is touched.
  for (const auto& o : outputs_) {
    if (o->how != output::kind::replaced) continue;
    const resolved& t = o->target;
    if (t.exists) {
      // As the owner of what it replaces where the system allows (root);
      // elsewhere the new file is the user's, as an editor's would be.
      if (t.st.st_uid != ::geteuid() || t.st.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(o->fd, t.st.st_uid, t.st.st_gid);
      }
    }
    if (::fchmod(o->fd, t.exists ? (t.st.st_mode & 0777) : created_file_mode()) != 0) {
      fail(o->name, errno);
    }
    // On disk before it takes the name, so that a crash right after the
    // rename cannot leave an empty file under it.
    if (::fsync(o->fd) != 0) fail(o->name, errno);
    const int closed = ::close(o->fd);
    o->fd = -1;
    if (closed != 0) fail(o->name, errno);
  }
  // Devices, FIFOs and sockets: written through.  A FIFO waits here for its
  // reader, as a shell's redirection would.
  for (const auto& o : outputs_) {
    if (o->appended) {
      if (o->how == output::kind::written_through && o->fd >= 0) {
        const int fd = o->fd;
        o->fd = -1;
        if (::close(fd) != 0) fail(o->name, errno);
      }
    } else if (o->how == output::kind::descriptor) {
      write_all(o->target.descriptor, o->text, o->name);
    } else if (o->how == output::kind::written_through) {
      int error = 0;
      const int fd = S_ISSOCK(o->target.st.st_mode)
                         ? connect_socket(o->target.path, error)
                         : ::open(o->target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) fail(o->name, error != 0 ? error : errno);
      o->fd = fd;
      write_all(fd, o->text, o->name);
      o->fd = -1;
      if (::close(fd) != 0) fail(o->name, errno);
    }
  }
  // The renames, all of them or (a signal first) none.
  interrupts_held held;
  for (const auto& o : outputs_) {
    if (o->how != output::kind::replaced) continue;
    if (std::rename(o->temporary.c_str(), o->target.path.c_str()) != 0) fail(o->name, errno);
    forget_temporary(o->slot);
    o->slot = -1;
  }
}

void write_file_atomically(const std::string& name, std::string_view text) {
  output_set outputs;
  outputs.add(name);
  outputs.stage(name, std::string(text));
  outputs.put_in_place();
}

bool same_file(const std::string& a, const std::string& b) {
  // Standard input and output are not files here: "-" as the input and
  // as the output are two streams (two outputs "-" are refused by add).
  if (a == "-" || b == "-") return false;
  resolved ra, rb;
  if (resolve(a, ra) != 0 || resolve(b, rb) != 0) return a == b;
  if (ra.descriptor >= 0 || rb.descriptor >= 0) return false;
  if (ra.exists && rb.exists) {
    return ra.st.st_dev == rb.st.st_dev && ra.st.st_ino == rb.st.st_ino && !S_ISCHR(ra.st.st_mode);
  }
  if (ra.exists || rb.exists) return false;
  // Neither taken yet: the same path once made absolute and its folders'
  // links followed.
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(ra.path, ea), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(rb.path, eb), eb);
  return !ea && !eb && pa == pb;
}

}  // namespace ondrel::tools
