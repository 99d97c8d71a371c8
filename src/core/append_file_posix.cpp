#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/append_file.h"

namespace core {

AppendOnlyFile::AppendOnlyFile(const std::filesystem::path& file)
    : handle_(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {}

AppendOnlyFile::~AppendOnlyFile() {
  if (is_open()) ::close(static_cast<int>(handle_));
}

bool AppendOnlyFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace core
