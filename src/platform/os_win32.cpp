// Windows implementation of the operating-system interface, on the Win32 API
// directly rather than the C runtime: the bytes written are exactly the bytes
// given (the text streams above insert the carriage returns themselves, so no
// layer here may translate line ends a second time), and the files are
// opened with the sharing ondrel has used since version 1.0.
#include "platform/os.h"

#include "platform/win32.h"

#include <limits>
#include <string>

namespace ondrel::os {
namespace {

// Others may read and write the file while it is open here, but not delete
// or rename it under the program.
constexpr DWORD shared_access = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE as_native(handle h) { return reinterpret_cast<HANDLE>(h); }

handle from_native(HANDLE h) {
  // A process started without a standard handle gets a null one; either
  // way there is nothing to read or write.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return no_handle;
  return reinterpret_cast<handle>(h);
}

// The largest transfer one ReadFile/WriteFile call takes.
constexpr std::size_t max_transfer = std::numeric_limits<DWORD>::max();

// The name as the file system takes it.  Names are typed in the system's
// ANSI code page, as the byte-string file calls have always read them.  A
// name that would overflow the classic path limit of 260 characters once
// made absolute is given in its long "\\?\" form, so long names are neither
// cut nor refused; short names stay as typed, so device names such as NUL
// keep their meaning.
std::wstring native_name(const std::string& name) {
  int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                     nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                        length);
  DWORD full_length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // The limit counts the terminating null; directories must leave room for
  // an 8.3 name, hence the margin.
  if (full_length == 0 || full_length < MAX_PATH - 12) return wide;
  std::wstring full(full_length, L'\0');
  full_length = ::GetFullPathNameW(wide.c_str(), full_length, full.data(), nullptr);
  full.resize(full_length);
  if (full.rfind(L"\\\\", 0) == 0) {
    // Already long (\\?\, \\.\) or a network share (\\server\share).
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace

handle standard_input() { return from_native(::GetStdHandle(STD_INPUT_HANDLE)); }
handle standard_output() { return from_native(::GetStdHandle(STD_OUTPUT_HANDLE)); }

bool is_terminal(handle h) {
  // Only a console handle has a console mode; files, pipes and the null
  // device do not.
  DWORD mode;
  return h != no_handle && ::GetConsoleMode(as_native(h), &mode) != 0;
}

handle open_for_reading(const std::string& name) {
  if (name.empty()) return no_handle;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
  HANDLE h = ::CreateFileW(native_name(name).c_str(), GENERIC_READ, shared_access, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return no_handle;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return no_handle;
  }
  return reinterpret_cast<handle>(h);
}

handle open_for_writing(const std::string& name) {
  if (name.empty()) return no_handle;
  // CREATE_ALWAYS creates the file or empties an existing one, as version
  // 1.0 did.
  HANDLE h = ::CreateFileW(native_name(name).c_str(), GENERIC_WRITE, shared_access, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? no_handle : reinterpret_cast<handle>(h);
}

bool is_same_file(handle h, const std::string& name) {
  if (h == no_handle || name.empty()) return false;
  BY_HANDLE_FILE_INFORMATION open_file;
  if (::GetFileInformationByHandle(as_native(h), &open_file) == 0) return false;
  // Query access only (no read or write), with every kind of sharing, so the
  // look-up neither fails on nor disturbs a file that others hold open;
  // backup semantics let it open a directory too.
  HANDLE named = ::CreateFileW(native_name(name).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION other;
  bool same = ::GetFileInformationByHandle(named, &other) != 0 &&
              open_file.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
              open_file.nFileIndexHigh == other.nFileIndexHigh &&
              open_file.nFileIndexLow == other.nFileIndexLow;
  ::CloseHandle(named);
  return same;
}

long read_some(handle h, char* buffer, std::size_t size) {
  DWORD wanted = static_cast<DWORD>(size < max_transfer ? size : max_transfer);
  DWORD got = 0;
  if (::ReadFile(as_native(h), buffer, wanted, &got, nullptr) != 0) return static_cast<long>(got);
  // The writer of a pipe has gone: that is the end of the data, not an error.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return -1;
}

bool write_all(handle h, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size < max_transfer ? size : max_transfer);
    DWORD written = 0;
    if (::WriteFile(as_native(h), data, chunk, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool close_handle(handle h) { return ::CloseHandle(as_native(h)) != 0; }

}  // namespace ondrel::os
